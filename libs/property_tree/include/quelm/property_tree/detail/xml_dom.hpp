#pragma once

// In-place, non-validating XML parser.
//
//     std::vector<char> text = ...;  text.push_back('\0');
//     xml_dom::dom_document doc;
//     doc.parse<xml_dom::parse_flags::trim_text | xml_dom::parse_flags::collapse_whitespace>(text.data());
//
// parse() takes a writable, NUL-terminated buffer and rewrites it: references
// are expanded, whitespace is collapsed when asked, and names and values are
// NUL-terminated where they end. The nodes point into the buffer, which must
// outlive them. Bytes are not decoded; numeric references are written as
// UTF-8. Closing-tag names are not compared with their start tags, several
// top-level elements are accepted, and DOCTYPE declarations and processing
// instructions are skipped.
//
// Malformed input throws parse_error (message and position in the buffer);
// the nodes built so far stay in the document until it is destroyed. Parsing
// is iterative: nesting depth costs no stack.

#include <cstring>
#include <exception>

#include <quelm/property_tree/detail/xml_dom_chars.hpp>
#include <quelm/property_tree/detail/xml_dom_nodes.hpp>

namespace quelm::property_tree::detail::xml_dom {

// The option set of one parse, fixed at compile time. Only four combinations
// exist: none, keep_comments, trim_text | collapse_whitespace, and all three.
struct parse_flags {
    static constexpr unsigned none = 0;
    static constexpr unsigned keep_comments = 1;        // comments become nodes
    static constexpr unsigned trim_text = 2;            // drop whitespace around element text
    static constexpr unsigned collapse_whitespace = 4;  // whitespace runs in text become one space
};

class parse_error : public std::exception {
public:
    // `message` must be a static text.
    parse_error(char const* message, char* where) noexcept : message_(message), where_(where) {}
    char const* what() const noexcept override { return message_; }
    // The byte of the buffer at which the error was found.
    char* where() const noexcept { return where_; }

private:
    char const* message_;
    char* where_;
};

class dom_document;

// What the parser builds, as it reads: the nodes of a dom_document here; the
// XML reader builds its tree straight from the same calls. `node` is an open
// element (or the root); names and values are (pointer, size) ranges of the
// buffer, final when passed (their terminators come later).
class dom_sink {
public:
    using node = dom_node*;

    explicit dom_sink(dom_document& document) noexcept;

    node root() const noexcept;
    // A new last child of `parent`.
    node element(node parent, char* name, std::size_t size);
    // The element whose start tag just ended in '>' (its content follows).
    void open(node) noexcept {}
    // `element`'s closing tag was read; returns its parent.
    node close(node element) noexcept { return element->parent(); }
    void attribute(node element, char* name, std::size_t name_size, char* value, std::size_t value_size);
    void text(node parent, char* value, std::size_t size) { leaf(parent, dom_node_kind::text, value, size); }
    void cdata(node parent, char* value, std::size_t size) { leaf(parent, dom_node_kind::cdata, value, size); }
    void comment(node parent, char* value, std::size_t size) { leaf(parent, dom_node_kind::comment, value, size); }

private:
    void leaf(node parent, dom_node_kind kind, char* value, std::size_t size);

    dom_document& document_;
};

class dom_document : public dom_node {
public:
    dom_document() noexcept : dom_node(dom_node_kind::document) {}

    // Parses the NUL-terminated `text` in place, appending the top-level
    // nodes to this document. Throws parse_error.
    template <unsigned Flags>
    void parse(char* text);

    // Heap blocks taken by the node pool (the first 64 KiB of nodes take none).
    std::size_t heap_blocks() const noexcept { return pool_.heap_blocks(); }

private:
    friend class dom_sink;

