#pragma once

// read_xml_internal: the XML reader over the in-place DOM parser.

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
class input_buffer {
public:
    explicit input_buffer(std::istream& stream) {
        if (std::streambuf* source = stream.rdbuf()) {
            constexpr std::size_t chunk = 1 << 16;
            std::size_t size = 0;
            for (;;) {
                bytes_.resize(size + chunk);
                std::streamsize const got = source->sgetn(bytes_.data() + size, chunk);
                if (got <= 0) break;
                size += static_cast<std::size_t>(got);
            }
            bytes_.resize(size);
        }
        bytes_.push_back('\0');
        newlines_.assign(bytes_.size() / 64 + 1, 0);
        char const* const begin = bytes_.data();
        char const* const end = begin + bytes_.size() - 1;
        for (char const* p = begin; (p = static_cast<char const*>(std::memchr(p, '\n', end - p))); ++p) {
            std::size_t const offset = static_cast<std::size_t>(p - begin);
            newlines_[offset / 64] |= std::uint64_t{1} << (offset % 64);
        }
    }

    char* text() noexcept { return bytes_.data(); }

    // 1 + the newlines of the input before `where`.
    unsigned long line_of(char const* where) const noexcept {
        std::size_t const offset = static_cast<std::size_t>(where - bytes_.data());
        unsigned long line = 1;
        for (std::size_t word = 0; word < offset / 64; ++word)
            line += static_cast<unsigned long>(__builtin_popcountll(newlines_[word]));
        if (offset % 64)
            line += static_cast<unsigned long>(
                __builtin_popcountll(newlines_[offset / 64] & ((std::uint64_t{1} << (offset % 64)) - 1)));
        return line;
    }

private:
    std::vector<char> bytes_;
    std::vector<std::uint64_t> newlines_;
};

// Converts the DOM below `document` into children and data of `root`,
// walking the DOM through its links and keeping the open tree nodes on a
// list, so that depth costs no stack. The new entries come from one arena.
template <class Ptree>
void convert_dom(property_tree::detail::xml_dom::dom_node const& document, Ptree& root, int flags) {
    using namespace property_tree::detail::xml_dom;
    using string = typename Ptree::key_type;
    property_tree::detail::ptree_builder<Ptree> build;
    auto append = [&build](Ptree& parent, string const& key) -> Ptree& {
        return build.append(parent, key.data(), key.size());
    };
    std::vector<Ptree*> open{&root};
    dom_node const* node = document.first_child();
    while (node) {
        Ptree& parent = *open.back();
        bool descended = false;
        switch (node->kind()) {
        case dom_node_kind::element: {
            Ptree& child = build.append(parent, node->name(), node->name_size());
            if (dom_attribute const* attribute = node->first_attribute()) {
                Ptree& attributes = append(child, xmlattr<string>());
                for (; attribute; attribute = attribute->next_attribute())
                    build.append(attributes, attribute->name(), attribute->name_size())
                        .data()
                        .assign(attribute->value(), attribute->value_size());
            }
            if (node->first_child()) {
                open.push_back(&child);
                node = node->first_child();
                descended = true;
            }
            break;
        }
        case dom_node_kind::text:
        case dom_node_kind::cdata:
            if (flags & keep_text_pieces)
                append(parent, xmltext<string>())
                    .data()
                    .assign(node->value(), ::strnlen(node->value(), node->value_size()));
            else
                parent.data().append(node->value(), node->value_size());
            break;
        case dom_node_kind::comment:
            if (!(flags & skip_comments))
                append(parent, xmlcomment<string>()).data().assign(node->value(), node->value_size());
            break;
        default:
            break;
        }
        if (descended) continue;
        // Next sibling, or the next sibling of the nearest ancestor that has one.
        while (!node->next_sibling()) {
            node = node->parent();
            if (node == &document) return;
            open.pop_back();
        }
        node = node->next_sibling();
    }
}

template <unsigned ParseFlags, class Ptree>
void parse_into(char* text, Ptree& tree, int flags) {
    auto document = std::make_unique<property_tree::detail::xml_dom::dom_document>();
    document->template parse<ParseFlags>(text);
    convert_dom(*document, tree, flags);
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
