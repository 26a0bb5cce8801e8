#pragma once

// The input grammar of the XML archives: a recogniser for the pieces an XML
// input archive reads one at a time (a tag up to its ">", or an element's
// text up to the "<" that follows it), with the values it recognises.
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

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

namespace quelm::archive::xml {

// ---------------------------------------------------------------------------
// Number readers. Each reads at p, advancing p over what it consumed; on
// failure p may have moved (the caller restores it).

template <class Unit>
bool read_unsigned_decimal(Unit const*& p, Unit const* end, std::uint32_t& value) {
    std::uint64_t v = 0;
    Unit const* const start = p;
    while (p != end && *p >= Unit('0') && *p <= Unit('9')) {
        v = v * 10 + std::uint64_t(*p - Unit('0'));
        if (v > 0xFFFFFFFFu) return false;
        ++p;
    }
    if (p == start) return false;
    value = std::uint32_t(v);
    return true;
}

template <class Unit>
bool read_unsigned_hex(Unit const*& p, Unit const* end, std::uint32_t& value) {
    std::uint32_t v = 0;
    Unit const* const start = p;
    for (; p != end; ++p) {
        unsigned d;
        Unit const c = *p;
        if (c >= Unit('0') && c <= Unit('9'))
            d = unsigned(c - Unit('0'));
        else if (c >= Unit('a') && c <= Unit('f'))
            d = unsigned(c - Unit('a')) + 10;
        else if (c >= Unit('A') && c <= Unit('F'))
            d = unsigned(c - Unit('A')) + 10;
        else
            break;
        if (v > 0x0FFFFFFFu) return false;
        v = (v << 4) | d;
    }
    if (p == start) return false;
    value = v;
    return true;
}

// Optional sign, then at least one digit; a lone sign fails and gives the
// sign back.
template <class Unit>
bool read_signed_decimal(Unit const*& p, Unit const* end, std::int32_t& value) {
    Unit const* const start = p;
    bool negative = false;
    if (p != end && (*p == Unit('-') || *p == Unit('+'))) {
        negative = *p == Unit('-');
        ++p;
    }
    std::int64_t v = 0;
    Unit const* const digits = p;
    while (p != end && *p >= Unit('0') && *p <= Unit('9')) {
        v = v * 10 + std::int64_t(*p - Unit('0'));
        if (v > std::int64_t(0x7FFFFFFF) + (negative ? 1 : 0)) return false;
        ++p;
    }
    if (p == digits) {
        p = start;
        return false;
    }
    value = std::int32_t(negative ? -v : v);
    return true;
}

// ---------------------------------------------------------------------------
// A set of code points as sorted, disjoint, non-adjacent closed ranges.

class range_list {
public:
    struct range {
        std::uint32_t first, last;
        bool operator==(range const& o) const { return first == o.first && last == o.last; }
    };

    // Adds r (first <= last), merging it with every range it overlaps or
    // touches.
    void set(range r) {
        std::size_t i = upper(r.first);
        if (i > 0 && std::uint64_t(m_ranges[i - 1].last) + 1 >= r.first) --i;
        std::size_t j = i;
        std::uint32_t first = r.first, last = r.last;
        while (j < m_ranges.size() && m_ranges[j].first <= std::uint64_t(last) + 1) {
            if (m_ranges[j].first < first) first = m_ranges[j].first;
            if (m_ranges[j].last > last) last = m_ranges[j].last;
            ++j;
        }
        m_ranges.erase(m_ranges.begin() + std::ptrdiff_t(i), m_ranges.begin() + std::ptrdiff_t(j));
        m_ranges.insert(m_ranges.begin() + std::ptrdiff_t(i), range{first, last});
    }

    void clear(range r) {
        std::vector<range> out;
        out.reserve(m_ranges.size() + 1);
        for (range const& x : m_ranges) {
            if (x.last < r.first || x.first > r.last) {
                out.push_back(x);
                continue;
            }
            if (x.first < r.first) out.push_back(range{x.first, r.first - 1});
            if (x.last > r.last) out.push_back(range{r.last + 1, x.last});
        }
        m_ranges.swap(out);
    }

    // Everything in [0, max] that is not in this set.
    range_list complement(std::uint32_t max) const {
        range_list c;
        c.m_ranges.push_back(range{0, max});
        for (range const& x : m_ranges) c.clear(x);
        return c;
    }

    bool test(std::uint32_t c) const {
        std::size_t const i = upper(c);
        return i > 0 && c <= m_ranges[i - 1].last;
    }

    std::vector<range> const& ranges() const { return m_ranges; }

private:
    // Index of the first range whose first is above c.
    std::size_t upper(std::uint32_t c) const {
        std::size_t lo = 0, hi = m_ranges.size();
        while (lo < hi) {
            std::size_t const mid = (lo + hi) / 2;
            if (m_ranges[mid].first <= c)
                lo = mid + 1;
            else
                hi = mid;
        }
        return lo;
    }

