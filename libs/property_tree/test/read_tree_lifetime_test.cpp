// A tree read from XML is built in bulk, but its parts behave as any tree's:
// subtrees swapped out of it outlive it, in other threads too, and copies
// and appended children mix freely with what was read.

#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include <quelm/property_tree/ptree.hpp>
#include <quelm/property_tree/xml_parser.hpp>

namespace {

namespace pt = quelm::property_tree;
using pt::ptree;

// A document of `groups` groups of 100 items each, large enough to span many
// blocks of the reader's memory.
ptree read_groups(int groups) {
    std::string text = "<doc>";
    for (int g = 0; g < groups; ++g) {
        text += "<group n=\"" + std::to_string(g) + "\">";
        for (int i = 0; i < 100; ++i)
            text += "<item id=\"" + std::to_string(g * 100 + i) + "\">a value longer than the short form</item>";
        text += "</group>";
    }
    std::istringstream in(text + "</doc>");
    ptree tree;
    pt::xml_parser::read_xml_internal(in, tree, pt::xml_parser::trim_whitespace, "");
    return tree;
}

// The ids of a group's items, joined, after checking every item's data.
std::string ids_of(ptree const& group) {
    std::string ids;
    for (auto const& [key, item] : group) {
        if (key != "item") continue;
        EXPECT_EQ(item.data(), "a value longer than the short form");
        ids += item.get("<xmlattr>/id", "") + ",";
    }
    return ids;
}

std::string expected_ids(int g) {
    std::string ids;
    for (int i = 0; i < 100; ++i) ids += std::to_string(g * 100 + i) + ",";
    return ids;
}

TEST(ReadTreeLifetime, SubtreesOutliveTheTreeTheyWereReadInto) {
    ptree kept;
    ptree copied;
    {
        ptree read = read_groups(300);
        ptree& doc = read.get_child("doc");
        auto second = ++doc.begin();
        kept.swap(second->second);
        copied = doc.begin()->second;
        // A child from the heap inside what was read, and the other way round.
        doc.begin()->second.append_child("extra", ptree("appended"));
        kept.append_child("extra", ptree("appended"));
    }
    EXPECT_EQ(ids_of(kept), expected_ids(1));
    EXPECT_EQ(kept.get("extra", ""), "appended");
    EXPECT_EQ(ids_of(copied), expected_ids(0));
    EXPECT_EQ(copied.get("<xmlattr>/n", ""), "0");
}

// Read subtrees and heap-built ones trade places, and children are appended to
// read nodes (rebalancing their containers down to the root); each piece must
// still go back where it came from, whichever tree dies first.
TEST(ReadTreeLifetime, SubtreesTradedBetweenReadAndBuiltTreesDieWhereverTheyAre) {
    for (bool read_dies_first : {true, false}) {
        ptree read = read_groups(60);
        ptree& doc = read.get_child("doc");
        ptree built(doc);
        int g = 0;
        for (auto mine = doc.begin(), theirs = built.begin(); mine != doc.end(); ++mine, ++theirs, ++g) {
            if (g % 2 == 0) mine->second.swap(theirs->second);
            for (ptree* group : {&mine->second, &theirs->second}) {
                ptree& attributes = group->get_child("<xmlattr>");
                ptree& item = (++group->begin())->second;
                for (int k = 40; k > 0; --k) {
                    attributes.append_child("k" + std::to_string(k), ptree("v"));
                    item.append_child("k" + std::to_string(k % 7), ptree("w"));
                }
            }
        }
        auto check = [](ptree const& groups) {
            int n = 0;
            for (auto const& [key, group] : groups) {
                EXPECT_EQ(ids_of(group), expected_ids(n)) << n;
                EXPECT_EQ(group.get("<xmlattr>/n", ""), std::to_string(n));
                EXPECT_EQ(group.get("<xmlattr>/k40", ""), "v");
                EXPECT_EQ(group.get("item/k0", ""), "w");
                ++n;
            }
            EXPECT_EQ(n, 60);
        };
        check(doc);
        check(built);
        if (read_dies_first) {
            ptree().swap(read);
            check(built);
        } else {
            ptree().swap(built);
            check(read.get_child("doc"));
        }
    }
}

TEST(ReadTreeLifetime, PartsOfOneReadTreeDieInDifferentThreads) {
    for (int round = 0; round < 4; ++round) {
        ptree read = read_groups(200);
        ptree& doc = read.get_child("doc");
        ptree parts[4];
        auto group = doc.begin();
        for (ptree& part : parts) part.swap((group++)->second);
        std::thread threads[4];
        for (int t = 0; t < 4; ++t)
            threads[t] = std::thread([&, t] {
                EXPECT_EQ(ids_of(parts[t]), expected_ids(t));
                ptree().swap(parts[t]);
            });
        ptree().swap(read);  // the rest, while the parts die
        for (auto& thread : threads) thread.join();
    }
}

}  // namespace
