// Copying and appending when memory runs out at each allocation in turn: the
// failure propagates as std::bad_alloc, the trees involved keep their
// content, and nothing leaks. This binary replaces the global operator new.

#include <gtest/gtest.h>

// The replacements below pair malloc with free on purpose.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <cstdlib>
#include <new>
#include <string>

#include <quelm/property_tree/ptree.hpp>

namespace {

long live_blocks = 0;
long allocations_until_failure = -1;  // -1: never fail

}  // namespace

void* operator new(std::size_t size) {
    if (allocations_until_failure == 0) throw std::bad_alloc();
    if (allocations_until_failure > 0) --allocations_until_failure;
    void* block = std::malloc(size ? size : 1);
    if (!block) throw std::bad_alloc();
    ++live_blocks;
    return block;
}

void operator delete(void* block) noexcept {
    if (!block) return;
    --live_blocks;
    std::free(block);
}

void operator delete(void* block, std::size_t) noexcept { operator delete(block); }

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
