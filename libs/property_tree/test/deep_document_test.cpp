// Deep nesting must cost heap, never stack: documents of 100,000 nested
// elements are parsed, converted, copied and destroyed on a thread whose
// stack is far too small for one frame per level.

#include <pthread.h>

#include <functional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include <quelm/property_tree/ptree.hpp>
#include <quelm/property_tree/xml_parser.hpp>

namespace {

namespace pt = quelm::property_tree;
namespace xd = pt::detail::xml_dom;

constexpr int depth = 100000;

// Runs `body` on a thread with a 256 KiB stack.
void on_small_stack(std::function<void()> body) {
    pthread_attr_t attributes;
    ASSERT_EQ(pthread_attr_init(&attributes), 0);
    // The size must be set before the thread is created, because pthread_create reads it from the
    // attributes. A failed ASSERT only returns from this helper; the tests still fail then, since
    // the results they check later were not filled in.
    ASSERT_EQ(pthread_attr_setstacksize(&attributes, 256 * 1024), 0);
    pthread_t thread;
    auto trampoline = [](void* argument) -> void* {
        (*static_cast<std::function<void()>*>(argument))();
        return nullptr;
    };
    // The thread gets the address of `body`, a parameter of this call, so the join below must come
    // before the return. It also makes the captured results complete when the test reads them.
    ASSERT_EQ(pthread_create(&thread, &attributes, trampoline, &body), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
}

std::string nested(int levels) {
    std::string text;
    // Each level takes 7 characters, 3 for "<a>" and 4 for "</a>"; the 16 more leave room for
    // "leaf".
    text.reserve(static_cast<std::size_t>(levels) * 7 + 16);
    for (int i = 0; i < levels; ++i) text += "<a>";
    text += "leaf";
    for (int i = 0; i < levels; ++i) text += "</a>";
    return text;
}

TEST(DeepDocument, DomParserWalksDownAndBackUp) {
    // The parser reaches "<b/>" only after it has closed all the levels, so finding it as a
    // sibling of the outermost "<a>" shows that it climbed back to the top.
    std::string text = nested(depth) + "<b/>";
    int levels = 0;
    bool sibling_after = false;
    on_small_stack([&] {
        // Held on the heap, so the size of the document object itself does not count against the
        // small stack.
        auto document = std::make_unique<xd::dom_document>();
        document->parse<xd::parse_flags::none>(text.data());
        xd::dom_node const* node = document->first_child();
        // The walk ends at the text node "leaf", which is not an element, so `levels` counts
        // elements only.
        while (node && node->kind() == xd::dom_node_kind::element) {
            ++levels;
            node = node->first_child();
        }
        sibling_after = document->first_child()->next_sibling() != nullptr;
    });
    EXPECT_EQ(levels, depth);
    EXPECT_TRUE(sibling_after);
}

TEST(DeepDocument, ReaderCopyAndDestructionStayOffTheStack) {
    std::string const text = nested(depth);
    int levels = 0;
    std::string leaf;
    // Both trees are local to this body, so their destructors run on the small stack too.
    on_small_stack([&] {
        std::istringstream in(text);
        pt::ptree tree;
        pt::xml_parser::read_xml_internal(in, tree, pt::xml_parser::skip_comments | pt::xml_parser::trim_whitespace,
                                          "");
        pt::ptree copy(tree);
        pt::ptree const* node = &copy;
        while (!node->empty()) {
            ++levels;
            node = &node->begin()->second;
        }
        leaf = node->data();
    });
    EXPECT_EQ(levels, depth);
    EXPECT_EQ(leaf, "leaf");
}

TEST(DeepDocument, UnclosedDeepDocumentFailsWithALine) {
    std::string text;
    for (int i = 0; i < depth; ++i) text += "<a>\n";
    std::string what;
    on_small_stack([&] {
        std::istringstream in(text);
        pt::ptree tree;
        try {
            pt::xml_parser::read_xml_internal(in, tree, 0, "deep.xml");
        } catch (pt::xml_parser::xml_parser_error const& e) {
            what = e.what();
        }
    });
    EXPECT_EQ(what, "deep.xml(" + std::to_string(depth + 1) + "): unexpected end of data");
}

}  // namespace
