#pragma once

// read_xml_internal: the XML reader, building its tree from the in-place parser as it reads.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <istream>
#include <memory>
#include <string>
#include <vector>

#include <quelm/exception/wrapexcept.hpp>
#include <quelm/property_tree/detail/xml_dom.hpp>
#include <quelm/property_tree/detail/xml_parser_error.hpp>
#include <quelm/property_tree/detail/xml_parser_flags.hpp>
#include <quelm/property_tree/ptree.hpp>

namespace quelm::property_tree::xml_parser {

// The names of the special children, built once.
template <class String>
String const& xmlattr() {
    static String const name("<xmlattr>");
    return name;
}
template <class String>
String const& xmltext() {
    static String const name("<xmltext>");
    return name;
}
template <class String>
String const& xmlcomment() {
    static String const name("<xmlcomment>");
    return name;
}

namespace detail {

inline source_location const& read_error_location() noexcept {
    static constexpr source_location location(
        "libs/property_tree/include/quelm/property_tree/detail/xml_parser_read_dom", "read_xml_internal", 100);
    return location;
}

inline source_location const& parse_error_location() noexcept {
    static constexpr source_location location(
        "libs/property_tree/include/quelm/property_tree/detail/xml_parser_read_dom", "read_xml_internal", 137);
    return location;
}

// The input as read, with a NUL after it, and where its newlines were: the
// parser rewrites the buffer, but error lines count the input's newlines.
// The buffer starts at the size the stream says it has left, when it says
// (a string or a regular file does; a claim is trusted up to claim_limit),
// and doubles when the input goes on past it.
class input_buffer {
public:
    explicit input_buffer(std::istream& stream) {
        std::size_t size = 0;
        std::size_t capacity = 4096;
        if (std::streambuf* source = stream.rdbuf()) {
            std::streamsize const available = source->in_avail();
            if (available > 0)
                capacity = std::max(capacity, std::min(claim_limit, static_cast<std::size_t>(available)) + 1);
            bytes_.reset(new char[capacity]);
            for (;;) {
                if (size + 1 == capacity) {
                    if (std::char_traits<char>::eq_int_type(source->sgetc(), std::char_traits<char>::eof()))
                        break;
                    grow(capacity, size);
                }
                std::streamsize const got =
                    source->sgetn(bytes_.get() + size, static_cast<std::streamsize>(capacity - 1 - size));
                if (got <= 0) break;
                size += static_cast<std::size_t>(got);
            }
        } else {
            bytes_.reset(new char[capacity]);
        }
        bytes_[size] = '\0';
        newlines_.assign(size / 64 + 1, 0);
        char const* const begin = bytes_.get();
        char const* const end = begin + size;
        for (char const* p = begin; (p = static_cast<char const*>(std::memchr(p, '\n', end - p))); ++p) {
            std::size_t const offset = static_cast<std::size_t>(p - begin);
            newlines_[offset / 64] |= std::uint64_t{1} << (offset % 64);
        }
    }

    char* text() noexcept { return bytes_.get(); }

    // 1 + the newlines of the input before `where`.
    unsigned long line_of(char const* where) const noexcept {
        std::size_t const offset = static_cast<std::size_t>(where - bytes_.get());
        unsigned long line = 1;
        for (std::size_t word = 0; word < offset / 64; ++word)
            line += static_cast<unsigned long>(__builtin_popcountll(newlines_[word]));
        if (offset % 64)
            line += static_cast<unsigned long>(
                __builtin_popcountll(newlines_[offset / 64] & ((std::uint64_t{1} << (offset % 64)) - 1)));
        return line;
    }

private:
    static constexpr std::size_t claim_limit = std::size_t{1} << 30;

    void grow(std::size_t& capacity, std::size_t size) {
        if (capacity > std::size_t{1} << 62) throw std::bad_alloc();
        std::unique_ptr<char[]> larger(new char[capacity * 2]);
        std::memcpy(larger.get(), bytes_.get(), size);
        bytes_ = std::move(larger);
        capacity *= 2;
    }

