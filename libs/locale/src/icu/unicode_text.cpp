/*
 * Converts text between narrow or wide strings and ICU's UTF-16 strings. Narrow text passes
 * through a converter supplied by the caller, wide text is copied as UTF-32 without one. Input
 * lengths are checked against ICU's 32-bit limit before the text is handed over, and a failure
 * status from ICU is raised as an error.
 */
#include "icu/unicode_text.hpp"

#include <limits>
#include <stdexcept>

#include "ucnv_wrapper.hpp"

namespace quelm::locale::impl_icu {

void raise_too_long() {
    throw std::range_error("String to long to be converted by ICU");
}

icu::UnicodeString narrow_to_unicode(UConverter* cvt, char const* b, char const* e) {
    int32_t const n = icu_length(static_cast<std::size_t>(e - b));
    if (n == 0) return icu::UnicodeString();
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString result(b, n, cvt, status);
    if (U_FAILURE(status)) raise_icu_error(status, "");
    return result;
}

std::string unicode_to_narrow(UConverter* cvt, std::uint32_t max_char_size,
                              icu::UnicodeString const& text) {
    // Room for every unit at the converter's widest, plus what a stateful
    // encoding writes to return to its initial state; ICU's capacity is a
    // 32-bit count.
    std::size_t room = std::size_t{max_char_size} * (static_cast<std::size_t>(text.length()) + 10);
    // With at most 4 bytes per character and 5 units, the room is 4 * (5 + 10) = 60 bytes; only
    // very long texts reach this cap.
    if (room > static_cast<std::size_t>(std::numeric_limits<int32_t>::max()))
        room = static_cast<std::size_t>(std::numeric_limits<int32_t>::max());
    std::string result(room, '\0');
    UErrorCode status = U_ZERO_ERROR;
    int32_t n = ucnv_fromUChars(cvt, result.data(), static_cast<int32_t>(result.size()),
                                text.getBuffer(), text.length(), &status);
    // On overflow ICU reports the full length needed, so one retry with that size is enough. The
    // status must be cleared first, since ICU functions return at once when given a failure.
    if (status == U_BUFFER_OVERFLOW_ERROR && n > static_cast<int32_t>(result.size())) {
        result.assign(static_cast<std::size_t>(n), '\0');
        status = U_ZERO_ERROR;
        n = ucnv_fromUChars(cvt, result.data(), n, text.getBuffer(), text.length(), &status);
    }
    if (U_FAILURE(status)) raise_icu_error(status, "");
    result.resize(static_cast<std::size_t>(n));
    return result;
}

icu::UnicodeString wide_to_unicode(wchar_t const* b, wchar_t const* e) {
    // The casts below reinterpret wchar_t as UTF-32, so a platform with 16-bit wchar_t must fail
    // to compile.
    static_assert(sizeof(wchar_t) == sizeof(UChar32));
    return icu::UnicodeString::fromUTF32(reinterpret_cast<UChar32 const*>(b),
                                         icu_length(static_cast<std::size_t>(e - b)));
}

std::wstring unicode_to_wide(icu::UnicodeString const& text) {
    // Each code point takes one wchar_t, so a surrogate pair counts once and the buffer fits
    // exactly.
    std::wstring result(static_cast<std::size_t>(text.countChar32()), L'\0');
    UErrorCode status = U_ZERO_ERROR;
    int32_t n = text.toUTF32(reinterpret_cast<UChar32*>(result.data()),
                             static_cast<int32_t>(result.size()), status);
    if (U_FAILURE(status)) raise_icu_error(status, "");
    result.resize(static_cast<std::size_t>(n));
    return result;
}

}  // namespace quelm::locale::impl_icu
