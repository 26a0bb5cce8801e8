#pragma once

#include <cstddef>

namespace quelm::container::pmr {

// Every pool resource normalises its options: max_blocks_per_chunk 0 or above
// 32 becomes 32; largest_required_pool_block 0 becomes 4096, others are
// clamped to 16..4096 and rounded up to a power of two.
struct pool_options {
    std::size_t max_blocks_per_chunk = 0;
    std::size_t largest_required_pool_block = 0;
};

}  // namespace quelm::container::pmr
