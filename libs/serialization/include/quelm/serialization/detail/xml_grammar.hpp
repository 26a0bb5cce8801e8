#pragma once

// The input grammar of the XML archives, written with the vorlix engine:
// rules for the pieces an XML input archive reads one at a time (a tag up
// to its ">", or an element's text up to the "<" that follows it), and the
// values their actions store.
//
// Each entry rule parses a piece from its start and tells whether it
// matched. Matching is greedy and deterministic: a repetition takes all it
// can and never gives characters back, an alternative commits to its first
// branch that matches, and what a branch stored stays stored when an
// enclosing rule fails later (a caller that sees a failure treats the whole
// piece as refused).
//
//   XMLDecl           S? "<?xml" S "version" Eq "\"1.0\"" (not ? or >)* S? "?>"
//   DocTypeDecl       S? "<!DOCTYPE" (not >)* ">"
//   SerializationTag  S? "<quelm_serialization" S
//                        (Signature S Version | Version S Signature) S? ">"
//   STag              S? "<" Name (S Attribute)* S? ">"
//   ETag              S? "</" Name S? ">"
//   Content           "<" | (Reference | CharData)+ "<"
//
// with Eq = S? "=" S?, the attributes class_id (any name starting with it,
// so class_id_reference too; a signed decimal kept in 16 bits),
// object_id / object_id_reference (likewise, "_" and an unsigned decimal),
// class_name (the text, its five entity references decoded), tracking_level
// and version (unsigned decimals); any other attribute refuses the tag.
// Values are double-quoted. Numbers have at least one digit and fail when
// they leave 32 bits. References in content are the five entities and
// decimal or hexadecimal character references, which add their character
// (in UTF-8 for the narrow grammar); a value that is no Unicode scalar
// value fails.
//
// The narrow classes test the unsigned byte: every byte 0x80-0xFF is text,
// may follow the first character of a name only as 0xB7, and may start a
// name when it is one of the Latin-1 letters 0xC0-0xFF but 0xD7 and 0xF7.
//
// The wide classes test whole code points (one wchar_t each) against the
// character classes of XML 1.0 (Appendix B of its fourth edition): a name
// starts with a Letter (BaseChar or Ideographic), "_" or ":" and goes on
// with Letters, Digits, CombiningChars, Extenders and ".-_:". Text and
// class names take every code point up to U+10FFFF but the delimiters; a
// wchar_t above U+10FFFF (or negative) is no character and refuses its
// piece. Numbers take ASCII digits only, in both grammars.
//
// No rule names itself, so parsing a piece recurses only as deep as the
// rules are nested, whatever the piece holds.

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

#include <quelm/serialization/vorlix.hpp>

