// Collation and case conversion by CompareStringW, LCMapStringW and
// FoldStringW.

#include <climits>
#include <locale>
#include <stdexcept>
#include <string>

#include <quelm/locale/detail/std_collate_adapter.hpp>

#include "utf16.hpp"
#include "win_backend.hpp"

namespace quelm::locale::impl_win {

namespace {

[[noreturn]] void throw_too_long() { throw std::length_error("String to long for int type"); }

int checked_length(std::u16string const& text) {
    // The system calls take int lengths, and a negative one tells them to read up to a NUL. A
    // larger size must therefore not reach the cast.
    if (text.size() > static_cast<std::size_t>(INT_MAX)) throw_too_long();
    return static_cast<int>(text.size());
}

// The order of the UTF-16 units, for a comparison the system failed.
int unit_order(std::u16string const& a, std::u16string const& b) {
    // Reduced to -1, 0 or 1, the same range compare_at_level() returns when the system call
    // succeeds.
    int const c = a.compare(b);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

// The two-call size protocol: the size needed, then the text into a zeroed
// buffer one unit larger. `call` is (destination, size) -> result.
template <class Call>
std::u16string call_with_size_query(Call call) {
    int const n = call(nullptr, 0);
    if (n <= 0) return {};
    // n + 1 below would overflow int at this value.
    if (n == INT_MAX) throw_too_long();
    std::u16string buffer(static_cast<std::size_t>(n) + 1, u'\0');
    int const r = call(buffer.data(), n + 1);
    // The second result sets the final length, which cuts off the spare unit. A failure in either
    // call gives empty text.
    buffer.resize(r > 0 ? static_cast<std::size_t>(r) : 0);
    return buffer;
}

// Form 1 and unlisted values compose. Forms 2 and 3 also fold compatibility characters, and 3 does
// so without a composition flag.
std::uint32_t fold_flags(int form) {
    switch (static_cast<unsigned>(form)) {
    case 0: return win32::MAP_COMPOSITE;
    case 2: return win32::MAP_FOLDCZONE | win32::MAP_COMPOSITE;
    case 3: return win32::MAP_FOLDCZONE;
    default: return win32::MAP_PRECOMPOSED;
    }
}

// The key units of LCMapStringW, packed as lcmap() returns them; empty when
// the call failed.
std::u16string sort_key_units(collate_level level, std::u16string const& text, lcid_t lcid) {
    // Takes its flags from the same compare_flags() as compare_at_level(), so that the order of
    // keys matches the order of direct comparison at that level. With LCMAP_SORTKEY sizes count
    // bytes, while the buffer is made of 16-bit units: a 9-byte key comes back as 9 units, with
    // the key in the first 9 bytes and zeros after it.
    std::uint32_t const flags = win32::LCMAP_SORTKEY | compare_flags(level);
    if (!text.empty()) return lcmap(flags, text, lcid);
    // The call refuses a source of length 0, but keys the NUL-terminated
    // empty text; without that key "" would sort before texts that compare
    // equal to it (a lone symbol when symbols are ignored).
    return call_with_size_query([&](char16_t* to, int size) {
        return win32::LCMapStringW(lcid, flags, u"", -1, to, size);
    });
}

// The stand-in key of a text the system cannot key: its units, high byte
// first, which order as unit_order() does.
std::string unit_key(std::u16string const& text) {
    // The high byte must come first: 0x00FF and 0x0100 give 00 FF and 01 00, which sort in unit
    // order, whereas low byte first would give FF 00 and 00 01 and reverse them.
    std::string key;
    key.reserve(text.size() * 2);
    for (char16_t u : text) {
        key.push_back(static_cast<char>(u >> 8));
        key.push_back(static_cast<char>(u & 0xFF));
    }
    return key;
}

std::string key_bytes(std::u16string const& units, std::u16string const& text) {
    // Even the empty text has a system key, so empty units mean that the call failed.
    if (units.empty()) return unit_key(text);
    // The byte count is the number of units returned; the key's bytes lie
    // in memory order at the front.
    return std::string(reinterpret_cast<char const*>(units.data()), units.size());
}

// Falls back to unit_key() under the same condition as key_bytes(), so texts with equal keys also
// get equal hashes. The zeros behind the key bytes are hashed as well; their number depends on the
// key's length alone, so equal keys still agree.
long hash_key(std::u16string const& units, std::u16string const& text) {
    if (units.empty()) {
        std::string const key = unit_key(text);
        return static_cast<long>(
            pjw_hash(reinterpret_cast<unsigned char const*>(key.data()), key.size()));
    }
    return static_cast<long>(pjw_hash(reinterpret_cast<unsigned char const*>(units.data()),
                                      units.size() * sizeof(char16_t)));
}

// Overloads on the character type, which let utf_collator be one template: char text is read as
// UTF-8, wchar_t text as wide.
std::u16string to_utf16(char const* b, char const* e) { return utf8_to_utf16(b, e); }
std::u16string to_utf16(wchar_t const* b, wchar_t const* e) { return wide_to_utf16(b, e); }

template <class CharT>
class utf_collator final : public collator<CharT> {
public:
    using string_type = std::basic_string<CharT>;
    // A reference count of 0 hands the facet to the locales that hold it; the last one deletes it.
    explicit utf_collator(lcid_t lcid) : collator<CharT>(std::size_t{0}), lcid_(lcid) {}

    int compare(collate_level level, CharT const* b1, CharT const* e1, CharT const* b2,
                CharT const* e2) const override {
        return compare_at_level(level, to_utf16(b1, e1), to_utf16(b2, e2), lcid_);
    }

    // Narrow: the key's bytes. Wide: one unit per byte.
    string_type transform(collate_level level, CharT const* b, CharT const* e) const override {
        std::string const key = sort_key_at_level(level, to_utf16(b, e), lcid_);
        if constexpr (sizeof(CharT) == 1) {
            return key;
        } else {
            string_type out;
            out.reserve(key.size());
            // The step through unsigned char keeps bytes from 0x80 up positive. Byte E9 becomes
            // 0x00E9; sign extension would turn it into a different, far larger or negative unit
            // and upset the key order.
            for (char c : key) out.push_back(static_cast<CharT>(static_cast<unsigned char>(c)));
            return out;
        }
    }

    long hash(collate_level level, CharT const* b, CharT const* e) const override {
        // The UTF-16 text is kept because hash_key() needs it again when there is no system key.
        std::u16string const text = to_utf16(b, e);
        return hash_key(sort_key_units(level, text, lcid_), text);
    }

private:
    lcid_t lcid_;
};

class wide_converter final : public converter<wchar_t> {
public:
    explicit wide_converter(lcid_t lcid) : converter<wchar_t>(std::size_t{0}), lcid_(lcid) {}

    std::wstring convert(conversion_type how, wchar_t const* begin, wchar_t const* end,
                         int flags) const override {
        return utf16_to_wide(convert_utf16(how, wide_to_utf16(begin, end), flags, lcid_));
    }

    // Not part of the facet interface: utf8_converter calls it with UTF-16 it has already decoded,
    // which saves a detour through wide text.
    std::u16string convert(conversion_type how, std::u16string const& text, int flags) const {
        return convert_utf16(how, text, flags, lcid_);
    }

private:
    lcid_t lcid_;
};

// Every kind decodes and re-encodes, so invalid UTF-8 is dropped even by
// the kinds that change nothing else.
class utf8_converter final : public converter<char> {
public:
    explicit utf8_converter(lcid_t lcid) : converter<char>(std::size_t{0}), wide_(lcid) {}

    std::string convert(conversion_type how, char const* begin, char const* end,
                        int flags) const override {
        return utf16_to_utf8(wide_.convert(how, utf8_to_utf16(begin, end), flags));
    }

private:
    // Held as a plain member and not installed in a locale, so it lives and dies with this facet.
    wide_converter wide_;
};

// Without an LCID there is no system collation to ask, so only the "C" std::collate is installed
// and no collator facet is added. Otherwise both are added, so that level-aware callers and
// standard users of std::collate get the same LCID. The casts name the facet type under whose id
// the object is filed.
template <class CharT>
std::locale add_collation(std::locale const& base, lcid_t lcid) {
    if (lcid == 0) return std::locale(base, new std::collate_byname<CharT>("C"));
    std::locale const with_collator(base, static_cast<collator<CharT>*>(new utf_collator<CharT>(lcid)));
    return std::locale(with_collator,
                       static_cast<std::collate<CharT>*>(
                           new impl::std_collate_adapter<CharT, utf_collator<CharT>>(lcid)));
}

}  // namespace

// Higher levels ignore less. At 0 the texts "a", "A" and "á" compare equal; 1 tells "á" from "a",
// 2 also tells "A" from "a", and from 3 on symbols count too.
std::uint32_t compare_flags(collate_level level) {
    switch (static_cast<unsigned>(level)) {
    case 0: return win32::NORM_IGNORECASE | win32::NORM_IGNORENONSPACE | win32::NORM_IGNORESYMBOLS;
    case 1: return win32::NORM_IGNORECASE | win32::NORM_IGNORESYMBOLS;
    case 2: return win32::NORM_IGNORESYMBOLS;
    default: return 0;
    }
}

int compare_at_level(collate_level level, std::u16string const& a, std::u16string const& b,
                     lcid_t lcid) {
    int const na = checked_length(a), nb = checked_length(b);
    int const r = win32::CompareStringW(lcid, compare_flags(level), a.data(), na, b.data(), nb);
    // 0 reports a failure here, not equality. unit_order() is the order unit_key() encodes, so
    // comparison and keys still agree when the system fails at both.
    if (r == 0) return unit_order(a, b);
    // CompareStringW answers 1, 2 or 3 for less, equal or greater, which becomes -1, 0 or 1.
    return r - 2;
}

int compare_at_level(collate_level level, char const* b1, char const* e1, char const* b2,
                     char const* e2, lcid_t lcid) {
    return compare_at_level(level, utf8_to_utf16(b1, e1), utf8_to_utf16(b2, e2), lcid);
}

// Comparing two of these keys byte by byte stands in for compare_at_level() at the same level and
// LCID.
std::string sort_key_at_level(collate_level level, std::u16string const& text, lcid_t lcid) {
    return key_bytes(sort_key_units(level, text, lcid), text);
}

std::uint32_t pjw_hash(unsigned char const* bytes, std::size_t size) {
    std::uint32_t h = 0;
    for (std::size_t i = 0; i < size; ++i) {
        h = (h << 4) + bytes[i];
        // Folds the top four bits back into the low byte and clears them, so h stays below 2^28
        // after each round and its cast to long is not negative. With h = 0x0F000000 and byte 01
        // the sum is 0xF0000001, g >> 24 is F0, and h becomes 0xF1.
        std::uint32_t const g = h & 0xF0000000u;
        if (g != 0) h = (h & 0x0FFFFFFFu) ^ (g >> 24);
    }
    return h;
}

// The length is passed explicitly, so NULs inside the text are mapped like other units. Empty text
// and a failed call both come back as empty text.
std::u16string lcmap(std::uint32_t flags, std::u16string const& text, lcid_t lcid) {
    int const length = checked_length(text);
    return call_with_size_query([&](char16_t* to, int size) {
        return win32::LCMapStringW(lcid, flags, text.data(), length, to, size);
    });
}

std::u16string fold_normalize(int form, std::u16string const& text) {
    int const length = checked_length(text);
    std::uint32_t const flags = fold_flags(form);
    return call_with_size_query([&](char16_t* to, int size) {
        return win32::FoldStringW(flags, text.data(), length, to, size);
    });
}

std::u16string convert_utf16(converter_base::conversion_type how, std::u16string const& text,
                             int flags, lcid_t lcid) {
    switch (how) {
    // For this kind the flags argument carries the normalization form; the other kinds ignore it.
    case converter_base::normalize:
        return fold_normalize(flags, text);
    case converter_base::to_upper:
        // Linguistic casing applies the locale's own rules: under Turkish, "i" becomes "İ" and not
        // "I".
        return lcmap(win32::LCMAP_LINGUISTIC_CASING | win32::LCMAP_UPPERCASE, text, lcid);
    case converter_base::to_lower:
        return lcmap(win32::LCMAP_LINGUISTIC_CASING | win32::LCMAP_LOWERCASE, text, lcid);
    case converter_base::fold_case:
        // Case folding follows no locale: always the rules of English
        // (United States).
        return lcmap(win32::LCMAP_LOWERCASE, text, 0x0409);
    default:
        return text;
    }
}

std::locale make_collation_facets(std::locale const& base, lcid_t lcid, char_facet_t type) {
    switch (type) {
    case char_facet_t::narrow: return add_collation<char>(base, lcid);
    case char_facet_t::wide: return add_collation<wchar_t>(base, lcid);
    default: return base;
    }
}

// LCID 0 gets no special case here, unlike in add_collation(): the converters are installed and
// pass it on to the system.
std::locale make_conversion_facets(std::locale const& base, lcid_t lcid, char_facet_t type) {
    switch (type) {
    case char_facet_t::narrow:
        return std::locale(base, static_cast<converter<char>*>(new utf8_converter(lcid)));
    case char_facet_t::wide:
        return std::locale(base, static_cast<converter<wchar_t>*>(new wide_converter(lcid)));
    default:
        return base;
    }
}

}  // namespace quelm::locale::impl_win
