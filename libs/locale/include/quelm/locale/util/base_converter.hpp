#pragma once

// One-character converters between a narrow encoding and Unicode, the
// building blocks of the stream conversion facets (util/codecvt.hpp).
//
//   auto cvt = quelm::locale::util::create_simple_converter("ISO-8859-15");
//   char const* p = text;
//   std::uint32_t c = cvt->to_unicode(p, text + n);   // moves p past the character
//
// to_unicode gives a code point, `illegal` for input that is not valid in
// the encoding, or `incomplete` when the input ends inside a character; it
// moves `begin` past the character only when it gives a code point (the
// simple converter moves it by one byte in every case but an empty range).
// from_unicode writes at most max_len() bytes and never past `end`; it
// gives the byte count, `illegal` for a code point the encoding lacks, or
// `incomplete` when the range is too short.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <quelm/locale/config.hpp>

namespace quelm::locale::util {

// The base itself converts US-ASCII: bytes and code points below 0x80.
class QUELM_LOCALE_DECL base_converter {
public:
    static constexpr std::uint32_t illegal = 0xFFFFFFFFu;
    static constexpr std::uint32_t incomplete = 0xFFFFFFFEu;

    virtual ~base_converter();
    // Most bytes one character takes.
    virtual int max_len() const;
    // Whether one instance may convert for several threads at once; when
    // not, give each conversion its own clone().
    virtual bool is_thread_safe() const;
    virtual base_converter* clone() const;
    virtual std::uint32_t to_unicode(char const*& begin, char const* end);
    virtual std::uint32_t from_unicode(std::uint32_t u, char* begin, char const* end);
};

// Strict UTF-8 (no overlong forms, surrogates or values above U+10FFFF).
QUELM_LOCALE_DECL std::unique_ptr<base_converter> create_utf8_converter();
QUELM_LOCALE_DECL base_converter* create_utf8_converter_new_ptr();

// A table converter for one of the single-byte encodings get_simple_encodings()
// lists (names compared normalised: "ISO-8859-15" is "iso885915"); null for
// any other name. Throws conv::invalid_charset_error when no conversion
// family opens the encoding.
QUELM_LOCALE_DECL std::unique_ptr<base_converter> create_simple_converter(
    std::string const& encoding);
QUELM_LOCALE_DECL base_converter* create_simple_converter_new_ptr(std::string const& encoding);

// The 30 single-byte encodings, normalised, in byte order.
QUELM_LOCALE_DECL std::vector<std::string> get_simple_encodings();

}  // namespace quelm::locale::util

namespace quelm::locale {

// A converter over iconv for encodings of one or two bytes a character (the
// Shift_JIS, GBK or Big5 kind); null when iconv cannot open the encoding.
// Not thread-safe: it keeps iconv state.
QUELM_LOCALE_DECL std::unique_ptr<util::base_converter> create_iconv_converter(
    std::string const& encoding);

}  // namespace quelm::locale