    node_pool pool_;
};

inline dom_sink::dom_sink(dom_document& document) noexcept : document_(document) {}

inline dom_sink::node dom_sink::root() const noexcept { return &document_; }

inline dom_sink::node dom_sink::element(node parent, char* name, std::size_t size) {
    dom_node* element = document_.pool_.make_node(dom_node_kind::element);
    element->name_ = name;
    element->name_size_ = size;
    parent->append_child(element);
    return element;
}

inline void dom_sink::attribute(node element, char* name, std::size_t name_size, char* value,
                                std::size_t value_size) {
    dom_attribute* attribute = document_.pool_.make_attribute();
    attribute->name_ = name;
    attribute->name_size_ = name_size;
    attribute->value_ = value;
    attribute->value_size_ = value_size;
    element->append_attribute(attribute);
}

inline void dom_sink::leaf(node parent, dom_node_kind kind, char* value, std::size_t size) {
    dom_node* made = document_.pool_.make_node(kind);
    made->value_ = value;
    made->value_size_ = size;
    parent->append_child(made);
}

template <unsigned Flags, class Sink = dom_sink>
class dom_parser {
    static_assert(Flags == parse_flags::none || Flags == parse_flags::keep_comments ||
                      Flags == (parse_flags::trim_text | parse_flags::collapse_whitespace) ||
                      Flags == (parse_flags::keep_comments | parse_flags::trim_text |
                                parse_flags::collapse_whitespace),
                  "unsupported option set");
    static constexpr bool keep_comments = (Flags & parse_flags::keep_comments) != 0;
    static constexpr bool trim = (Flags & parse_flags::trim_text) != 0;
    static constexpr bool collapse = (Flags & parse_flags::collapse_whitespace) != 0;
    using node = typename Sink::node;

public:
    explicit dom_parser(Sink& sink) noexcept : sink_(sink) {}

    void run(char* text) {
        char* p = text;
        if (static_cast<unsigned char>(p[0]) == 0xEF && static_cast<unsigned char>(p[1]) == 0xBB &&
            static_cast<unsigned char>(p[2]) == 0xBF)
            p += 3;
        node const root = sink_.root();
        node current = root;
        for (;;) {
            if (current == root) {
                skip<cc_whitespace>(p);
                if (*p == 0) return;
                if (*p != '<') throw parse_error("expected <", p);
                ++p;
                current = read_markup(p, current);
            } else {
                current = read_content(p, current);
            }
        }
    }

private:
    // Every class excludes NUL, so no byte past the terminator is read.
    template <std::uint16_t Class>
    static void skip(char*& p) noexcept {
        char* q = p;
        for (;; q += 4) {
            if (!is<Class>(q[0])) break;
            if (!is<Class>(q[1])) {
                q += 1;
                break;
            }
            if (!is<Class>(q[2])) {
                q += 2;
                break;
            }
            if (!is<Class>(q[3])) {
                q += 3;
                break;
            }
        }
        p = q;
    }

    [[noreturn]] static void end_of_data(char* p) { throw parse_error("unexpected end of data", p); }

    // After a '<' inside `parent`: reads one markup construct and appends its
    // node, if any. Returns the element whose content comes next: a new
    // element whose start tag ended in '>', else `parent`.
    node read_markup(char*& p, node parent) {
        if (*p == '?') {
            ++p;
            skip_past(p, '?', '>');
            return parent;
        }
        if (*p == '!') {
            if (p[1] == '-' && p[2] == '-') {
                p += 3;
                char* value = p;
                skip_to_comment_end(p);
                if constexpr (keep_comments) {
                    sink_.comment(parent, value, static_cast<std::size_t>(p - value));
                    *p = 0;
                }
                p += 3;
                return parent;
            }
            if (std::strncmp(p + 1, "[CDATA[", 7) == 0) {
                p += 8;
                char* value = p;
                while (!(p[0] == ']' && p[1] == ']' && p[2] == '>')) {
                    if (*p == 0) end_of_data(p);
                    ++p;
                }
                sink_.cdata(parent, value, static_cast<std::size_t>(p - value));
                *p = 0;
                p += 3;
                return parent;
            }
            if (std::strncmp(p + 1, "DOCTYPE", 7) == 0 && is<cc_whitespace>(p[8])) {
                p += 9;
                skip_doctype(p);
                return parent;
            }
            ++p;
            while (*p != '>') {
                if (*p == 0) end_of_data(p);
                ++p;
            }
            ++p;
            return parent;
        }
        return read_element(p, parent);
    }

    // Moves past the next occurrence of the two bytes `a` `b`.
    static void skip_past(char*& p, char a, char b) {
        while (!(p[0] == a && p[1] == b)) {
            if (*p == 0) end_of_data(p);
            ++p;
        }
        p += 2;
    }

