// The in-place DOM parser and the XML reader on hostile bytes. The first
// byte picks the option set (and keep_text_pieces for the reader); the rest
// is the document, parsed in place in a buffer of exactly its size plus the
// NUL. The reader, which builds its tree as it parses, must give the tree
// that the DOM of the same document converts to. Only parse errors may come out,
// with a position inside the buffer (a line of at least 1 from the reader);
// every name and value must lie inside the buffer, NUL-terminated. Where
// libxml2 accepts the document (and it holds no DOCTYPE, no carriage return
// and no namespace error, which the two treat differently by design), the
// element structure, attributes, text and comments must agree with libxml2's.

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <quelm/property_tree/ptree.hpp>
#include <quelm/property_tree/xml_parser.hpp>

namespace {

namespace pt = quelm::property_tree;
namespace xd = pt::detail::xml_dom;

// Runs one document down two paths and aborts when they disagree. parse_dom() parses it in place,
// checks the strings of the nodes against the buffer and, for untrimmed option sets, compares the
// result with libxml2's. The stream reader then reads the same text, and its tree is held against
// the one tree_of() builds from the DOM. The DOM's strings point into the buffer parse_dom()
// fills, so that buffer must live until the last comparison. Trees are walked with explicit work
// lists, so deep nesting does not use up the stack here.
[[noreturn]] void fail(char const* what) {
    std::fprintf(stderr, "xml_dom fuzz: %s\n", what);
    std::abort();
}

void check_in_buffer(char const* text, std::size_t size, char const* begin, char const* end) {
    // An empty string may live anywhere, for instance in a shared constant for a missing name, as
    // long as it is terminated.
    if (size == 0 && text[0] == 0) return;
    // end is one past the final NUL, and text + size has to be a readable byte for the next check.
    // With a 10-byte document, a value of 3 at offset 7 ends on that NUL and passes; a value of 4
    // there fails.
    if (text < begin || text + size >= end) fail("name or value outside the buffer");
    if (text[size] != 0) fail("name or value not terminated");
}

// Covers the root itself, the attributes of each node and the link from each child back to its
// parent.
void check_nodes(xd::dom_node const& root, char const* begin, char const* end) {
    std::vector<xd::dom_node const*> work{&root};
    while (!work.empty()) {
        xd::dom_node const* node = work.back();
        work.pop_back();
        check_in_buffer(node->name(), node->name_size(), begin, end);
        check_in_buffer(node->value(), node->value_size(), begin, end);
        for (auto* a = node->first_attribute(); a; a = a->next_attribute()) {
            check_in_buffer(a->name(), a->name_size(), begin, end);
            check_in_buffer(a->value(), a->value_size(), begin, end);
        }
        for (auto* c = node->first_child(); c; c = c->next_sibling()) {
            if (c->parent() != node) fail("parent link");
            work.push_back(c);
        }
    }
}

// One element as both parsers see it.
struct element_view {
    std::string name;
    // Kept in document order, and compared in that order too.
    std::vector<std::pair<std::string, std::string>> attributes;
    // Direct text and CDATA run together, so it does not matter where a parser splits them:
    // "x<b/>y" gives "xy". The text inside b belongs to b's own view.
    std::string text;
    std::vector<std::string> comments;
};

// libxml2 turns a literal tab or newline in an attribute into a space but keeps one written as a
// character reference. Mapping both sides to spaces removes that difference from the comparison.
std::string attribute_form(std::string value) {
    for (char& c : value)
        if (c == '\t' || c == '\n') c = ' ';
    return value;
}

// libxml2 keeps these declarations apart from an element's attributes, so the DOM's view has to
// drop them. The bare "xmlns" needs its own test, being shorter than the 6 characters compared.
bool is_namespace_declaration(std::string const& name) {
    return name == "xmlns" || name.compare(0, 6, "xmlns:") == 0;
}

element_view view_of(xd::dom_node const& element) {
    element_view view{std::string(element.name(), element.name_size()), {}, {}, {}};
    for (auto* a = element.first_attribute(); a; a = a->next_attribute()) {
        std::string name(a->name(), a->name_size());
        if (!is_namespace_declaration(name))
            view.attributes.emplace_back(name, attribute_form(std::string(a->value(), a->value_size())));
    }
    for (auto* c = element.first_child(); c; c = c->next_sibling()) {
        if (c->kind() == xd::dom_node_kind::text || c->kind() == xd::dom_node_kind::cdata)
            view.text.append(c->value(), c->value_size());
        if (c->kind() == xd::dom_node_kind::comment) view.comments.emplace_back(c->value(), c->value_size());
    }
    return view;
}

// libxml2 splits "p:a" into prefix and local name, while the DOM keeps it whole, so the two are
// joined again. An element in a default namespace has no prefix and keeps its bare name.
std::string qualified_name(xmlNode const* node) {
    std::string name = reinterpret_cast<char const*>(node->name);
    if (node->ns && node->ns->prefix) name = reinterpret_cast<char const*>(node->ns->prefix) + (":" + name);
    return name;
}

element_view view_of(xmlNode const* element) {
    element_view view{qualified_name(element), {}, {}, {}};
    for (xmlAttr const* a = element->properties; a; a = a->next) {
        std::string name = reinterpret_cast<char const*>(a->name);
        if (a->ns && a->ns->prefix) name = reinterpret_cast<char const*>(a->ns->prefix) + (":" + name);
        // The call returns a newly allocated string that must be freed, or null for an empty
        // value, which is taken as "".
        xmlChar* value = xmlNodeListGetString(element->doc, a->children, 1);
        view.attributes.emplace_back(name, attribute_form(value ? reinterpret_cast<char const*>(value) : ""));
        xmlFree(value);
    }
    for (xmlNode const* c = element->children; c; c = c->next) {
        if ((c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE) && c->content)
            view.text += reinterpret_cast<char const*>(c->content);
        if (c->type == XML_COMMENT_NODE && c->content) view.comments.emplace_back(reinterpret_cast<char const*>(c->content));
    }
    return view;
}

// libxml2 keeps comments regardless, so they are compared only if our parser was told to keep them
// as well.
bool same(element_view const& ours, element_view const& theirs, bool comments) {
    return ours.name == theirs.name && ours.attributes == theirs.attributes && ours.text == theirs.text &&
           (!comments || ours.comments == theirs.comments);
}

void compare_elements(xd::dom_node const* ours, xmlNode const* theirs, bool comments) {
    // Starts at the node it is given, so the loop below has to pass the next sibling to move on.
    auto next_element = [](xd::dom_node const* n) {
        while (n && n->kind() != xd::dom_node_kind::element) n = n->next_sibling();
        return n;
    };
    auto next_their_element = [](xmlNode const* n) {
        while (n && n->type != XML_ELEMENT_NODE) n = n->next;
        return n;
    };
    std::vector<std::pair<xd::dom_node const*, xmlNode const*>> work{{ours, theirs}};
    while (!work.empty()) {
        auto [a, b] = work.back();
        work.pop_back();
        if (!same(view_of(*a), view_of(b), comments)) fail("differs from libxml2");
        xd::dom_node const* ca = next_element(a->first_child());
        xmlNode const* cb = next_their_element(b->children);
        for (; ca && cb; ca = next_element(ca->next_sibling()), cb = next_their_element(cb->next))
            work.emplace_back(ca, cb);
        // The loop stops when either side runs out; anything left over means that the numbers of
        // child elements differ.
        if (ca || cb) fail("child elements differ from libxml2");
    }
}

void silent(void*, char const*, ...) {}

void compare_with_libxml2(std::string const& text, xd::dom_document const& document, bool comments) {
    // This looks at raw bytes, so a document with "<!DOCTYPE" merely inside a comment is left out
    // as well.
    if (text.find("<!DOCTYPE") != std::string::npos || text.find('\r') != std::string::npos) return;
    // Initialising a static sets the handler once per process, on the first document that gets
    // this far.
    static bool const quiet = (xmlSetGenericErrorFunc(nullptr, silent), true);
    (void)quiet;
    std::unique_ptr<xmlParserCtxt, void (*)(xmlParserCtxtPtr)> context(xmlNewParserCtxt(), xmlFreeParserCtxt);
    xmlDocPtr doc = xmlCtxtReadMemory(context.get(), text.data(), static_cast<int>(text.size()), nullptr, "UTF-8",
                                      XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    // Our parser has already accepted the document by now, so only documents that both accept are
    // compared; a refusal by libxml2 is not reported.
    if (!doc) return;
    // A document that breaks the namespace rules keeps its bad declarations
    // as attributes there; ours never treats them apart.
    if (!context->nsWellFormed) {
        xmlFreeDoc(doc);
        return;
    }
    xmlNode const* root = xmlDocGetRootElement(doc);
    xd::dom_node const* ours = document.first_child();
    while (ours && ours->kind() != xd::dom_node_kind::element) ours = ours->next_sibling();
    if (!root || !ours) fail("root element differs from libxml2");
    compare_elements(ours, root, comments);
    xmlFreeDoc(doc);
}

// The reader's tree as the DOM says it should be: elements as children named
// after them, attributes under "<xmlattr>", text and CDATA as data (or
// "<xmltext>" children up to a zero byte), comments as "<xmlcomment>".
pt::ptree tree_of(xd::dom_document const& document, int flags) {
    pt::ptree root;
    std::vector<std::pair<xd::dom_node const*, pt::ptree*>> work;
    // Children are pushed in reverse so that they pop in document order: a, b, c go in as c, b, a.
    // That order matters because text and children are appended as they are popped.
    auto push_children = [&](xd::dom_node const& node, pt::ptree& tree) {
        std::vector<xd::dom_node const*> children;
        for (auto* c = node.first_child(); c; c = c->next_sibling()) children.push_back(c);
        for (auto c = children.rbegin(); c != children.rend(); ++c) work.emplace_back(*c, &tree);
    };
    push_children(document, root);
    while (!work.empty()) {
        auto [node, parent] = work.back();
        work.pop_back();
        switch (node->kind()) {
        case xd::dom_node_kind::element: {
            // The address of child goes into the work list, but its whole subtree is popped before
            // the next sibling is appended to parent. It is therefore not used after an append
            // that might move it.
            pt::ptree& child = parent->append_child(std::string(node->name(), node->name_size()), pt::ptree()).second;
            if (node->first_attribute()) {
                pt::ptree& attributes = child.append_child("<xmlattr>", pt::ptree()).second;
                for (auto* a = node->first_attribute(); a; a = a->next_attribute())
                    attributes.append_child(std::string(a->name(), a->name_size()),
                                            pt::ptree(std::string(a->value(), a->value_size())));
            }
            push_children(*node, child);
            break;
        }
        case xd::dom_node_kind::text:
        case xd::dom_node_kind::cdata:
            // With the flag each piece stays a child in its place among the elements; without it
            // the pieces of an element join in its data.
            if (flags & pt::xml_parser::keep_text_pieces)
                parent->append_child("<xmltext>", pt::ptree(std::string(node->value(), ::strnlen(node->value(), node->value_size()))));
            else
                parent->data().append(node->value(), node->value_size());
            break;
        case xd::dom_node_kind::comment:
            if (!(flags & pt::xml_parser::skip_comments))
                parent->append_child("<xmlcomment>", pt::ptree(std::string(node->value(), node->value_size())));
            break;
        default:
            break;
        }
    }
    return root;
}

void compare_trees(pt::ptree const& ours, pt::ptree const& want) {
    std::vector<std::pair<pt::ptree const*, pt::ptree const*>> work{{&ours, &want}};
    while (!work.empty()) {
        auto [a, b] = work.back();
        work.pop_back();
        // Equal sizes are checked first because the loop below tests only a's end.
        if (a->data() != b->data() || a->size() != b->size()) fail("the reader's tree differs from the DOM's");
        for (auto i = a->begin(), j = b->begin(); i != a->end(); ++i, ++j) {
            if (i->first != j->first) fail("the reader's keys differ from the DOM's");
            // Lookup is tested apart from iteration, as it could go wrong on its own. For a
            // repeated key both trees must find an entry with the same data.
            if (a->find(i->first) == a->end() || a->find(i->first)->second.data() != b->find(i->first)->second.data())
                fail("a lookup in the reader's tree differs from the DOM's");
            work.emplace_back(&i->second, &j->second);
        }
    }
}

// Returns null if the document was refused. The buffer is handed back to the caller because the
// returned document points into it. Exceptions other than parse_error are let through and end the
// run.
template <unsigned Flags>
std::unique_ptr<xd::dom_document> parse_dom(std::string const& text, std::unique_ptr<char[]>& buffer) {
    // Exactly the document and its NUL, so that any read past them is caught.
    buffer.reset(new char[text.size() + 1]);
    std::memcpy(buffer.get(), text.data(), text.size());
    buffer[text.size()] = 0;
    char const* const begin = buffer.get();
    char const* const end = begin + text.size() + 1;
    auto document = std::make_unique<xd::dom_document>();
    try {
        document->parse<Flags>(buffer.get());
    } catch (xd::parse_error const& e) {
        // The final NUL is a valid position, as an error may be found at the end of the input.
        if (e.where() < begin || e.where() >= end) fail("error position outside the buffer");
        return nullptr;
    }
    check_nodes(*document, begin, end);
    // libxml2 is not asked to trim or collapse whitespace, so trimmed text would differ without
    // being wrong.
    if constexpr (!(Flags & xd::parse_flags::trim_text))
        compare_with_libxml2(text, *document, (Flags & xd::parse_flags::keep_comments) != 0);
    return document;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    if (size < 1 || size > 65536) return 0;
    // The low two bits choose the option set and the third adds keep_text_pieces: a first byte of
    // 5 means set 1, comments kept, with separate text pieces.
    unsigned const set = data[0] & 3;
    // A copy apart from the parse buffer, since in-place parsing overwrites that one and the
    // reader and libxml2 need the original bytes.
    std::string const text(reinterpret_cast<char const*>(data + 1), size - 1);
    constexpr unsigned trimmed = xd::parse_flags::trim_text | xd::parse_flags::collapse_whitespace;
    // Declared before the document so that it is destroyed after it.
    std::unique_ptr<char[]> buffer;
    std::unique_ptr<xd::dom_document> document;
    int flags = 0;
    // Each case must give both parsers the same meaning. The comment flags are opposites, so
    // leaving out keep_comments pairs with skip_comments, and trim_whitespace stands for trimming
    // and collapsing together.
    switch (set) {
    case 0: document = parse_dom<xd::parse_flags::none>(text, buffer); flags = pt::xml_parser::skip_comments; break;
    case 1: document = parse_dom<xd::parse_flags::keep_comments>(text, buffer); flags = 0; break;
    case 2: document = parse_dom<trimmed>(text, buffer); flags = pt::xml_parser::skip_comments | pt::xml_parser::trim_whitespace; break;
    default: document = parse_dom<xd::parse_flags::keep_comments | trimmed>(text, buffer); flags = pt::xml_parser::trim_whitespace; break;
    }
    if (data[0] & 4) flags |= pt::xml_parser::keep_text_pieces;
    bool const parsed = document != nullptr;

    std::istringstream in(text);
    pt::ptree tree;
    try {
        pt::xml_parser::read_xml_internal(in, tree, flags, "");
        // fail() aborts and does not throw, so the handler below cannot swallow it.
        if (!parsed) fail("the reader accepted what the parser refused");
        compare_trees(tree, tree_of(*document, flags));
        // The copy is destroyed before the original, which exercises copying and freeing a tree of
        // arbitrary shape.
        pt::ptree copy(tree);
        if (copy.size() != tree.size()) fail("copy lost children");
    } catch (pt::xml_parser::xml_parser_error const& e) {
        if (parsed) fail("the reader refused what the parser accepted");
        if (e.line() < 1) fail("parse error without a line");
    }
    return 0;
}
