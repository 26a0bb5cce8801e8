/*
 * Converts UTF-16 text between Unicode normalization forms for FoldStringW, with ICU doing the
 * work. The call checks its arguments, turns the flags into one of ICU's shared normalizers,
 * normalizes into an ICU string and hands that to deliver, which answers size queries and copies.
 * A failure sets the last error and returns 0.
 */
#include <string>

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include "nls_support.hpp"

namespace quelm::win32 {

namespace {

icu::Normalizer2 const* normalizer_of(DWORD flags, UErrorCode& status) noexcept {
    switch (flags) {
        case MAP_PRECOMPOSED: return icu::Normalizer2::getNFCInstance(status);
        case MAP_COMPOSITE: return icu::Normalizer2::getNFDInstance(status);
        case MAP_FOLDCZONE:
        case MAP_FOLDCZONE | MAP_PRECOMPOSED: return icu::Normalizer2::getNFKCInstance(status);
        case MAP_FOLDCZONE | MAP_COMPOSITE: return icu::Normalizer2::getNFKDInstance(status);
        default: return nullptr;
    }
}

}  // namespace

int FoldStringW(DWORD flags, char16_t const* source, int source_length, char16_t* destination,
                int destination_size) noexcept {
    nls_detail::source_text text;
    if (source_length == 0 || !nls_detail::read_source(source, source_length, text) ||
        !nls_detail::valid_output(destination, destination_size))
        return nls_detail::fail(ERROR_INVALID_PARAMETER);
    UErrorCode status = U_ZERO_ERROR;
    icu::Normalizer2 const* normalizer = normalizer_of(flags, status);
    // A null normalizer with a failed status means ICU could not supply it; without one, the flags
    // matched no case, such as MAP_PRECOMPOSED | MAP_COMPOSITE.
    if (normalizer == nullptr) return nls_detail::fail(U_FAILURE(status) ? ERROR_OUTOFMEMORY : ERROR_INVALID_FLAGS);
    // Counting the terminator sends it through normalization and into the returned length: "abc"
    // with length -1 gives 4.
    std::size_t const units = text.units.size() + (text.nul_terminated ? 1 : 0);
    // Read-only alias: no copy of the source.
    icu::UnicodeString const input(false, text.units.data(), static_cast<int32_t>(units));
    icu::UnicodeString const output = normalizer->normalize(input, status);
    if (U_FAILURE(status)) return nls_detail::fail(ERROR_OUTOFMEMORY);
    return nls_detail::deliver(
        std::u16string_view(output.getBuffer(), static_cast<std::size_t>(output.length())), destination,
        destination_size);
}

}  // namespace quelm::win32