    // Stops at the first "-->".
    static void skip_to_comment_end(char*& p) {
        while (!(p[0] == '-' && p[1] == '-' && p[2] == '>')) {
            if (*p == 0) end_of_data(p);
            ++p;
        }
    }

    // Past the '>' that ends a DOCTYPE; '>' inside a bracketed section does not end it.
    static void skip_doctype(char*& p) {
        while (*p != '>') {
            if (*p == 0) end_of_data(p);
            if (*p == '[') {
                ++p;
                unsigned long depth = 1;
                while (depth > 0) {
                    if (*p == 0) end_of_data(p);
                    if (*p == '[') ++depth;
                    if (*p == ']') --depth;
                    ++p;
                }
            } else {
                ++p;
            }
        }
        ++p;
    }

    node read_element(char*& p, node parent) {
        char* name = p;
        skip<cc_element_name>(p);
        if (p == name) throw parse_error("expected element name", p);
        char* name_end = p;
        node element = sink_.element(parent, name, static_cast<std::size_t>(name_end - name));

        skip<cc_whitespace>(p);
        read_attributes(p, element);
        node next = parent;
        if (*p == '>') {
            ++p;
            sink_.open(element);
            next = element;
        } else if (*p == '/') {
            ++p;
            if (*p != '>') throw parse_error("expected >", p);
            ++p;
        } else {
            throw parse_error("expected >", p);
        }
        *name_end = 0;
        return next;
    }

    // An attribute joins its element once its value is read; a document that
    // fails inside an attribute is abandoned anyway.
    void read_attributes(char*& p, node element) {
        while (is<cc_attribute_name>(*p)) {
            char* name = p++;
            skip<cc_attribute_name>(p);
            char* name_end = p;

            skip<cc_whitespace>(p);
            if (*p != '=') throw parse_error("expected =", p);
            ++p;
            *name_end = 0;

            skip<cc_whitespace>(p);
            char const quote = *p;
            if (quote != '\'' && quote != '"') throw parse_error("expected ' or \"", p);
            ++p;
            char* value = p;
            char* value_end = quote == '\''
                                  ? expand_references<cc_single_quoted_plain, false>(p)
                                  : expand_references<cc_double_quoted_plain, false>(p);
            if (*p != quote) throw parse_error("expected ' or \"", p);
            ++p;
            *value_end = 0;

            sink_.attribute(element, name, static_cast<std::size_t>(name_end - name), value,
                            static_cast<std::size_t>(value_end - value));
            skip<cc_whitespace>(p);
        }
    }

    // Reads the content of `element` up to its closing tag or its next child
    // element; returns the element whose content comes next (the child, or
    // the parent when the closing tag was read).
    node read_content(char*& p, node element) {
        for (;;) {
            char* text_start = p;
            if constexpr (trim) {
                skip<cc_whitespace>(p);
                text_start = p;
            }
            char next = *p;
            if (next != '<') {
                if (next == 0) end_of_data(p);
                char* text_end = collapse ? expand_references<cc_text_plain_no_space, true>(p)
                                          : expand_references<cc_text_plain, false>(p);
                if constexpr (trim) {
                    if (text_end != text_start && text_end[-1] == ' ') --text_end;
                }
                sink_.text(element, text_start, static_cast<std::size_t>(text_end - text_start));
                // The terminator may land on the byte that ended the text.
                next = *p;
                *text_end = 0;
                if (next == 0) end_of_data(p);
            }
            // At '<' (possibly overwritten by a terminator).
            if (p[1] == '/') {
                p += 2;
                skip<cc_element_name>(p);
                skip<cc_whitespace>(p);
                if (*p != '>') throw parse_error("expected >", p);
                ++p;
                return sink_.close(element);
            }
            ++p;
            node next_element = read_markup(p, element);
            if (next_element != element) return next_element;
        }
    }

    // Moves `src` over the bytes that need no rewriting: `Plain` bytes and,
    // when collapsing, single spaces.
    template <std::uint16_t Plain, bool Collapse>
    static void skip_plain(char*& src) noexcept {
        for (;;) {
            skip<Plain>(src);
            if (!Collapse || src[0] != ' ' || is<cc_whitespace>(src[1])) return;
            ++src;
        }
    }

