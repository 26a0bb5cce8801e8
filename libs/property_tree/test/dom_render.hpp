#pragma once

// Renders a parsed DOM on one line, so that one table row states a whole
// outcome: elements as name[attr='value' ...]{children}, text as "...",
// CDATA as C"...", comments as #"..."; bytes outside printable ASCII as \xNN.

#include <cstdio>
#include <string>
#include <vector>

#include <quelm/property_tree/detail/xml_dom.hpp>

namespace dom_test {

namespace xd = quelm::property_tree::detail::xml_dom;

inline std::string quoted(char const* text, std::size_t size) {
    std::string out = "\"";
    for (std::size_t i = 0; i < size; ++i) {
        unsigned char const c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c >= 0x7F || c == '"' || c == '\\') {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

inline std::string render(xd::dom_node const& node) {
    switch (node.kind()) {
    case xd::dom_node_kind::text:
        return quoted(node.value(), node.value_size());
    case xd::dom_node_kind::cdata:
        return "C" + quoted(node.value(), node.value_size());
    case xd::dom_node_kind::comment:
        return "#" + quoted(node.value(), node.value_size());
    default:
        break;
    }
    std::string out(node.name(), node.name_size());
    if (node.first_attribute()) {
        out += "[";
        for (auto* a = node.first_attribute(); a; a = a->next_attribute()) {
            if (a != node.first_attribute()) out += " ";
            out += std::string(a->name(), a->name_size()) + "=" + quoted(a->value(), a->value_size());
        }
        out += "]";
    }
    if (node.first_child()) {
        out += "{";
        for (auto* c = node.first_child(); c; c = c->next_sibling()) {
            if (c != node.first_child()) out += " ";
            out += render(*c);
        }
        out += "}";
    }
    return out;
}

inline std::string render_top(xd::dom_document const& document) {
    std::string out;
    for (auto* c = document.first_child(); c; c = c->next_sibling()) {
        if (!out.empty()) out += " ";
        out += render(*c);
    }
    return out;
}

// Parses a copy of `text` with Flags; the rendered DOM, or
// "error: <message> @<offset>".
template <unsigned Flags>
std::string parse_with(std::string const& text) {
    std::vector<char> buffer(text.begin(), text.end());
    buffer.push_back('\0');
    xd::dom_document document;
    try {
        document.parse<Flags>(buffer.data());
    } catch (xd::parse_error const& e) {
        return std::string("error: ") + e.what() + " @" + std::to_string(e.where() - buffer.data());
    }
    return render_top(document);
}

}  // namespace dom_test
