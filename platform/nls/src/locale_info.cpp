/*
 * Answers GetLocaleInfo for language and country names, code pages and number punctuation. Both
 * entry points go through lookup, which checks the buffer, finds the locale's row and has
 * locale_datum produce UTF-16 text; the W call delivers that text, the A call converts it to UTF-8
 * first. Names and code pages come from the row itself, while punctuation comes from ICU and is
 * built once per row in a cache that threads share.
 */
#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include <unicode/dcfmtsym.h>
#include <unicode/decimfmt.h>
#include <unicode/numfmt.h>
#include <unicode/unistr.h>

#include "nls_support.hpp"

namespace quelm::win32 {

namespace {

using nls_detail::fail;

// The number punctuation of one locale, as GetLocaleInfo gives it.
struct number_symbols {
    std::u16string decimal;
    std::u16string thousand;
    // Group sizes from the right, separated by semicolons; a closing 0 repeats the size before it,
    // and "0" alone means no grouping.
    std::u16string grouping;
};

// Windows keeps separators in 4 units with the NUL: cut to 3, never inside a
// surrogate pair.
std::u16string separator_text(icu::UnicodeString const& symbol) {
    std::u16string text(reinterpret_cast<char16_t const*>(symbol.getBuffer()),
                        static_cast<std::size_t>(symbol.length()));
    if (text.size() > 3) {
        std::size_t cut = 3;
        // When the third unit is a lead surrogate, its other half would be lost, so the cut moves
        // back to 2 units.
        if (text[cut - 1] >= 0xD800 && text[cut - 1] <= 0xDBFF) --cut;
        text.resize(cut);
    }
    return text;
}

// Builds the grouping string from ICU's group sizes: a primary size of 3 alone gives "3;0", and 3
// with a secondary size of 2 gives "3;2;0". Each size is written as one digit, so only 1 to 9 can
// be expressed.
std::u16string grouping_text(icu::Locale const& locale) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::NumberFormat> format(icu::NumberFormat::createInstance(locale, status));
    auto const* decimal = dynamic_cast<icu::DecimalFormat const*>(format.get());
    if (U_FAILURE(status) || decimal == nullptr) return u"3;0";
    int32_t const primary = decimal->getGroupingSize();
    int32_t const secondary = decimal->getSecondaryGroupingSize();
    if (!decimal->isGroupingUsed() || primary <= 0 || primary > 9) return u"0";
    std::u16string text(1, static_cast<char16_t>(u'0' + primary));
    // A secondary size equal to the primary adds nothing, since the closing 0 already repeats it.
    if (secondary > 0 && secondary <= 9 && secondary != primary) {
        text += u';';
        text += static_cast<char16_t>(u'0' + secondary);
    }
    text += u";0";
    return text;
}

std::unique_ptr<number_symbols> make_symbols(locale_registry_entry const& row) {
    icu::Locale const locale = nls_detail::icu_locale_of(row);
    auto symbols = std::make_unique<number_symbols>();
    UErrorCode status = U_ZERO_ERROR;
    icu::DecimalFormatSymbols const icu_symbols(locale, status);
    if (U_SUCCESS(status)) {
        symbols->decimal = separator_text(icu_symbols.getSymbol(icu::DecimalFormatSymbols::kDecimalSeparatorSymbol));
        symbols->thousand =
            separator_text(icu_symbols.getSymbol(icu::DecimalFormatSymbols::kGroupingSeparatorSymbol));
    } else {
        symbols->decimal.assign(1, u'.');
        symbols->thousand.assign(1, u',');
    }
    symbols->grouping = grouping_text(locale);
    return symbols;
}

// The slot index comes from row_index, so a default LCID shares the slot of the row it resolves
// to. If make_symbols throws, the slot stays empty and a later call tries again.
number_symbols const* symbols_of(locale_registry_entry const& row) {
    static std::array<std::atomic<number_symbols const*>, nls_detail::max_rows> cache{};
    static std::mutex build;
    return nls_detail::built_once(cache[nls_detail::row_index(row)], build, [&] { return make_symbols(row); });
}

// Row names can hold non-ASCII bytes, as in the Norwegian Bokmål row, so they are decoded rather
// than widened byte by byte.
std::u16string from_utf8(char const* text) {
    icu::UnicodeString const s = icu::UnicodeString::fromUTF8(text);
    return std::u16string(reinterpret_cast<char16_t const*>(s.getBuffer()), static_cast<std::size_t>(s.length()));
}

// The datum as UTF-16 without its NUL; false for a type the layer does not
// know.
bool locale_datum(locale_registry_entry const& row, LCTYPE type, std::u16string& text) {
    switch (type & ~LOCALE_NOUSEROVERRIDE) {
        case LOCALE_SISO639LANGNAME: text = from_utf8(row.iso639); return true;
        case LOCALE_SISO3166CTRYNAME: text = from_utf8(row.iso3166); return true;
        case LOCALE_SENGLANGUAGE: text = from_utf8(row.english_language); return true;
        case LOCALE_SENGCOUNTRY: text = from_utf8(row.english_country); return true;
        case LOCALE_IDEFAULTANSICODEPAGE: text = from_utf8(std::to_string(row.ansi_code_page).c_str()); return true;
        case LOCALE_IDEFAULTCODEPAGE: text = from_utf8(std::to_string(row.oem_code_page).c_str()); return true;
        case LOCALE_SDECIMAL: text = symbols_of(row)->decimal; return true;
        case LOCALE_STHOUSAND: text = symbols_of(row)->thousand; return true;
        case LOCALE_SGROUPING: text = symbols_of(row)->grouping; return true;
        default: return false;
    }
}

// Looks the datum up, or fails; 0 is no answer.
int lookup(LCID lcid, LCTYPE type, void const* data, int size, std::u16string& text) noexcept {
    if (!nls_detail::valid_output(data, size)) return fail(ERROR_INVALID_PARAMETER);
    locale_registry_entry const* row = find_locale(lcid);
    if (row == nullptr) return fail(ERROR_INVALID_PARAMETER);
    // The callers are noexcept, so an escaping bad_alloc would end the process; it becomes a last
    // error instead.
    try {
        if (!locale_datum(*row, type, text)) return fail(ERROR_INVALID_FLAGS);
    } catch (std::bad_alloc const&) {
        return fail(ERROR_OUTOFMEMORY);
    }
    return 1;
}

}  // namespace

int GetLocaleInfoW(LCID lcid, LCTYPE type, char16_t* data, int size) noexcept {
    std::u16string text;
    if (lookup(lcid, type, data, size, text) == 0) return 0;
    // c_str guarantees a NUL at index size(), so the view may take it in: "en" is delivered as 3
    // units.
    return nls_detail::deliver(std::u16string_view(text.c_str(), text.size() + 1), data, size);
}

int GetLocaleInfoA(LCID lcid, LCTYPE type, LPSTR data, int size) noexcept {
    std::u16string text;
    if (lookup(lcid, type, data, size, text) == 0) return 0;
    std::string bytes;
    try {
        // Lengths here count UTF-8 bytes, whatever the row's ansi_code_page: a no-break space as
        // separator takes 2 bytes, 3 with the NUL.
        icu::UnicodeString(false, reinterpret_cast<UChar const*>(text.data()), static_cast<int32_t>(text.size()))
            .toUTF8String(bytes);
    } catch (std::bad_alloc const&) {
        return fail(ERROR_OUTOFMEMORY);
    }
    return nls_detail::deliver(std::string_view(bytes.c_str(), bytes.size() + 1), data, size);
}

}  // namespace quelm::win32
