#pragma once

// Text into and out of ICU's UTF-16 strings (internal): narrow text through
// an ICU converter, wide text as UTF-32, and the length check that keeps
// ICU's 32-bit counts honest.

#include <cstddef>
#include <cstdint>
#include <string>

#include <unicode/ucnv.h>
#include <unicode/unistr.h>

namespace quelm::locale::impl_icu {

[[noreturn]] void raise_too_long();

// `n` as ICU's 32-bit length; std::range_error "String to long to be
// converted by ICU" when it does not fit.
inline int32_t icu_length(std::size_t n) {
    if (n > static_cast<std::size_t>(INT32_MAX)) raise_too_long();
    return static_cast<int32_t>(n);
}

// [b, e) decoded by `cvt` (reset first, flushed at the end). What the
// converter's callbacks drop is dropped; a failure status raises
// raise_icu_error with an empty prefix.
icu::UnicodeString narrow_to_unicode(UConverter* cvt, char const* b, char const* e);
// `text` encoded by `cvt`, whose ucnv_getMaxCharSize is `max_char_size`;
// failures as above.
std::string unicode_to_narrow(UConverter* cvt, std::uint32_t max_char_size,
                              icu::UnicodeString const& text);

// UTF-32 code points; a value that is not one becomes U+FFFD.
icu::UnicodeString wide_to_unicode(wchar_t const* b, wchar_t const* e);
std::wstring unicode_to_wide(icu::UnicodeString const& text);

}  // namespace quelm::locale::impl_icu
