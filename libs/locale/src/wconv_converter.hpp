#pragma once

// The Windows code-page converter family (internal). Wide text is UTF-32,
// one code point per unit; the code-page calls take and give it directly.

#include <string>
#include <vector>

#include <quelm/locale/conv.hpp>

namespace quelm::locale::conv::impl {

inline constexpr int cp_utf8 = 65001;

// Bytes of `code_page` to wide text. Under skip a text the whole-text call
// refuses is converted character by character, dropping what fails.
void codepage_to_utf16(int code_page, char const* begin, char const* end, bool skip,
                       std::vector<wchar_t>& out);
void codepage_to_utf16_lenient(int code_page, char const* begin, char const* end,
                               std::vector<wchar_t>& out);
// Wide text (valid code points) to `code_page`. NUL units pass through as
// NUL bytes; a character without a byte form throws conversion_error unless
// skip, which drops it.
void utf16_to_codepage(int code_page, wchar_t const* begin, wchar_t const* end, bool skip,
                       std::vector<char>& out);
void utf16_piece_to_codepage(int code_page, wchar_t const* begin, wchar_t const* end, bool skip,
                             std::vector<char>& out);

class wconv_between : public detail::charset_converter<char, char> {
public:
    wconv_between(method_type how, int target_code_page, int source_code_page)
        : how_(how), target_(target_code_page), source_(source_code_page) {}
    std::string convert(char const* begin, char const* end) override;

private:
    method_type how_;
    int target_;
    int source_;
};

template <typename CharType>
class wconv_to_utf;
template <typename CharType>
class wconv_from_utf;

template <>
class wconv_to_utf<wchar_t> : public detail::charset_converter<char, wchar_t> {
public:
    wconv_to_utf(method_type how, int code_page) : how_(how), code_page_(code_page) {}
    std::wstring convert(char const* begin, char const* end) override;

private:
    method_type how_;
    int code_page_;
};

template <>
class wconv_from_utf<wchar_t> : public detail::charset_converter<wchar_t, char> {
public:
    wconv_from_utf(method_type how, int code_page) : how_(how), code_page_(code_page) {}
    std::string convert(wchar_t const* begin, wchar_t const* end) override;

private:
    method_type how_;
    int code_page_;
};

}  // namespace quelm::locale::conv::impl
