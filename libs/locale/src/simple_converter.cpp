/*
 * Converts between Unicode and single-byte encodings by table lookup. An encoding name is
 * normalized and checked against a fixed list; for a listed one, simple_tables is filled once by
 * decoding each upper byte with the general converter. From then on simple_converter only reads
 * its tables, one byte per character.
 */
#include <algorithm>
#include <cstring>
#include <iterator>

#include <quelm/locale/conv.hpp>
#include <quelm/locale/util/base_converter.hpp>
#include <quelm/locale/util/encoding.hpp>

#include "simple_tables.hpp"

namespace quelm::locale::util {

namespace {

// The binary search below needs this list in strcmp order, with each name in the form
// normalize_encoding returns. A shorter name precedes its extensions, so "iso88591" comes before
// "iso885913", and both come before "iso88592".
char const* const simple_encoding_names[] = {
    "cp1250",      "cp1251",      "cp1252",      "cp1253",      "cp1254",      "cp1255",
    "cp1256",      "cp1257",      "iso88591",    "iso885913",   "iso885915",   "iso88592",
    "iso88593",    "iso88594",    "iso88595",    "iso88596",    "iso88597",    "iso88598",
    "iso88599",    "koi8r",       "koi8u",       "usascii",     "windows1250", "windows1251",
    "windows1252", "windows1253", "windows1254", "windows1255", "windows1256", "windows1257",
};

class simple_converter final : public base_converter {
public:
    explicit simple_converter(std::string const& encoding) : tables_(encoding) {}
    int max_len() const override { return 1; }
    // Conversion only reads the tables and keeps no state between calls.
    bool is_thread_safe() const override { return true; }
    base_converter* clone() const override { return new simple_converter(*this); }
    std::uint32_t to_unicode(char const*& begin, char const* end) override {
        if (begin == end) return incomplete;
        // The cast keeps bytes from 0x80 up from becoming negative indexes. The input advances by
        // one even when the byte has no mapping and illegal is returned.
        return tables_.to_unicode[static_cast<unsigned char>(*begin++)];
    }
    // Returns the number of bytes written, which is 1 on success; nothing is written when the
    // buffer is empty or the character has no byte.
    std::uint32_t from_unicode(std::uint32_t u, char* begin, char const* end) override {
        if (begin == end) return incomplete;
        int const b = tables_.byte_of(u);
        if (b < 0) return illegal;
        *begin = static_cast<char>(b);
        return 1;
    }

private:
    simple_tables tables_;
};

}  // namespace

simple_tables::simple_tables(std::string const& encoding) {
    // The lower half is taken as ASCII without asking the converter.
    for (unsigned b = 0; b < 128; ++b) to_unicode[b] = b;
    auto const cvt = conv::detail::make_utf_encoder<wchar_t>(encoding, conv::skip);
    for (unsigned b = 128; b < 256; ++b) {
        char const byte = static_cast<char>(b);
        to_unicode[b] = illegal;
        try {
            std::wstring const u = cvt->convert(&byte, &byte + 1);
            // A byte counts as mapped only if it decodes to exactly one wide character; an empty
            // result or a conversion error leaves it illegal.
            if (u.size() == 1) to_unicode[b] = static_cast<std::uint32_t>(u[0]);
        } catch (conv::conversion_error const&) {
        }
    }
    std::memset(from_unicode, 0, sizeof from_unicode);
    // The reverse table is a hash of 1024 slots with linear probing, in which 0 marks a free slot,
    // so byte 0 is not entered. At most 255 entries go in, so the probe always finds room. In
    // windows-1251 byte 0x80 is U+0402: 1026 & 1023 is 2, ASCII fills slots 1 to 127, and the byte
    // lands in slot 128.
    for (unsigned b = 1; b < 256; ++b) {
        if (to_unicode[b] == illegal) continue;
        std::uint32_t slot = to_unicode[b] & 1023;
        while (from_unicode[slot] != 0) slot = (slot + 1) & 1023;
        from_unicode[slot] = static_cast<std::uint8_t>(b);
    }
}

bool is_simple_encoding(std::string const& encoding) {
    std::string const name = normalize_encoding(encoding);
    return std::binary_search(std::begin(simple_encoding_names), std::end(simple_encoding_names),
                              name.c_str(), [](char const* a, char const* b) {
                                  return std::strcmp(a, b) < 0;
                              });
}

std::vector<std::string> get_simple_encodings() {
    return std::vector<std::string>(std::begin(simple_encoding_names),
                                    std::end(simple_encoding_names));
}

// Returns null for an encoding outside the list, before any table is built.
std::unique_ptr<base_converter> create_simple_converter(std::string const& encoding) {
    if (!is_simple_encoding(encoding)) return nullptr;
    return std::make_unique<simple_converter>(encoding);
}

// The caller takes ownership of the raw pointer, which is null for an unsupported encoding.
base_converter* create_simple_converter_new_ptr(std::string const& encoding) {
    return create_simple_converter(encoding).release();
}

}  // namespace quelm::locale::util
