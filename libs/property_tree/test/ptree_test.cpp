/*
 * Tests string-keyed trees through their public calls and, where order or balance matters, through
 * the red-black links beneath them. The helpers split along the two orders of a node's children:
 * children_of prints insertion order by iterating, while key_order walks the links in key order
 * and checks the tree's rules on the way. expect_key_order builds on key_order and needs data that
 * are numbers counting up with insertion, so tests that use it store the loop index as data. Each
 * test builds its own trees, so they share no state and can run in any order.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <quelm/exception/exception.hpp>
#include <quelm/property_tree/ptree.hpp>

namespace {

namespace pt = quelm::property_tree;
using pt::ptree;
using path = ptree::path_type;

// Children in insertion order as "key=data" joined by commas.
std::string children_of(ptree const& tree) {
    std::string out;
    for (auto const& [key, child] : tree) {
        // An entry adds at least "=", so `out` is empty only before the first child, even when
        // that child has an empty key and no data.
        if (!out.empty()) out += ",";
        out += key + "=" + child.data();
    }
    return out;
}

ptree leaf(std::string const& data) { return ptree(data); }

// Checks the red-black rules and the key order of one container's tree and
// that it holds every entry of the ring; returns the black height.
int check_tree(pt::detail::ptree_links const* node, pt::detail::ptree_links const* parent,
               std::vector<pt::detail::ptree_links const*>& seen) {
    // A missing child counts as one black level, so a lone black node returns 2 and a lone red one
    // 1. The height is compared at each node, which finds an imbalance where it begins.
    if (!node) return 1;
    EXPECT_EQ(node->parent(), parent);
    // A red node may have no red child; together with equal black heights this bounds the depth of
    // the tree, and so of this recursion.
    if (node->red()) {
        EXPECT_FALSE(node->left && node->left->red());
        EXPECT_FALSE(node->right && node->right->red());
    }
    int const left = check_tree(node->left, node, seen);
    // Pushed between the two subtrees, so `seen` ends up in key order.
    seen.push_back(node);
    int const right = check_tree(node->right, node, seen);
    EXPECT_EQ(left, right);
    return left + (node->red() ? 0 : 1);
}

// The (key, data) pairs in key order, from an in-order walk of the tree,
// after checking the red-black rules and that the tree holds every child.
std::vector<std::pair<std::string, std::string>> key_order(ptree const& tree) {
    auto const& children = tree.children_for_test();
    std::vector<pt::detail::ptree_links const*> seen;
    if (children.root()) {
        EXPECT_FALSE(children.root()->red());
    }
    // The root's parent link is the header rather than null, so the header is passed as the
    // expected parent.
    check_tree(children.root(), &children.header, seen);
    // The size comes from the container and `seen` from the links, so an entry that was counted
    // but not linked into the tree shows up here.
    EXPECT_EQ(seen.size(), tree.size());
    // The header keeps the last entry in key order, for appends in order.
    EXPECT_EQ(children.header.right, seen.empty() ? nullptr : seen.back());
    std::vector<std::pair<std::string, std::string>> out;
    for (auto const* link : seen) {
        auto const& value = ptree::entry_value_for_test(link);
        out.emplace_back(value.first, value.second.data());
    }
    return out;
}

// Key order is sorted, and equal keys keep insertion order (data counts up).
void expect_key_order(ptree const& tree) {
    auto const order = key_order(tree);
    for (std::size_t i = 1; i < order.size(); ++i) {
        // std::string compares characters as unsigned bytes, the same order as the tree's default
        // std::less.
        ASSERT_LE(order[i - 1].first, order[i].first) << i;
        if (order[i - 1].first == order[i].first) {
            // Strictly less, as no two entries share an index. std::stoi throws on data that is
            // not a number, so this helper suits only trees with numeric data.
            EXPECT_LT(std::stoi(order[i - 1].second), std::stoi(order[i].second)) << order[i].first;
        }
    }
}

TEST(Ptree, PathsReachNodes) {
    ptree tree;
    auto& a = tree.append_child("a", leaf("A")).second;
    a.append_child("b", leaf("B"));
    a.append_child("", leaf("empty key"));
    tree.append_child("", leaf("top empty"));

    struct Case {
        char const* path;
        char const* data;  // null: nothing is reached
    };
    // A separator ends a key, and the path is used up once the cursor reaches the end. So "a/b/"
    // stops at b, while "a//" yields "a" and then an empty key, which reaches the child "" of a.
    // "/a" yields "" first and finds no "a" below that node. The empty path yields no key and
    // stays at the root, whose data is empty.
    Case const cases[] = {
        {"", ""},           {"a", "A"},   {"a/b", "B"},          {"a/b/", "B"},      {"a/", "A"},
        {"a//", "empty key"}, {"/", "top empty"}, {"/a", nullptr}, {"a/c", nullptr}, {"A", nullptr},
        {"b", nullptr},
    };
    for (auto const& c : cases) {
        // follow_path takes the path by non-const reference and reduces it, so each case needs a
        // path object of its own; the test then checks that it was used up.
        path p(c.path);
        ptree const* reached = tree.follow_path(p);
        if (!c.data) {
            EXPECT_EQ(reached, nullptr) << c.path;
            continue;
        }
        ASSERT_NE(reached, nullptr) << c.path;
        EXPECT_EQ(reached->data(), c.data) << c.path;
        EXPECT_TRUE(p.empty()) << c.path;
    }
    EXPECT_EQ(&tree.get_child(""), &tree);
}

TEST(Ptree, DuplicateKeysKeepInsertionOrderAndFindTheEarliest) {
    ptree tree;
    tree.append_child("graph", leaf("A"));
    tree.append_child("key", leaf("k"));
    tree.append_child("graph", leaf("B"));
    tree.append_child("graph", leaf("C"));
    EXPECT_EQ(children_of(tree), "graph=A,key=k,graph=B,graph=C");
    EXPECT_EQ(tree.get_child("graph").data(), "A");
    EXPECT_EQ(tree.find("graph")->second.data(), "A");
    EXPECT_EQ(tree.find("none"), tree.end());
    EXPECT_EQ(tree.size(), 4u);
}

TEST(Ptree, KeyOrderIsBytewiseAndBalanced) {
    ptree tree;
    // Bytewise order: shorter prefix first, bytes from 0x80 after ASCII.
    std::vector<std::string> keys = {"b", "a", "\xC3\xA9", "ab", "", "B", "a", "z"};
    // 7919 and 2000 have no common factor, so the products run through 0 to 1999 once each in
    // scattered order: 0, 1919, 1838 and so on. That makes inserts land all over the tree instead
    // of at its end.
    for (int i = 0; i < 2000; ++i) keys.push_back("k" + std::to_string((i * 7919) % 2000));
    for (std::size_t i = 0; i < keys.size(); ++i) tree.append_child(keys[i], leaf(std::to_string(i)));
    expect_key_order(tree);
    // The data is the index in `keys`. "a" stands at 1 and 6, and the lookup must give the earlier
    // one.
    EXPECT_EQ(tree.get_child("a").data(), "1");
    EXPECT_EQ(tree.find("\xC3\xA9")->second.data(), "2");
    EXPECT_EQ(tree.find("")->second.data(), "4");
    EXPECT_EQ(tree.find("B")->second.data(), "5");
    for (int i = 0; i < 2000; ++i) {
        std::string const key = "k" + std::to_string(i);
        ASSERT_NE(tree.find(key), tree.end()) << key;
    }
}

TEST(Ptree, GetWithDefaults) {
    ptree node;
    // Here the first key of the path is already missing; after the append below only the last one
    // is. Both must give the default.
    EXPECT_EQ(node.get("<xmlattr>/for", ""), "");
    node.append_child("<xmlattr>", ptree()).second.append_child("id", leaf("n0"));
    EXPECT_EQ(node.get("<xmlattr>/for", ""), "");
    EXPECT_EQ(node.get("<xmlattr>/id", ""), "n0");
    // A std::string default takes the general overload with a translator, while the literal above
    // takes the one for character pointers.
    EXPECT_EQ(node.get("<xmlattr>/id", std::string("x")), "n0");
    EXPECT_EQ(node.get<std::string>("<xmlattr>/id"), "n0");
    EXPECT_EQ(node.get_child("<xmlattr>/id").get_value<std::string>(), "n0");
    EXPECT_EQ(node.get_child("<xmlattr>/id").get_value(std::string("d")), "n0");
}

TEST(Ptree, MissingChildThrowsBadPathWithItsText) {
    ptree tree;
    tree.append_child("graphml", ptree());
    struct Case {
        char const* path;
        char const* what;
    };
    // The second path fails at its second key, yet the text must show the whole path, since dump
    // ignores how far the path was reduced.
    Case const cases[] = {
        {"graph", "No such node (graph)"},
        {"graphml/<xmlattr>/edgedefault", "No such node (graphml/<xmlattr>/edgedefault)"},
    };
    for (auto const& c : cases) {
        try {
            tree.get_child(c.path);
            ADD_FAILURE() << c.path;
        } catch (pt::ptree_bad_path const& e) {
            EXPECT_STREQ(e.what(), c.what);
            ASSERT_NE(e.path<path>(), nullptr);
            EXPECT_EQ(e.path<path>()->dump(), c.path);
            // The handler's type is not a quelm::exception; the cast works because the thrown
            // object is a wrapper that derives from both. The reference form throws std::bad_cast
            // if it does not.
            auto const& located = dynamic_cast<quelm::exception const&>(e);
            EXPECT_STREQ(located.throw_function(), "get_child");
            EXPECT_STREQ(located.throw_file(),
                         "libs/property_tree/include/quelm/property_tree/detail/ptree_implementation");
            // Function, file and line are compared exactly, so a change to the location recorded
            // by the throw in get_child must be matched here.
            EXPECT_EQ(located.throw_line(), 578);
        }
    }
    EXPECT_THROW(tree.get<std::string>("nothing"), pt::ptree_error);
}

TEST(Ptree, CopiedPathKeepsItsCursor) {
    path p("a/b/c");
    // The key ends at offset 1 and the cursor moves past the separator to 2. Reducing the copy
    // moves only the copy's cursor, to 4, so the error made from `p` below still holds 2.
    EXPECT_EQ(p.reduce(), "a");
    path copy = p;
    EXPECT_EQ(copy.cursor(), 2u);
    EXPECT_EQ(copy.reduce(), "b");
    EXPECT_EQ(copy.dump(), "a/b/c");
    EXPECT_TRUE(copy.single());
    pt::ptree_bad_path error("No such node", p);
    pt::ptree_bad_path error_copy = error;
    EXPECT_EQ(error_copy.path<path>()->cursor(), 2u);
}

// Translators that refuse some values reach ptree_bad_data.
struct digits_only {
    using internal_type = std::string;
    using external_type = int;
    std::optional<int> get_value(std::string const& text) const {
        // The empty check is needed because find_first_not_of finds nothing in an empty text,
        // which would then reach std::stoi and throw instead of being refused.
        if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
        return std::stoi(text);
    }
    std::optional<std::string> put_value(int value) const {
        if (value < 0) return std::nullopt;
        return std::to_string(value);
    }
};

TEST(Ptree, PutAndGetThroughTranslators) {
    ptree tree;
    ptree& size = tree.put("graph/size", 12, digits_only());
    EXPECT_EQ(size.data(), "12");
    EXPECT_EQ(tree.get("graph/size", 0, digits_only()), 12);
    // A second put on an existing path replaces the data in place; the check below would show two
    // "size" entries if it appended.
    tree.put("graph/size", 13, digits_only());
    EXPECT_EQ(children_of(tree.get_child("graph")), "size=13");
    tree.put("graph/name", std::string("G"));
    EXPECT_EQ(children_of(tree.get_child("graph")), "size=13,name=G");
    // The node exists but "G" is refused; in the next line the node is missing. Different defaults
    // tell the two results apart.
    EXPECT_EQ(tree.get("graph/name", -1, digits_only()), -1);
    EXPECT_EQ(tree.get("graph/none", -2, digits_only()), -2);

    try {
        tree.get_child("graph/name").get_value<int>(digits_only());
        ADD_FAILURE();
    } catch (pt::ptree_bad_data const& e) {
        EXPECT_STREQ(e.what(), "conversion of data to type \"int\" failed");
        ASSERT_NE(e.data<std::string>(), nullptr);
        EXPECT_EQ(*e.data<std::string>(), "G");
    }
    // The path exists, so only the value is refused, and the old "13" must survive.
    EXPECT_THROW(tree.put("graph/size", -1, digits_only()), pt::ptree_bad_data);
    EXPECT_EQ(tree.get<std::string>("graph/size"), "13");
    ptree text("t");
    EXPECT_THROW(text.get_value<int>(digits_only()), quelm::exception);
}

TEST(Ptree, CopyKeepsBothOrdersAndIsIndependent) {
    ptree source("root");
    // Keys repeat every 37 entries, so "k5" holds 5, 42, 79 and so on. The earliest entry of key
    // "k" + i therefore has data i, which the lookups in the copy rely on.
    for (int i = 0; i < 300; ++i) {
        auto& child = source.append_child("k" + std::to_string(i % 37), leaf(std::to_string(i))).second;
        child.append_child("sub", leaf("s" + std::to_string(i)));
    }
    ptree copy(source);
    EXPECT_EQ(copy.data(), "root");
    EXPECT_EQ(children_of(copy), children_of(source));
    expect_key_order(copy);
    EXPECT_EQ(key_order(copy), key_order(source));
    for (int i = 0; i < 37; ++i) {
        std::string const key = "k" + std::to_string(i);
        EXPECT_EQ(copy.get_child(key).data(), std::to_string(i)) << key;
        EXPECT_EQ(copy.get(key + "/sub", ""), "s" + std::to_string(i)) << key;
    }
    // The copy has the source's exact tree shape and colours.
    auto shape = [](ptree const& tree) {
        std::string out;
        std::vector<pt::detail::ptree_links const*> stack{tree.children_for_test().root()};
        while (!stack.empty()) {
            auto const* node = stack.back();
            stack.pop_back();
            out += !node ? '-' : node->red() ? 'r' : 'b';
            if (node) {
                // The right child is pushed first so that the left is popped first, giving a
                // preorder walk. Writing '-' for missing children makes the string unambiguous: a
                // lone black node gives "b--".
                stack.push_back(node->right);
                stack.push_back(node->left);
            }
        }
        return out;
    };
    EXPECT_EQ(shape(copy), shape(source));

    // Changes the copy in both ways, by a new child and by new data in an old one, to show that it
    // shares neither with the source.
    copy.append_child("k0", leaf("later"));
    copy.get_child("k1").data() = "changed";
    EXPECT_EQ(source.size(), 300u);
    EXPECT_EQ(source.get_child("k1").data(), "1");

    ptree assigned;
    // A child that the source lacks, so the comparison fails if assignment adds to the old
    // children instead of replacing them.
    assigned.append_child("old", ptree());
    assigned = source;
    EXPECT_EQ(children_of(assigned), children_of(source));
}

TEST(Ptree, SwapMovesChildrenWithoutCopying) {
    ptree full("data");
    // The address is kept to compare after the swap: an equal address shows that the same node
    // changed owner, where equal data would also fit a copy.
    ptree const* child = &full.append_child("a", leaf("1")).second;
    ptree empty;
    full.swap(empty);
    EXPECT_TRUE(full.empty());
    EXPECT_EQ(full.data(), "");
    EXPECT_EQ(empty.data(), "data");
    EXPECT_EQ(&empty.get_child("a"), child);
}

}  // namespace
