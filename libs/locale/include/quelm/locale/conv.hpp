#pragma once

// Whole-text conversion between named character sets and Unicode.
//
//   std::string utf8 = conv::to_utf<char>(bytes, bytes + n, "ISO-8859-2", conv::stop);
//   std::string latin2 = conv::from_utf(utf8.data(), utf8.data() + utf8.size(),
//                                       "ISO-8859-2", conv::skip);
//
// Unicode text is UTF-8 in `char` strings and UTF-32 in `wchar_t` strings
// (one code point per unit). Three converter families serve a charset name:
// iconv, ICU converters and the Windows code pages, tried in that order; the
// first that opens the name does the whole conversion by its own rules.
//
// What cannot be converted is dropped under `skip` and ends the conversion
// with `conversion_error` under `stop` (the partial result is lost). A name
// no allowed family supports gives `invalid_charset_error` before anything
// is converted. iconv is given the names exactly as passed.
//
// A converter object changes family state while it converts (each text
// starts from the initial state) and must not be used by two threads at
// once; the free functions share nothing.

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>

#include <quelm/locale/config.hpp>
#include <quelm/locale/detail/utf.hpp>

namespace quelm::locale::conv {

// What happens to input that cannot be converted.
enum method_type : std::uint32_t {
    skip = 0,  // drop it and go on
    stop = 1,  // end the conversion with conversion_error
};

// "Conversion failed"
class QUELM_LOCALE_DECL conversion_error : public std::runtime_error {
public:
    conversion_error() : std::runtime_error("Conversion failed") {}
};

// "Invalid or unsupported charset: " followed by the name.
class QUELM_LOCALE_DECL invalid_charset_error : public std::runtime_error {
public:
    explicit invalid_charset_error(std::string const& charset)
        : std::runtime_error("Invalid or unsupported charset: " + charset) {}
};

namespace detail {

// The converter families a factory may use. Any other value allows none, so
// the factory throws invalid_charset_error.
enum class conv_backend : std::int32_t {
    any = 0,     // iconv, then ICU, then the Windows code pages
    iconv = 1,
    icu = 2,
    winapi = 3,
};

// A converter made once and used many times; it keeps the method it was made
// with. The factories below hand out the three instances
// <char, char>, <char, wchar_t> and <wchar_t, char>.
template <typename In, typename Out>
class QUELM_LOCALE_DECL charset_converter {
public:
    using in_char_type = In;
    using out_char_type = Out;
    using string_type = std::basic_string<Out>;

    virtual ~charset_converter() = default;
    // Converts [begin, end). Throws conversion_error under `stop` (and
    // std::runtime_error "No progress, IConv is faulty!" for an iconv that
    // neither reads nor writes when given room).
    virtual string_type convert(In const* begin, In const* end) = 0;
    string_type convert(std::basic_string_view<In> text) {
        return convert(text.data(), text.data() + text.size());
    }
};

// charset -> UTF-8 (CharType char) or UTF-32 (wchar_t).
template <typename CharType>
QUELM_LOCALE_DECL std::unique_ptr<charset_converter<char, CharType>> make_utf_encoder(
    std::string const& charset, method_type how, conv_backend impl = conv_backend::any);
// UTF-8 or UTF-32 -> charset.
template <typename CharType>
QUELM_LOCALE_DECL std::unique_ptr<charset_converter<CharType, char>> make_utf_decoder(
    std::string const& charset, method_type how, conv_backend impl = conv_backend::any);
// src_encoding -> target_encoding; invalid_charset_error reads
// "... charset: " + src_encoding + " or " + target_encoding.
QUELM_LOCALE_DECL std::unique_ptr<charset_converter<char, char>> make_narrow_converter(
    std::string const& src_encoding, std::string const& target_encoding, method_type how,
    conv_backend impl = conv_backend::any);

}  // namespace detail

// charset -> UTF-8 or UTF-32; the same as make_utf_encoder<CharType>(charset,
// how) followed by convert(begin, end).
template <typename CharType>
QUELM_LOCALE_DECL std::basic_string<CharType> to_utf(char const* begin, char const* end,
                                                     std::string const& charset, method_type how);
// UTF-8 or UTF-32 -> charset.
template <typename CharType>
QUELM_LOCALE_DECL std::string from_utf(CharType const* begin, CharType const* end,
                                       std::string const& charset, method_type how);
// from_charset -> to_charset; invalid_charset_error reads
// "... charset: " + to_charset + " or " + from_charset.
QUELM_LOCALE_DECL std::string between(char const* begin, char const* end,
                                      std::string const& to_charset,
                                      std::string const& from_charset, method_type how);

// Between the Unicode forms (UTF-8 in char, UTF-32 in wchar_t, either way or
// to the same form, which cleans the text), by the strict rules: overlong
// forms, surrogates and values above U+10FFFF are invalid, and so is a
// sequence cut by the end of the text. Under `skip` an invalid sequence is
// dropped with every unit read for it (E2 41 42 gives "B": the 41 that broke
// the sequence goes with it). Header-only; throws only conversion_error and
// std::bad_alloc.
template <typename CharOut, typename CharIn>
std::basic_string<CharOut> utf_to_utf(CharIn const* begin, CharIn const* end,
                                      method_type how = skip) {
    static_assert((std::is_same_v<CharIn, char> || std::is_same_v<CharIn, wchar_t>)&&(
                      std::is_same_v<CharOut, char> || std::is_same_v<CharOut, wchar_t>),
                  "utf_to_utf converts between char (UTF-8) and wchar_t (UTF-32)");
    bool const halt = how == stop;
    if constexpr (std::is_same_v<CharIn, char> && std::is_same_v<CharOut, wchar_t>)
        return locale::detail::utf::utf8_to_wide<conversion_error>(begin, end, halt);
    else if constexpr (std::is_same_v<CharIn, wchar_t> && std::is_same_v<CharOut, char>)
        return locale::detail::utf::wide_to_utf8<conversion_error>(begin, end, halt);
    else if constexpr (std::is_same_v<CharIn, char>)
        return locale::detail::utf::utf8_to_utf8<conversion_error>(begin, end, halt);
    else
        return locale::detail::utf::wide_to_wide<conversion_error>(begin, end, halt);
}

}  // namespace quelm::locale::conv
