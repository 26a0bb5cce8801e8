// Copying and appending when memory runs out at each allocation in turn: the
// failure propagates as std::bad_alloc, the trees involved keep their
// content, and nothing leaks. This binary replaces the global operator new.

#include <gtest/gtest.h>

#include <string>

#include <quelm/property_tree/ptree.hpp>

#include "failing_new.hpp"

using failing_new::allocations_until_failure;
using failing_new::live_blocks;

namespace {

using quelm::property_tree::ptree;

std::string children_of(ptree const& tree) {
    std::string out;
    for (auto const& [key, child] : tree) out += key + "=" + child.data() + "(" + std::to_string(child.size()) + ");";
    return out;
}

TEST(PtreeOutOfMemory, FailedCopiesAndAppendsLeaveTreesAsTheyWere) {
    ptree source;
    for (int i = 0; i < 20; ++i)
        source.append_child("k" + std::to_string(i % 5), ptree(std::string(40, 'x')))
            .second.append_child("deep", ptree(std::string(40, 'y')));
    std::string const before = children_of(source);
    long failures = 0;
    for (long n = 0;; ++n) {
        ptree target;
        target.append_child("kept", ptree("1"));
        long const live = live_blocks;
        bool failed = false;
        allocations_until_failure = n;
        try {
            ptree copy(source);
            target.append_child("new", copy);
        } catch (std::bad_alloc const&) {
            failed = true;
        }
        allocations_until_failure = -1;
        if (!failed) break;
        ++failures;
        EXPECT_EQ(live_blocks, live) << "allocation " << n;
        EXPECT_EQ(children_of(target), "kept=1(0);") << "allocation " << n;
        EXPECT_EQ(children_of(source), before) << "allocation " << n;
    }
    EXPECT_GT(failures, 100);
}

}  // namespace
