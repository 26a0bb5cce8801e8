/*
 * Converts whole strings between charsets in two steps: the input becomes a UTF-16 UnicodeString,
 * which is then written out as bytes or wide text. open() must succeed before convert(), because
 * it creates the ICU converters for the byte sides and stores the method for invalid input.
 * Inside, failures surface as various exceptions, and convert() turns those derived from
 * std::exception into conversion_error.
 */
#include <algorithm>
#include <cstdint>
#include <limits>
#include <new>
#include <type_traits>

#include <unicode/unistr.h>

#include "icu_converter.hpp"

namespace quelm::locale::conv::impl {

namespace {

constexpr std::int64_t int32_max = std::numeric_limits<std::int32_t>::max();

// The stop-or-skip choice is fixed in the wrapper when it is opened. The maximum character size is
// stored with it, as write_text sizes its buffer from it.
std::unique_ptr<impl_icu::ucnv_wrapper> open_side(std::string const& charset, method_type how) {
    auto side = std::make_unique<impl_icu::ucnv_wrapper>(charset, how == stop);
    side->max_char_size = static_cast<std::uint32_t>(ucnv_getMaxCharSize(side->cvt()));
    return side;
}

// ICU counts in 32-bit signed lengths: a longer text would wrap and make ICU
// read past it, so it is refused.
void check_length(std::size_t units) {
    if (units > static_cast<std::size_t>(int32_max)) throw conversion_error();
}

// The method parameter is unnamed because the converter already carries that choice from
// open_side; it only keeps the call parallel to read_wide.
icu::UnicodeString read_text(impl_icu::ucnv_wrapper& side, char const* begin, char const* end,
                             method_type) {
    auto const length = static_cast<std::size_t>(end - begin);
    check_length(length);
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString text(begin, static_cast<std::int32_t>(length), side.cvt(), status);
    if (U_FAILURE(status)) impl_icu::raise_icu_error(status, "");
    // UnicodeString marks itself bogus when it cannot allocate, so this is tested apart from the
    // status.
    if (text.isBogus()) throw conversion_error();
    return text;
}

// Wide text by the strict rule: each valid code point is kept, an invalid
// unit throws under stop and is dropped under skip.
icu::UnicodeString read_wide(wchar_t const* begin, wchar_t const* end, method_type how) {
    auto const length = static_cast<std::size_t>(end - begin);
    check_length(length);
    icu::UnicodeString text;
    // Worst case two UTF-16 units per code point.
    std::int64_t const capacity = std::max<std::int64_t>(1, 2 * static_cast<std::int64_t>(length));
    // check_length alone is not enough, as the capacity is doubled: 1,073,741,823 units still fit,
    // one more gives 2^31 and is refused.
    if (capacity > int32_max) throw conversion_error();
    UChar* const first = text.getBuffer(static_cast<std::int32_t>(capacity));
    if (first == nullptr) throw conversion_error();
    UChar* to = first;
    for (; begin != end; ++begin) {
        auto const c = static_cast<char32_t>(*begin);
        if (!locale::detail::utf::is_valid_code_point(c)) {
            if (how == stop) {
                // getBuffer() leaves the string open for raw writing, so it is closed again before
                // every way out, this throw included.
                text.releaseBuffer(0);
                throw conversion_error();
            }
            continue;
        }
        if (c < 0x10000) {
            *to++ = static_cast<UChar>(c);
        } else {
            *to++ = static_cast<UChar>(0xD800 + ((c - 0x10000) >> 10));
            *to++ = static_cast<UChar>(0xDC00 + (c & 0x3FF));
        }
    }
    // Sets the real length, which is below the capacity whenever a unit was dropped or a code
    // point took a single UTF-16 unit.
    text.releaseBuffer(static_cast<std::int32_t>(to - first));
    return text;
}

std::string write_text(impl_icu::ucnv_wrapper& side, icu::UnicodeString const& text) {
    // The worst case, cut to what ICU can count; a text that would need more
    // fails with a buffer overflow status.
    std::int64_t const capacity = std::min<std::int64_t>(
        int32_max, static_cast<std::int64_t>(side.max_char_size) * (text.length() + 10));
    std::string out(static_cast<std::size_t>(capacity), '\0');
    UErrorCode status = U_ZERO_ERROR;
    std::int32_t const n = ucnv_fromUChars(side.cvt(), &out[0], static_cast<std::int32_t>(capacity),
                                           text.getBuffer(), text.length(), &status);
    if (U_FAILURE(status)) impl_icu::raise_icu_error(status, "");
    out.resize(static_cast<std::size_t>(std::min<std::int64_t>(n, capacity)));
    return out;
}

// The UTF-16 length is an upper bound for the number of code points: a lone surrogate pair has
// length 2 but produces one wchar_t, and the final resize cuts the rest.
std::wstring write_wide(icu::UnicodeString const& text) {
    std::wstring out(static_cast<std::size_t>(text.length()), L'\0');
    if (out.empty()) return out;
    UErrorCode status = U_ZERO_ERROR;
    std::int32_t const n = text.toUTF32(reinterpret_cast<UChar32*>(&out[0]), text.length(), status);
    if (U_FAILURE(status)) impl_icu::raise_icu_error(status, "");
    out.resize(static_cast<std::size_t>(n));
    return out;
}

}  // namespace

// Only byte sides get a converter; a wide side leaves its pointer null, and convert() never
// touches it.
template <typename In, typename Out>
bool uconv_converter<In, Out>::open(std::string const& read_charset,
                                    std::string const& write_charset, method_type how) {
    how_ = how;
    try {
        if constexpr (std::is_same_v<In, char>) read_ = open_side(read_charset, how);
        if constexpr (std::is_same_v<Out, char>) write_ = open_side(write_charset, how);
        return true;
    } catch (std::exception const&) {
        // If the write side fails after the read side was opened, both are dropped, so a failed
        // open leaves no half-open pair.
        read_.reset();
        write_.reset();
        return false;
    }
}

// Dereferences the byte-side converters without a null test, so a successful open() is a
// precondition.
template <typename In, typename Out>
std::basic_string<Out> uconv_converter<In, Out>::convert(In const* begin, In const* end) {
    try {
        icu::UnicodeString text;
        if constexpr (std::is_same_v<In, char>)
            text = read_text(*read_, begin, end, how_);
        else
            text = read_wide(begin, end, how_);
        if constexpr (std::is_same_v<Out, char>)
            return write_text(*write_, text);
        else
            return write_wide(text);
    } catch (std::exception const&) {
        // Out of memory included: every failure here is a conversion failure.
        throw conversion_error();
    }
}

// The member bodies exist only in this file, so these instantiations must match the header's
// extern template list; another type pair has to be added in both places.
template class uconv_converter<char, char>;
template class uconv_converter<char, wchar_t>;
template class uconv_converter<wchar_t, char>;

}  // namespace quelm::locale::conv::impl
