#pragma once

// The ICU converter family (internal). The read side turns the input into
// ICU's UTF-16 text, the write side turns that into the output; wide text
// (UTF-32) is read and written by our own strict code, not by a converter.

#include <memory>
#include <string>

#include <quelm/locale/conv.hpp>

#include "ucnv_wrapper.hpp"

namespace quelm::locale::conv::impl {

template <typename In, typename Out>
class uconv_converter : public detail::charset_converter<In, Out> {
public:
    uconv_converter() = default;
    uconv_converter(uconv_converter const&) = delete;
    uconv_converter& operator=(uconv_converter const&) = delete;

    // Opens the converters for the sides that need one: `read_charset` for a
    // byte input, `write_charset` for a byte output (the other is ignored).
    // False, with nothing open, when either cannot be opened.
    bool open(std::string const& read_charset, std::string const& write_charset, method_type how);

    std::basic_string<Out> convert(In const* begin, In const* end) override;

private:
    std::unique_ptr<impl_icu::ucnv_wrapper> read_;
    std::unique_ptr<impl_icu::ucnv_wrapper> write_;
    method_type how_ = skip;
};

extern template class uconv_converter<char, char>;
extern template class uconv_converter<char, wchar_t>;
extern template class uconv_converter<wchar_t, char>;

template <typename CharType>
using uconv_to_utf = uconv_converter<char, CharType>;
template <typename CharType>
using uconv_from_utf = uconv_converter<CharType, char>;
using uconv_between = uconv_converter<char, char>;

}  // namespace quelm::locale::conv::impl
