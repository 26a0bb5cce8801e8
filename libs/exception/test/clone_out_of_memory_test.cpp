// Cloning an exception with error information when memory runs out at each
// allocation in turn: the standard out-of-memory exception comes out and
// nothing is leaked. This binary replaces the global operator new.

#include <gtest/gtest.h>

// The replacements below pair malloc with free on purpose.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <cstdlib>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>

#include <quelm/exception/wrapexcept.hpp>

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

struct tag_text;
struct tag_number;

TEST(CloneOutOfMemory, EveryFailurePointLeavesNothingBehind) {
    using text_info = quelm::error_info<tag_text, std::string>;
    using number_info = quelm::error_info<tag_number, int>;
    try {
        throw quelm::wrapexcept<std::runtime_error>(std::runtime_error("source"))
            << text_info(std::string(100, 't')) << number_info(3);
    } catch (quelm::wrapexcept<std::runtime_error> const& source) {
        bool succeeded = false;
        int failures = 0;
        for (long fail_at = 0; !succeeded && fail_at < 100; ++fail_at) {
            long before = live_blocks;
            allocations_until_failure = fail_at;
            quelm::exception_detail::clone_base const* copy = nullptr;
            try {
                copy = source.clone();
            } catch (std::bad_alloc const&) {
                ++failures;
            }
            allocations_until_failure = -1;
            if (copy) {
                succeeded = true;
                delete copy;
            }
            EXPECT_EQ(live_blocks, before) << "leak when allocation " << fail_at << " fails";
        }
        EXPECT_TRUE(succeeded);
        EXPECT_GT(failures, 3) << "the clone allocates for itself, its container and each entry";
    }
}
