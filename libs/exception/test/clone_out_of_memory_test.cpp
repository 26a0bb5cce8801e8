// Cloning an exception with error information when memory runs out at each
// allocation in turn: the standard out-of-memory exception comes out and
// nothing is leaked. This binary replaces the global operator new.

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include <quelm/exception/wrapexcept.hpp>

#include "failing_new.hpp"

using failing_new::allocations_until_failure;
using failing_new::live_blocks;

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