namespace quelm::archive::xml {

using range_list = vorlix::range_list;

// ---------------------------------------------------------------------------
// The character classes of XML 1.0, Appendix B, item for item in the
// standard's order (single characters as one-point ranges).

namespace xml10 {

using code_range = range_list::range;

inline constexpr code_range base_char[] = {
    {0x0041, 0x005A}, {0x0061, 0x007A}, {0x00C0, 0x00D6}, {0x00D8, 0x00F6}, {0x00F8, 0x00FF},
    {0x0100, 0x0131}, {0x0134, 0x013E}, {0x0141, 0x0148}, {0x014A, 0x017E}, {0x0180, 0x01C3},
    {0x01CD, 0x01F0}, {0x01F4, 0x01F5}, {0x01FA, 0x0217}, {0x0250, 0x02A8}, {0x02BB, 0x02C1},
    {0x0386, 0x0386}, {0x0388, 0x038A}, {0x038C, 0x038C}, {0x038E, 0x03A1}, {0x03A3, 0x03CE},
    {0x03D0, 0x03D6}, {0x03DA, 0x03DA}, {0x03DC, 0x03DC}, {0x03DE, 0x03DE}, {0x03E0, 0x03E0},
    {0x03E2, 0x03F3}, {0x0401, 0x040C}, {0x040E, 0x044F}, {0x0451, 0x045C}, {0x045E, 0x0481},
    {0x0490, 0x04C4}, {0x04C7, 0x04C8}, {0x04CB, 0x04CC}, {0x04D0, 0x04EB}, {0x04EE, 0x04F5},
    {0x04F8, 0x04F9}, {0x0531, 0x0556}, {0x0559, 0x0559}, {0x0561, 0x0586}, {0x05D0, 0x05EA},
    {0x05F0, 0x05F2}, {0x0621, 0x063A}, {0x0641, 0x064A}, {0x0671, 0x06B7}, {0x06BA, 0x06BE},
    {0x06C0, 0x06CE}, {0x06D0, 0x06D3}, {0x06D5, 0x06D5}, {0x06E5, 0x06E6}, {0x0905, 0x0939},
    {0x093D, 0x093D}, {0x0958, 0x0961}, {0x0985, 0x098C}, {0x098F, 0x0990}, {0x0993, 0x09A8},
    {0x09AA, 0x09B0}, {0x09B2, 0x09B2}, {0x09B6, 0x09B9}, {0x09DC, 0x09DD}, {0x09DF, 0x09E1},
    {0x09F0, 0x09F1}, {0x0A05, 0x0A0A}, {0x0A0F, 0x0A10}, {0x0A13, 0x0A28}, {0x0A2A, 0x0A30},
    {0x0A32, 0x0A33}, {0x0A35, 0x0A36}, {0x0A38, 0x0A39}, {0x0A59, 0x0A5C}, {0x0A5E, 0x0A5E},
    {0x0A72, 0x0A74}, {0x0A85, 0x0A8B}, {0x0A8D, 0x0A8D}, {0x0A8F, 0x0A91}, {0x0A93, 0x0AA8},
    {0x0AAA, 0x0AB0}, {0x0AB2, 0x0AB3}, {0x0AB5, 0x0AB9}, {0x0ABD, 0x0ABD}, {0x0AE0, 0x0AE0},
    {0x0B05, 0x0B0C}, {0x0B0F, 0x0B10}, {0x0B13, 0x0B28}, {0x0B2A, 0x0B30}, {0x0B32, 0x0B33},
    {0x0B36, 0x0B39}, {0x0B3D, 0x0B3D}, {0x0B5C, 0x0B5D}, {0x0B5F, 0x0B61}, {0x0B85, 0x0B8A},
    {0x0B8E, 0x0B90}, {0x0B92, 0x0B95}, {0x0B99, 0x0B9A}, {0x0B9C, 0x0B9C}, {0x0B9E, 0x0B9F},
    {0x0BA3, 0x0BA4}, {0x0BA8, 0x0BAA}, {0x0BAE, 0x0BB5}, {0x0BB7, 0x0BB9}, {0x0C05, 0x0C0C},
    {0x0C0E, 0x0C10}, {0x0C12, 0x0C28}, {0x0C2A, 0x0C33}, {0x0C35, 0x0C39}, {0x0C60, 0x0C61},
    {0x0C85, 0x0C8C}, {0x0C8E, 0x0C90}, {0x0C92, 0x0CA8}, {0x0CAA, 0x0CB3}, {0x0CB5, 0x0CB9},
    {0x0CDE, 0x0CDE}, {0x0CE0, 0x0CE1}, {0x0D05, 0x0D0C}, {0x0D0E, 0x0D10}, {0x0D12, 0x0D28},
    {0x0D2A, 0x0D39}, {0x0D60, 0x0D61}, {0x0E01, 0x0E2E}, {0x0E30, 0x0E30}, {0x0E32, 0x0E33},
    {0x0E40, 0x0E45}, {0x0E81, 0x0E82}, {0x0E84, 0x0E84}, {0x0E87, 0x0E88}, {0x0E8A, 0x0E8A},
    {0x0E8D, 0x0E8D}, {0x0E94, 0x0E97}, {0x0E99, 0x0E9F}, {0x0EA1, 0x0EA3}, {0x0EA5, 0x0EA5},
    {0x0EA7, 0x0EA7}, {0x0EAA, 0x0EAB}, {0x0EAD, 0x0EAE}, {0x0EB0, 0x0EB0}, {0x0EB2, 0x0EB3},
    {0x0EBD, 0x0EBD}, {0x0EC0, 0x0EC4}, {0x0F40, 0x0F47}, {0x0F49, 0x0F69}, {0x10A0, 0x10C5},
    {0x10D0, 0x10F6}, {0x1100, 0x1100}, {0x1102, 0x1103}, {0x1105, 0x1107}, {0x1109, 0x1109},
    {0x110B, 0x110C}, {0x110E, 0x1112}, {0x113C, 0x113C}, {0x113E, 0x113E}, {0x1140, 0x1140},
    {0x114C, 0x114C}, {0x114E, 0x114E}, {0x1150, 0x1150}, {0x1154, 0x1155}, {0x1159, 0x1159},
    {0x115F, 0x1161}, {0x1163, 0x1163}, {0x1165, 0x1165}, {0x1167, 0x1167}, {0x1169, 0x1169},
    {0x116D, 0x116E}, {0x1172, 0x1173}, {0x1175, 0x1175}, {0x119E, 0x119E}, {0x11A8, 0x11A8},
    {0x11AB, 0x11AB}, {0x11AE, 0x11AF}, {0x11B7, 0x11B8}, {0x11BA, 0x11BA}, {0x11BC, 0x11C2},
    {0x11EB, 0x11EB}, {0x11F0, 0x11F0}, {0x11F9, 0x11F9}, {0x1E00, 0x1E9B}, {0x1EA0, 0x1EF9},
    {0x1F00, 0x1F15}, {0x1F18, 0x1F1D}, {0x1F20, 0x1F45}, {0x1F48, 0x1F4D}, {0x1F50, 0x1F57},
    {0x1F59, 0x1F59}, {0x1F5B, 0x1F5B}, {0x1F5D, 0x1F5D}, {0x1F5F, 0x1F7D}, {0x1F80, 0x1FB4},
    {0x1FB6, 0x1FBC}, {0x1FBE, 0x1FBE}, {0x1FC2, 0x1FC4}, {0x1FC6, 0x1FCC}, {0x1FD0, 0x1FD3},
    {0x1FD6, 0x1FDB}, {0x1FE0, 0x1FEC}, {0x1FF2, 0x1FF4}, {0x1FF6, 0x1FFC}, {0x2126, 0x2126},
    {0x212A, 0x212B}, {0x212E, 0x212E}, {0x2180, 0x2182}, {0x3041, 0x3094}, {0x30A1, 0x30FA},
    {0x3105, 0x312C}, {0xAC00, 0xD7A3},
};

inline constexpr code_range ideographic[] = {{0x4E00, 0x9FA5}, {0x3007, 0x3007}, {0x3021, 0x3029}};

inline constexpr code_range combining_char[] = {
    {0x0300, 0x0345}, {0x0360, 0x0361}, {0x0483, 0x0486}, {0x0591, 0x05A1}, {0x05A3, 0x05B9},
    {0x05BB, 0x05BD}, {0x05BF, 0x05BF}, {0x05C1, 0x05C2}, {0x05C4, 0x05C4}, {0x064B, 0x0652},
    {0x0670, 0x0670}, {0x06D6, 0x06DC}, {0x06DD, 0x06DF}, {0x06E0, 0x06E4}, {0x06E7, 0x06E8},
    {0x06EA, 0x06ED}, {0x0901, 0x0903}, {0x093C, 0x093C}, {0x093E, 0x094C}, {0x094D, 0x094D},
    {0x0951, 0x0954}, {0x0962, 0x0963}, {0x0981, 0x0983}, {0x09BC, 0x09BC}, {0x09BE, 0x09BE},
    {0x09BF, 0x09BF}, {0x09C0, 0x09C4}, {0x09C7, 0x09C8}, {0x09CB, 0x09CD}, {0x09D7, 0x09D7},
    {0x09E2, 0x09E3}, {0x0A02, 0x0A02}, {0x0A3C, 0x0A3C}, {0x0A3E, 0x0A3E}, {0x0A3F, 0x0A3F},
    {0x0A40, 0x0A42}, {0x0A47, 0x0A48}, {0x0A4B, 0x0A4D}, {0x0A70, 0x0A71}, {0x0A81, 0x0A83},
    {0x0ABC, 0x0ABC}, {0x0ABE, 0x0AC5}, {0x0AC7, 0x0AC9}, {0x0ACB, 0x0ACD}, {0x0B01, 0x0B03},
    {0x0B3C, 0x0B3C}, {0x0B3E, 0x0B43}, {0x0B47, 0x0B48}, {0x0B4B, 0x0B4D}, {0x0B56, 0x0B57},
    {0x0B82, 0x0B83}, {0x0BBE, 0x0BC2}, {0x0BC6, 0x0BC8}, {0x0BCA, 0x0BCD}, {0x0BD7, 0x0BD7},
    {0x0C01, 0x0C03}, {0x0C3E, 0x0C44}, {0x0C46, 0x0C48}, {0x0C4A, 0x0C4D}, {0x0C55, 0x0C56},
    {0x0C82, 0x0C83}, {0x0CBE, 0x0CC4}, {0x0CC6, 0x0CC8}, {0x0CCA, 0x0CCD}, {0x0CD5, 0x0CD6},
    {0x0D02, 0x0D03}, {0x0D3E, 0x0D43}, {0x0D46, 0x0D48}, {0x0D4A, 0x0D4D}, {0x0D57, 0x0D57},
    {0x0E31, 0x0E31}, {0x0E34, 0x0E3A}, {0x0E47, 0x0E4E}, {0x0EB1, 0x0EB1}, {0x0EB4, 0x0EB9},
    {0x0EBB, 0x0EBC}, {0x0EC8, 0x0ECD}, {0x0F18, 0x0F19}, {0x0F35, 0x0F35}, {0x0F37, 0x0F37},
    {0x0F39, 0x0F39}, {0x0F3E, 0x0F3E}, {0x0F3F, 0x0F3F}, {0x0F71, 0x0F84}, {0x0F86, 0x0F8B},
    {0x0F90, 0x0F95}, {0x0F97, 0x0F97}, {0x0F99, 0x0FAD}, {0x0FB1, 0x0FB7}, {0x0FB9, 0x0FB9},
    {0x20D0, 0x20DC}, {0x20E1, 0x20E1}, {0x302A, 0x302F}, {0x3099, 0x3099}, {0x309A, 0x309A},
};

inline constexpr code_range digit[] = {
    {0x0030, 0x0039}, {0x0660, 0x0669}, {0x06F0, 0x06F9}, {0x0966, 0x096F}, {0x09E6, 0x09EF},
    {0x0A66, 0x0A6F}, {0x0AE6, 0x0AEF}, {0x0B66, 0x0B6F}, {0x0BE7, 0x0BEF}, {0x0C66, 0x0C6F},
    {0x0CE6, 0x0CEF}, {0x0D66, 0x0D6F}, {0x0E50, 0x0E59}, {0x0ED0, 0x0ED9}, {0x0F20, 0x0F29},
};

inline constexpr code_range extender[] = {
    {0x00B7, 0x00B7}, {0x02D0, 0x02D0}, {0x02D1, 0x02D1}, {0x0387, 0x0387},
    {0x0640, 0x0640}, {0x0E46, 0x0E46}, {0x0EC6, 0x0EC6}, {0x3005, 0x3005},
    {0x3031, 0x3035}, {0x309D, 0x309E}, {0x30FC, 0x30FE},
};

template <std::size_t N>
void add(range_list& l, code_range const (&items)[N]) {
    for (code_range const& r : items) l.set(r);
}

// Letter ::= BaseChar | Ideographic
inline range_list const& letter() {
    static range_list const set = [] {
        range_list l;
        add(l, base_char);
        add(l, ideographic);
        return l;
    }();
    return set;
}

// NameChar ::= Letter | Digit | "." | "-" | "_" | ":" | CombiningChar | Extender
inline range_list const& name_char() {
    static range_list const set = [] {
        range_list l = letter();
        add(l, digit);
        for (char c : {'.', '-', '_', ':'}) l.set({std::uint32_t(c), std::uint32_t(c)});
        add(l, combining_char);
        add(l, extender);
        return l;
    }();
    return set;
}

}  // namespace xml10

// ---------------------------------------------------------------------------
// Character classes: the sets the rules test, built once.

template <class Unit>
struct char_classes;

template <>
struct char_classes<char> {
    using set_type = vorlix::char_set<char>;