    // Copies the bytes that need no rewriting from `src` down to `dest`.
    template <std::uint16_t Plain, bool Collapse>
    static void copy_plain(char*& src, char*& dest) noexcept {
        char* s = src;
        char* d = dest;
        for (;;) {
            while (is<Plain>(*s)) *d++ = *s++;
            if (!Collapse || s[0] != ' ' || is<cc_whitespace>(s[1])) break;
            *d++ = *s++;
        }
        src = s;
        dest = d;
    }

    // Expands references in place from `p` up to the stopping byte (the
    // value's quote, or '<' for text, or NUL); returns the end of the value
    // and leaves `p` at the stopping byte. `Plain` is the value's class
    // without the bytes that may need rewriting ('&', and whitespace when
    // collapsing): nothing is written until the first byte that does.
    template <std::uint16_t Plain, bool Collapse>
    static char* expand_references(char*& p) {
        char* src = p;
        skip_plain<Plain, Collapse>(src);
        char* dest = src;
        while (*src == '&' || (Collapse && is<cc_whitespace>(*src))) {
            if (*src == '&') {
                expand_reference(src, dest);
            } else {
                *dest++ = ' ';
                ++src;
                skip<cc_whitespace>(src);
            }
            if (src == dest) {
                skip_plain<Plain, Collapse>(src);
                dest = src;
            } else {
                copy_plain<Plain, Collapse>(src, dest);
            }
        }
        p = src;
        return dest;
    }

    // At '&': writes what the reference stands for, or the '&' itself when it
    // is none of the known forms.
    static void expand_reference(char*& src, char*& dest) {
        char const* s = src + 1;
        char replacement = 0;
        std::size_t length = 0;
        switch (*s) {
        case 'a':
            if (s[1] == 'm' && s[2] == 'p' && s[3] == ';') replacement = '&', length = 5;
            else if (s[1] == 'p' && s[2] == 'o' && s[3] == 's' && s[4] == ';') replacement = '\'', length = 6;
            break;
        case 'q':
            if (s[1] == 'u' && s[2] == 'o' && s[3] == 't' && s[4] == ';') replacement = '"', length = 6;
            break;
        case 'g':
            if (s[1] == 't' && s[2] == ';') replacement = '>', length = 4;
            break;
        case 'l':
            if (s[1] == 't' && s[2] == ';') replacement = '<', length = 4;
            break;
        case '#':
            expand_numeric_reference(src, dest);
            return;
        default:
            break;
        }
        if (length) {
            *dest++ = replacement;
            src += length;
        } else {
            *dest++ = *src++;
        }
    }

    // At "&#": decimal, or hexadecimal after a lower-case 'x'. The value
    // saturates above the largest code point, so any number of digits is
    // read without overflow.
    static void expand_numeric_reference(char*& src, char*& dest) {
        constexpr unsigned long limit = 0x110000;
        char* reference = src;
        char* s = src + 2;
        unsigned long code = 0;
        if (*s == 'x') {
            ++s;
            for (unsigned d; (d = digit_value(*s)) < 16; ++s) code = std::min(limit, code * 16 + d);
        } else {
            for (unsigned d; (d = digit_value(*s)) < 10; ++s) code = std::min(limit, code * 10 + d);
        }
        if (code >= limit) throw parse_error("invalid numeric character entity", reference);
        append_utf8(dest, static_cast<std::uint32_t>(code));
        if (*s != ';') throw parse_error("expected ;", s);
        src = s + 1;
    }

    // Never longer than the reference it replaces.
    static void append_utf8(char*& dest, std::uint32_t c) noexcept {
        if (c < 0x80) {
            *dest++ = static_cast<char>(c);
        } else if (c < 0x800) {
            *dest++ = static_cast<char>(0xC0 | (c >> 6));
            *dest++ = static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            *dest++ = static_cast<char>(0xE0 | (c >> 12));
            *dest++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            *dest++ = static_cast<char>(0x80 | (c & 0x3F));
        } else {
            *dest++ = static_cast<char>(0xF0 | (c >> 18));
            *dest++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            *dest++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            *dest++ = static_cast<char>(0x80 | (c & 0x3F));
        }
    }

    Sink& sink_;
};

template <unsigned Flags>
void dom_document::parse(char* text) {
    dom_sink sink(*this);
    dom_parser<Flags>(sink).run(text);
}

}  // namespace quelm::property_tree::detail::xml_dom