    std::vector<range> m_ranges;
};

// ---------------------------------------------------------------------------
// Character classes.

template <class Unit>
struct char_classes;

template <>
struct char_classes<char> {
    enum : std::uint8_t { space = 1, name_start = 2, name_char = 4 };

    static bool is_space(char c) { return table()[std::uint8_t(c)] & space; }
    static bool is_name_start(char c) { return table()[std::uint8_t(c)] & name_start; }
    static bool is_name_char(char c) { return table()[std::uint8_t(c)] & name_char; }

    static std::uint8_t const* table() {
        static constexpr auto t = [] {
            struct table_type {
                std::uint8_t v[256];
            } r{};
            for (unsigned c : {' ', '\t', '\r', '\n'}) r.v[c] |= space;
            for (unsigned c = 0; c < 256; ++c) {
                bool const letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                                    (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) ||
                                    c >= 0xF8;
                if (letter || c == '_' || c == ':') r.v[c] |= name_start;
                if (letter || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == ':' ||
                    c == '-' || c == 0xB7)
                    r.v[c] |= name_char;
            }
            return r;
        }();
        return t.v;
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

// ---------------------------------------------------------------------------
// The grammar.

template <class Unit>
class basic_xml_grammar {
public:
    using string_type = std::basic_string<Unit>;
    using classes = char_classes<Unit>;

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

    bool parse_xml_decl(Unit const* p, Unit const* end) {
        opt_s(p, end);
        if (!lit(p, end, "<?xml") || !s(p, end) || !lit(p, end, "version") || !eq(p, end) ||
            !lit(p, end, "\"1.0\""))
            return false;
        while (p != end && *p != Unit('?') && *p != Unit('>')) ++p;
        opt_s(p, end);
        return lit(p, end, "?>");
    }

    bool parse_doctype(Unit const* p, Unit const* end) {
        opt_s(p, end);
        if (!lit(p, end, "<!DOCTYPE")) return false;
        while (p != end && *p != Unit('>')) ++p;
        return ch(p, end, '>');
    }

    bool parse_serialization_tag(Unit const* p, Unit const* end) {
        opt_s(p, end);
        if (!lit(p, end, "<quelm_serialization") || !s(p, end)) return false;
        Unit const* const mark = p;
        if (!(signature_attribute(p, end) && s(p, end) && version_attribute(p, end))) {
            p = mark;
            if (!(version_attribute(p, end) && s(p, end) && signature_attribute(p, end)))
                return false;
        }
        opt_s(p, end);
        return ch(p, end, '>');
    }

    bool parse_stag(Unit const* p, Unit const* end) {
        opt_s(p, end);
        if (!ch(p, end, '<')) return false;
        Unit const* const name = p;
        if (!read_name(p, end)) return false;
        rv.element_name.assign(name, p);
        for (;;) {
            Unit const* const mark = p;
            if (!(s(p, end) && attribute(p, end))) {
                p = mark;
                break;
            }
        }
        opt_s(p, end);
        return ch(p, end, '>');
    }

    bool parse_etag(Unit const* p, Unit const* end) {
        opt_s(p, end);
        if (!lit(p, end, "</")) return false;
        Unit const* const name = p;
        if (!read_name(p, end)) return false;
        rv.element_name.assign(name, p);
        opt_s(p, end);
        return ch(p, end, '>');
    }

    // Appends the decoded text to rv.element_text.
    bool parse_content(Unit const* p, Unit const* end) {
        if (ch(p, end, '<')) return true;
        bool any = false;
        for (;;) {
            Unit const* const mark = p;
            if (reference(p, end) || (p = mark, char_data(p, end))) {
                any = true;
                continue;
            }
            p = mark;
            break;
        }
        return any && ch(p, end, '<');
    }

private:
    static bool ch(Unit const*& p, Unit const* end, char c) {
        if (p == end || *p != Unit(c)) return false;
        ++p;
        return true;
    }
    // Consumes the characters that agree; fails at the first difference.
    static bool lit(Unit const*& p, Unit const* end, char const* text) {
        for (; *text; ++text, ++p)
            if (p == end || *p != Unit(*text)) return false;
        return true;
    }
    static bool s(Unit const*& p, Unit const* end) {
        if (p == end || !classes::is_space(*p)) return false;
        do ++p;
        while (p != end && classes::is_space(*p));
        return true;
    }
    static void opt_s(Unit const*& p, Unit const* end) {
        while (p != end && classes::is_space(*p)) ++p;
    }
    static bool eq(Unit const*& p, Unit const* end) {
        opt_s(p, end);
        if (!ch(p, end, '=')) return false;
        opt_s(p, end);
        return true;
    }
    static void name_rest(Unit const*& p, Unit const* end) {
        while (p != end && classes::is_name_char(*p)) ++p;
    }
    static bool read_name(Unit const*& p, Unit const* end) {
        if (p == end || !classes::is_name_start(*p)) return false;
        ++p;
        name_rest(p, end);
        return true;
    }

    bool attribute(Unit const*& p, Unit const* end) {
        Unit const* const mark = p;
        if (class_id_attribute(p, end)) return true;
        p = mark;
        if (object_id_attribute(p, end)) return true;
        p = mark;
        if (class_name_attribute(p, end)) return true;
        p = mark;
        if (tracking_attribute(p, end)) return true;
        p = mark;
        if (version_attribute(p, end)) return true;
        // Any other attribute refuses the tag.
        return false;
    }

    bool class_id_attribute(Unit const*& p, Unit const* end) {
        if (!lit(p, end, "class_id")) return false;
        name_rest(p, end);
        std::int32_t v;
        if (!eq(p, end) || !ch(p, end, '"') || !read_signed_decimal(p, end, v)) return false;
        rv.class_id = std::int16_t(std::uint16_t(std::uint32_t(v)));
        return ch(p, end, '"');
    }
    bool object_id_attribute(Unit const*& p, Unit const* end) {
        // "object_id" also starts "object_id_reference", which NameRest completes.
        if (!lit(p, end, "object_id")) return false;
        name_rest(p, end);
        std::uint32_t v;
        if (!eq(p, end) || !ch(p, end, '"') || !ch(p, end, '_') ||
            !read_unsigned_decimal(p, end, v))
            return false;
        rv.object_id = v;
        return ch(p, end, '"');
    }
    bool class_name_attribute(Unit const*& p, Unit const* end) {
        if (!lit(p, end, "class_name") || !eq(p, end) || !ch(p, end, '"')) return false;
        while (p != end && *p != Unit('"')) {
            Unit const* const mark = p;
            if (Unit const e = entity(p, end)) {
                rv.class_name.push_back(e);
            } else {
                p = mark;
                rv.class_name.push_back(*p++);
            }
        }
        return ch(p, end, '"');
    }
    bool tracking_attribute(Unit const*& p, Unit const* end) {
        std::uint32_t v;
        if (!lit(p, end, "tracking_level") || !eq(p, end) || !ch(p, end, '"') ||
            !read_unsigned_decimal(p, end, v))
            return false;
        rv.tracking_level = v != 0;
        return ch(p, end, '"');
    }
    bool version_attribute(Unit const*& p, Unit const* end) {
        std::uint32_t v;
        if (!lit(p, end, "version") || !eq(p, end) || !ch(p, end, '"') ||
            !read_unsigned_decimal(p, end, v))
            return false;
        rv.version = v;
        return ch(p, end, '"');
    }
    bool signature_attribute(Unit const*& p, Unit const* end) {
        if (!lit(p, end, "signature") || !eq(p, end) || !ch(p, end, '"')) return false;
        Unit const* const name = p;
        if (!read_name(p, end)) return false;
        rv.class_name.assign(name, p);
        return ch(p, end, '"');
    }

    // One of the five predefined entities at p: its character, or 0.
    static Unit entity(Unit const*& p, Unit const* end) {
        static constexpr struct {
            char const* text;
            char value;
        } entities[] = {
            {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&apos;", '\''}, {"&quot;", '"'}};
        Unit const* const mark = p;
        for (auto const& e : entities) {
            if (lit(p, end, e.text)) return Unit(e.value);
            p = mark;
        }
        return Unit(0);
    }

    bool reference(Unit const*& p, Unit const* end) {
        if (Unit const e = entity(p, end)) {
            rv.element_text.push_back(e);
            return true;
        }
        Unit const* const mark = p;
        std::uint32_t v;
        if (lit(p, end, "&#") && read_unsigned_decimal(p, end, v) && ch(p, end, ';'))
            return char_ref(v);
        p = mark;
        if (lit(p, end, "&#x") && read_unsigned_hex(p, end, v) && ch(p, end, ';'))
            return char_ref(v);
        return false;
    }
    bool char_ref(std::uint32_t v) {
        if (!is_scalar_value(v)) return false;
        if constexpr (std::is_same_v<Unit, char>)
            append_utf8(rv.element_text, v);
        else
            rv.element_text.push_back(Unit(v));
        return true;
    }

    // One or more characters other than "&" and "<".
    bool char_data(Unit const*& p, Unit const* end) {
        Unit const* const start = p;
        while (p != end && *p != Unit('&') && *p != Unit('<')) ++p;
        if (p == start) return false;
        rv.element_text.append(start, p);
        return true;
    }
};

}  // namespace quelm::archive::xml