    static set_type const& space() {
        static set_type const s(" \t\r\n");
        return s;
    }
    static set_type const& letter() {
        static set_type const s("A-Za-z\xc0-\xd6\xd8-\xf6\xf8-\xff");
        return s;
    }
    static set_type const& name_start() {
        static set_type const s = letter() | '_' | ':';
        return s;
    }
    static set_type const& name_char() {
        static set_type const s = letter() | set_type("0-9") | set_type("._:-") | set_type("\xb7");
        return s;
    }

    static bool is_space(char c) { return space().test(c); }
    static bool is_name_start(char c) { return name_start().test(c); }
    static bool is_name_char(char c) { return name_char().test(c); }
};

template <>
struct char_classes<wchar_t> {
    using set_type = vorlix::char_set<wchar_t>;

    static set_type const& space() {
        static set_type const s(L" \t\r\n");
        return s;
    }
    static set_type const& name_start() {
        static set_type const s = from(xml10::letter()) | set_type(L"_:");
        return s;
    }
    static set_type const& name_char() {
        static set_type const s = from(xml10::name_char());
        return s;
    }

    static bool is_space(wchar_t c) { return space().test(c); }
    static bool is_name_start(wchar_t c) { return name_start().test(c); }
    static bool is_name_char(wchar_t c) { return name_char().test(c); }

private:
    static set_type from(range_list const& l) {
        set_type s;
        for (range_list::range const& r : l.ranges()) s.modify().set(r);
        return s;
    }
};

// Appends the UTF-8 form of code point `c` (a Unicode scalar value).
inline void append_utf8(std::string& s, std::uint32_t c) {
    if (c < 0x80) {
        s.push_back(char(c));
    } else if (c < 0x800) {
        s.push_back(char(0xC0 | (c >> 6)));
        s.push_back(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        s.push_back(char(0xE0 | (c >> 12)));
        s.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        s.push_back(char(0x80 | (c & 0x3F)));
    } else {
        s.push_back(char(0xF0 | (c >> 18)));
        s.push_back(char(0x80 | ((c >> 12) & 0x3F)));
        s.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        s.push_back(char(0x80 | (c & 0x3F)));
    }
}

inline bool is_scalar_value(std::uint32_t c) {
    return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
}

// Decodes the UTF-8 sequence at p into c and advances p over it. Only the
// shortest form of a Unicode scalar value decodes; anything else (a stray
// or missing continuation byte, an overlong form, a surrogate, a value
// above U+10FFFF, a sequence cut by `end`) fails and leaves p alone.
inline bool next_utf8(char const*& p, char const* end, std::uint32_t& c) {
    if (p == end) return false;
    auto const b = std::uint8_t(*p);
    if (b < 0x80) {
        c = b;
        ++p;
        return true;
    }
    std::ptrdiff_t len;
    std::uint32_t v, min;
    if (b >= 0xC2 && b <= 0xDF)
        len = 2, v = b & 0x1Fu, min = 0x80;
    else if (b >= 0xE0 && b <= 0xEF)
        len = 3, v = b & 0x0Fu, min = 0x800;
    else if (b >= 0xF0 && b <= 0xF4)
        len = 4, v = b & 0x07u, min = 0x10000;
    else
        return false;
    if (end - p < len) return false;
    for (std::ptrdiff_t k = 1; k < len; ++k) {
        auto const cont = std::uint8_t(p[k]);
        if ((cont & 0xC0) != 0x80) return false;
        v = (v << 6) | (cont & 0x3Fu);
    }
    if (v < min || !is_scalar_value(v)) return false;
    c = v;
    p += len;
    return true;
}

// ---------------------------------------------------------------------------
// Actions: each holds a pointer to the field it writes.

// Appends the matched characters.
template <class String>
struct append_string {
    String* target;
    template <class It>
    void operator()(It first, It last) const {
        target->append(first, last);
    }
};

// Appends the one character C.
template <class String, char C>
struct append_lit {
    String* target;
    template <class It>
    void operator()(It, It) const {
        target->push_back(typename String::value_type(C));
    }
};

// Appends a character reference's code point (in UTF-8 to a narrow
// string), or the character a set matched.
template <class String>
struct append_char {
    String* target;
    void operator()(std::uint32_t c) const {
        if constexpr (std::is_same_v<typename String::value_type, char>)
            append_utf8(*target, c);
        else
            target->push_back(typename String::value_type(c));
    }
    template <class It>
    void operator()(It first, It) const {
        target->push_back(*first);
    }
};

// Stores a number narrowed to T, or replaces a string with the matched
// characters.
template <class T>
struct assign_impl {
    T* target;
    template <class V>
    void operator()(V v) const {
        *target = T(std::make_unsigned_t<T>(v));
    }
};
template <class Char>
struct assign_impl<std::basic_string<Char>> {
    std::basic_string<Char>* target;
    template <class It>
    void operator()(It first, It last) const {
        target->assign(first, last);
    }
};

// Stores whether the number is non-zero.
struct assign_level {
    bool* target;
    void operator()(std::uint32_t v) const { *target = v != 0; }
};

// The number of a character reference: an unsigned number in Radix that
// is a Unicode scalar value.
template <unsigned Radix>
struct char_ref_number : vorlix::parser<char_ref_number<Radix>> {
    using value_type = std::uint32_t;
    template <class Scanner>
    vorlix::match_length parse(Scanner& scan, std::uint32_t& value) const {
        vorlix::match_length const m =
            vorlix::uint_parser<std::uint32_t, Radix>().parse(scan, value);
        return m >= 0 && is_scalar_value(value) ? m : vorlix::no_match;
    }
    vorlix::first_info first() const { return vorlix::uint_parser<std::uint32_t, Radix>().first(); }
};

// ---------------------------------------------------------------------------
// The grammar.

template <class Unit>
class basic_xml_grammar {
public:
    using string_type = std::basic_string<Unit>;
    using scanner_type = vorlix::scanner<Unit const*>;
    using rule_type = vorlix::rule<scanner_type>;

    // What the rules recognised. Only class_name is emptied before each
    // start tag (by the archive); the other values stay until an attribute
    // overwrites them.
    struct parse_results {
        string_type element_name;
        string_type element_text;  // decoded content
        std::int16_t class_id = 0;
        std::uint32_t object_id = 0;
        std::uint32_t version = 0;
        bool tracking_level = false;
        string_type class_name;  // or the signature of the root tag
    } rv;

    basic_xml_grammar();

    bool parse_xml_decl(Unit const* p, Unit const* end) { return parse(XMLDecl, p, end); }
    bool parse_doctype(Unit const* p, Unit const* end) { return parse(DocTypeDecl, p, end); }
    bool parse_serialization_tag(Unit const* p, Unit const* end) {
        return parse(SerializationTag, p, end);
    }
    bool parse_stag(Unit const* p, Unit const* end) { return parse(STag, p, end); }
    bool parse_etag(Unit const* p, Unit const* end) { return parse(ETag, p, end); }
    // Appends the decoded text to rv.element_text.
    bool parse_content(Unit const* p, Unit const* end) { return parse(Content, p, end); }

private:
    static bool parse(rule_type const& r, Unit const* p, Unit const* end) {
        return vorlix::parse(p, end, r) >= 0;
    }

    rule_type S, Eq, NameStartChar, NameRest, Name;
    rule_type CharDataText, CharData;
    rule_type AmpEntity, LtEntity, GtEntity, AposEntity, QuotEntity;
    rule_type DecimalCharRef, HexCharRef, CharRef, Reference, Content;
    rule_type ClassNameAmpEntity, ClassNameLtEntity, ClassNameGtEntity, ClassNameAposEntity,
        ClassNameQuotEntity, ClassNameChar, ClassNameText;
    rule_type ClassIDAttribute, ObjectIDAttribute, ClassNameAttribute, TrackingAttribute,
        VersionAttribute, Attribute, AttributeRun;
    rule_type STag, ETag, XMLDeclRest, XMLDecl, DocTypeRest, DocTypeDecl, SignatureAttribute,
        SerializationTag;
};

template <class Unit>
basic_xml_grammar<Unit>::basic_xml_grammar() {
    using namespace vorlix;
    using classes = char_classes<Unit>;
    using str = str_lit<char>;
    using text = string_type;

    // Every character but the given delimiters; text and class names stop
    // at what is no character at all.
    auto all_but = [](wchar_t const* delimiters, bool characters_only) {
        char_set<wchar_t> s = ~char_set<wchar_t>(delimiters);
        if (characters_only) s.modify().clear({0x110000, 0xFFFFFFFF});
        return s;
    };

    S = +classes::space();
    Eq = !S >> '=' >> !S;
    NameStartChar = classes::name_start();
    NameRest = *classes::name_char();
    Name = NameStartChar >> NameRest;

    CharDataText = +all_but(L"&<", true);
    CharData = CharDataText[append_string<text>{&rv.element_text}];
    AmpEntity = str("&amp;")[append_lit<text, '&'>{&rv.element_text}];
    LtEntity = str("&lt;")[append_lit<text, '<'>{&rv.element_text}];
    GtEntity = str("&gt;")[append_lit<text, '>'>{&rv.element_text}];
    AposEntity = str("&apos;")[append_lit<text, '\''>{&rv.element_text}];
    QuotEntity = str("&quot;")[append_lit<text, '"'>{&rv.element_text}];
    DecimalCharRef = str("&#") >> char_ref_number<10>()[append_char<text>{&rv.element_text}] >> ';';
    HexCharRef = str("&#x") >> char_ref_number<16>()[append_char<text>{&rv.element_text}] >> ';';
    CharRef = DecimalCharRef | HexCharRef;
    Reference = AmpEntity | LtEntity | GtEntity | AposEntity | QuotEntity | CharRef;
    Content = '<' | (+(Reference | CharData) >> '<');

    ClassNameAmpEntity = str("&amp;")[append_lit<text, '&'>{&rv.class_name}];
    ClassNameLtEntity = str("&lt;")[append_lit<text, '<'>{&rv.class_name}];
    ClassNameGtEntity = str("&gt;")[append_lit<text, '>'>{&rv.class_name}];
    ClassNameAposEntity = str("&apos;")[append_lit<text, '\''>{&rv.class_name}];
    ClassNameQuotEntity = str("&quot;")[append_lit<text, '"'>{&rv.class_name}];
    ClassNameChar = ClassNameAmpEntity | ClassNameLtEntity | ClassNameGtEntity |
                    ClassNameAposEntity | ClassNameQuotEntity |
                    all_but(L"\"", true)[append_char<text>{&rv.class_name}];
    ClassNameText = *ClassNameChar;

    ClassIDAttribute = str("class_id") >> NameRest >> Eq >> '"' >>
                       int_parser<std::int32_t>()[assign_impl<std::int16_t>{&rv.class_id}] >> '"';
    ObjectIDAttribute =
        (str("object_id") | str("object_id_reference")) >> NameRest >> Eq >> '"' >> '_' >>
        uint_parser<std::uint32_t, 10>()[assign_impl<std::uint32_t>{&rv.object_id}] >> '"';
    ClassNameAttribute = str("class_name") >> Eq >> '"' >> ClassNameText >> '"';
    TrackingAttribute = str("tracking_level") >> Eq >> '"' >>
                        uint_parser<std::uint32_t, 10>()[assign_level{&rv.tracking_level}] >> '"';
    VersionAttribute = str("version") >> Eq >> '"' >>
                       uint_parser<std::uint32_t, 10>()[assign_impl<std::uint32_t>{&rv.version}] >>
                       '"';
    Attribute = ClassIDAttribute | ObjectIDAttribute | ClassNameAttribute | TrackingAttribute |
                VersionAttribute;
    AttributeRun = *(S >> Attribute);
    STag = !S >> '<' >> Name[assign_impl<text>{&rv.element_name}] >> AttributeRun >> !S >> '>';
    ETag = !S >> str("</") >> Name[assign_impl<text>{&rv.element_name}] >> !S >> '>';

    XMLDeclRest = *all_but(L"?>", false);
    XMLDecl = !S >> str("<?xml") >> S >> str("version") >> Eq >> str("\"1.0\"") >> XMLDeclRest >>
              !S >> str("?>");
    DocTypeRest = *all_but(L">", false);
    DocTypeDecl = !S >> str("<!DOCTYPE") >> DocTypeRest >> '>';
    SignatureAttribute =
        str("signature") >> Eq >> '"' >> Name[assign_impl<text>{&rv.class_name}] >> '"';
    SerializationTag = !S >> str("<quelm_serialization") >> S >>
                       ((SignatureAttribute >> S >> VersionAttribute) |
                        (VersionAttribute >> S >> SignatureAttribute)) >>
                       !S >> '>';
}

}  // namespace quelm::archive::xml