    std::unique_ptr<char[]> bytes_;
    std::vector<std::uint64_t> newlines_;
};

// Builds the tree straight from the parser's calls: elements become children
// named after them, attributes children of an "<xmlattr>" child made at the
// element's first attribute, text and CDATA the element's data (or
// "<xmltext>" children, up to a piece's first zero byte, with
// keep_text_pieces), kept comments "<xmlcomment>" children. The open elements
// are kept on a list, so depth costs no stack; the entries come from one arena.
template <class Ptree>
class ptree_sink {
    using string = typename Ptree::key_type;

public:
    using node = Ptree*;

    ptree_sink(Ptree& root, int flags) : open_{&root}, text_pieces_((flags & keep_text_pieces) != 0) {}

    node root() const noexcept { return open_.front(); }

    node element(node parent, char* name, std::size_t size) {
        attributes_ = nullptr;
        return &build_.append(*parent, name, size);
    }

    void open(node element) { open_.push_back(element); }

    node close(node) noexcept {
        open_.pop_back();
        return open_.back();
    }

    // Attributes come right after their element's element() call.
    void attribute(node element, char* name, std::size_t name_size, char* value, std::size_t value_size) {
        if (!attributes_) attributes_ = &special(*element, xmlattr<string>());
        build_.append(*attributes_, name, name_size).data().assign(value, value_size);
    }

    void text(node parent, char* value, std::size_t size) {
        if (text_pieces_)
            special(*parent, xmltext<string>()).data().assign(value, ::strnlen(value, size));
        else
            parent->data().append(value, size);
    }

    void cdata(node parent, char* value, std::size_t size) { text(parent, value, size); }

    void comment(node parent, char* value, std::size_t size) {
        special(*parent, xmlcomment<string>()).data().assign(value, size);
    }

private:
    Ptree& special(Ptree& parent, string const& key) { return build_.append(parent, key.data(), key.size()); }

    property_tree::detail::ptree_builder<Ptree> build_;
    std::vector<Ptree*> open_;
    Ptree* attributes_ = nullptr;
    bool text_pieces_;
};

template <unsigned ParseFlags, class Ptree>
void parse_into(char* text, Ptree& tree, int flags) {
    ptree_sink<Ptree> sink(tree, flags);
    property_tree::detail::xml_dom::dom_parser<ParseFlags, ptree_sink<Ptree>>(sink).run(text);
}

}  // namespace detail

// Replaces `tree`'s content with the document read from `stream` (see
// xml_parser.hpp). `filename` is used only in error texts. Clears the
// stream's skipws flag.
template <class Ptree>
void read_xml_internal(std::istream& stream, Ptree& tree, int flags, std::string const& filename) {
    using property_tree::detail::xml_dom::parse_flags;
    stream.unsetf(std::ios::skipws);
    detail::input_buffer input(stream);
    if (!stream.good()) throw_wrapped(xml_parser_error("read error", filename, 0), detail::read_error_location());

    Ptree local;
    try {
        constexpr unsigned trimmed = parse_flags::trim_text | parse_flags::collapse_whitespace;
        bool const skip = (flags & skip_comments) != 0;
        if (flags & trim_whitespace) {
            if (skip)
                detail::parse_into<trimmed>(input.text(), local, flags);
            else
                detail::parse_into<parse_flags::keep_comments | trimmed>(input.text(), local, flags);
        } else {
            if (skip)
                detail::parse_into<parse_flags::none>(input.text(), local, flags);
            else
                detail::parse_into<parse_flags::keep_comments>(input.text(), local, flags);
        }
    } catch (property_tree::detail::xml_dom::parse_error const& error) {
        throw_wrapped(xml_parser_error(error.what(), filename, input.line_of(error.where())),
                      detail::parse_error_location());
    }
    tree.swap(local);
}

}  // namespace quelm::property_tree::xml_parser
