/*
 * Answers LCMapStringW in two ways: a sort key in bytes from an ICU collator, or an upper- or
 * lowercase copy of the text. The arguments are checked first, then LCMAP_SORTKEY picks the path.
 * The sort-key path gets its collator through collator_of; the casing path needs the locale's row,
 * which decides whether Turkic rules can apply. Both return the needed length when the destination
 * size is 0.
 */
#include <string>

#include <unicode/coll.h>
#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include "nls_support.hpp"

namespace quelm::win32 {

namespace {

using nls_detail::fail;

int sort_key(icu::Collator const& collator, std::u16string_view text, char16_t* destination,
             int destination_size) noexcept {
    // The destination holds bytes here, and its size counts bytes.
    auto* bytes = reinterpret_cast<uint8_t*>(destination);
    // ICU returns the full key length, closing zero byte included, even when the buffer is too
    // small, so one call serves both the size query and the copy.
    int32_t const needed = collator.getSortKey(text.data(), static_cast<int32_t>(text.size()), bytes,
                                                destination_size);
    if (needed <= 0) return fail(ERROR_OUTOFMEMORY);
    if (destination_size != 0 && needed > destination_size) return fail(ERROR_INSUFFICIENT_BUFFER);
    return needed;
}

// Simple (one code point to one code point) case mapping. The Turkic rules
// pair i with U+0130 and U+0131 with I.
UChar32 map_case(UChar32 c, bool upper, bool turkic) noexcept {
    if (turkic) {
        if (upper && c == 0x69) return 0x130;
        if (upper && c == 0x131) return 0x49;
        if (!upper && c == 0x49) return 0x131;
        if (!upper && c == 0x130) return 0x69;
    }
    return upper ? u_toupper(c) : u_tolower(c);
}

int change_case(locale_registry_entry const& row, DWORD flags, std::u16string_view text, char16_t* destination,
                int destination_size) noexcept {
    // These two bits do not choose a case, so they are dropped first. What is left must be exactly
    // one casing; both together, or neither, fail.
    DWORD const casing = flags & ~(LCMAP_LINGUISTIC_CASING | LOCALE_NOUSEROVERRIDE);
    if (casing != LCMAP_UPPERCASE && casing != LCMAP_LOWERCASE) return fail(ERROR_INVALID_FLAGS);
    bool const upper = casing == LCMAP_UPPERCASE;
    bool const turkic = (flags & LCMAP_LINGUISTIC_CASING) != 0 && nls_detail::turkic_casing(row);
    // The mapping keeps the length, so the answer to a size query is known.
    if (text.size() > static_cast<std::size_t>(INT_MAX)) return fail(ERROR_INSUFFICIENT_BUFFER);
    int const length = static_cast<int>(text.size());
    if (destination_size == 0) return length;
    if (length > destination_size) return fail(ERROR_INSUFFICIENT_BUFFER);
    int32_t i = 0;
    while (i < length) {
        int32_t const start = i;
        UChar32 c;
        // Moves i past one code point: 2 units for a surrogate pair, otherwise 1.
        U16_NEXT(text.data(), i, length, c);
        UChar32 const mapped = map_case(c, upper, turkic);
        // A mapping that takes a different number of units is dropped and the original units are
        // copied, which keeps the length a size query was given.
        if (U16_LENGTH(mapped) == i - start) {
            int32_t at = start;
            U16_APPEND_UNSAFE(destination, at, mapped);
        } else {
            for (int32_t k = start; k < i; ++k) destination[k] = text[static_cast<std::size_t>(k)];
        }
    }
    return length;
}

}  // namespace

int LCMapStringW(LCID lcid, DWORD flags, char16_t const* source, int source_length, char16_t* destination,
                 int destination_size) noexcept {
    nls_detail::source_text text;
    if (source_length == 0 || !nls_detail::read_source(source, source_length, text) ||
        !nls_detail::valid_output(destination, destination_size))
        return fail(ERROR_INVALID_PARAMETER);
    if ((flags & LCMAP_SORTKEY) != 0) {
        if ((flags & ~(LCMAP_SORTKEY | nls_detail::collation_flags | nls_detail::accepted_sort_flags)) != 0)
            return fail(ERROR_INVALID_FLAGS);
        icu::Collator const* collator = nls_detail::collator_of(lcid, flags);
        if (collator == nullptr) return 0;
        // The key leaves out the terminator even for length -1, while the casing path below counts
        // and copies it.
        return sort_key(*collator, text.units, destination, destination_size);
    }
    locale_registry_entry const* row = find_locale(lcid);
    if (row == nullptr) return fail(ERROR_INVALID_PARAMETER);
    std::u16string_view mapped = text.units;
    if (text.nul_terminated) mapped = std::u16string_view(text.units.data(), text.units.size() + 1);
    return change_case(*row, flags, mapped, destination, destination_size);
}

}  // namespace quelm::win32
