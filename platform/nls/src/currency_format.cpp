/*
 * Turns plain decimal text into an amount in the locale's currency. GetCurrencyFormatW checks its
 * arguments, decimal_value validates and tidies the text, the thread's ICU format for the locale
 * rounds and lays it out, and `deliver` applies the size protocol. The value stays decimal text
 * until ICU reads it, so no binary floating-point error can disturb the rounding.
 */
#include <array>
#include <memory>
#include <string>

#include <unicode/numfmt.h>
#include <unicode/stringpiece.h>
#include <unicode/unistr.h>

#include "nls_support.hpp"

namespace quelm::win32 {

namespace {

using nls_detail::fail;

// Reads a value of the form -?[0-9]*(\.[0-9]*)? with at least one digit into
// the decimal text ICU takes ("-12.5", "0.5", "3"): false for anything else,
// exponents and signs other than a leading '-' included.
bool decimal_value(char16_t const* value, std::string& decimal) {
    char16_t const* p = value;
    bool const negative = *p == u'-';
    if (negative) ++p;
    std::string whole;
    std::string fraction;
    for (; *p >= u'0' && *p <= u'9'; ++p) whole += static_cast<char>(*p);
    bool const point = *p == u'.';
    if (point)
        for (++p; *p >= u'0' && *p <= u'9'; ++p) fraction += static_cast<char>(*p);
    // Scanning stops at the first unit that does not fit, so this one test rejects "+5", "12a" and
    // "1.2.3"; "-" and "." fail for want of a digit.
    if (*p != u'\0' || (whole.empty() && fraction.empty())) return false;
    decimal.clear();
    if (negative) decimal += '-';
    // A missing whole part becomes 0 and a bare trailing point is dropped: "-.5" gives "-0.5" and
    // "3." gives "3".
    decimal += whole.empty() ? std::string("0") : whole;
    if (!fraction.empty()) decimal += '.' + fraction;
    return true;
}

// One currency format per thread and locale: ICU number formats are not
// configured to be shared.
icu::NumberFormat* currency_format_of(locale_registry_entry const& row) {
    auto* entry = nls_detail::thread_table_entry<icu::NumberFormat, nls_detail::max_rows>(nls_detail::row_index(row));
    if (entry == nullptr) return nullptr;
    auto& format = *entry;
    // The slot is filled only after the format is fully configured, so a failed build leaves it
    // empty and the next call tries again.
    if (!format) {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::NumberFormat> made(
            icu::NumberFormat::createInstance(nls_detail::icu_locale_of(row), UNUM_CURRENCY, status));
        if (U_FAILURE(status) || !made) return nullptr;
        // Windows rounds half away from zero; ICU's default is half-even.
        made->setRoundingMode(icu::NumberFormat::kRoundHalfUp);
        format = std::move(made);
    }
    return format.get();
}

}  // namespace

int GetCurrencyFormatW(LCID lcid, DWORD flags, char16_t const* value, CURRENCYFMTW const* format,
                       char16_t* destination, int destination_size) noexcept {
    // The value's syntax is checked last, so bad flags or an unknown LCID are reported before
    // malformed text.
    if (value == nullptr || format != nullptr || !nls_detail::valid_output(destination, destination_size))
        return fail(ERROR_INVALID_PARAMETER);
    if ((flags & ~LOCALE_NOUSEROVERRIDE) != 0) return fail(ERROR_INVALID_FLAGS);
    locale_registry_entry const* row = find_locale(lcid);
    if (row == nullptr) return fail(ERROR_INVALID_PARAMETER);
    try {
        std::string decimal;
        if (!decimal_value(value, decimal)) return fail(ERROR_INVALID_PARAMETER);
        icu::NumberFormat* currency = currency_format_of(*row);
        if (currency == nullptr) return fail(ERROR_OUTOFMEMORY);
        UErrorCode status = U_ZERO_ERROR;
        icu::UnicodeString text;
        // For a currency with two digits, "2.345" becomes 2.35, where half-even would give 2.34.
        currency->format(icu::StringPiece(decimal), text, nullptr, status);
        if (U_FAILURE(status)) return fail(ERROR_INVALID_PARAMETER);
        // The NUL joins the text before delivery so that the size returned counts it.
        text.append(char16_t{0});
        return nls_detail::deliver(std::u16string_view(text.getBuffer(), static_cast<std::size_t>(text.length())),
                                   destination, destination_size);
    } catch (std::bad_alloc const&) {
        return fail(ERROR_OUTOFMEMORY);
    }
}

}  // namespace quelm::win32
