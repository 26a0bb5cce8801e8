#pragma once

// Pools of equal blocks without locking: one object must not be used from
// several threads at once.
//
// Requests up to options().largest_required_pool_block bytes (with an
// alignment of at most 16) come from the pool of the next power of two; the
// pools take chunks of 1, 2, 4, ... blocks from upstream, up to
// max_blocks_per_chunk, and only cache freed blocks until release() or
// destruction. Larger or more strictly aligned requests go straight to
// upstream. Sizes that cannot be represented throw quelm::container::bad_alloc;
// upstream failures pass through and leave the resource as it was. A block
// must be given back with the size and alignment it was asked for.

#include <cstddef>

#include <quelm/container/config.hpp>
#include <quelm/container/pmr/memory_resource.hpp>
#include <quelm/container/pmr/pool_engine.hpp>
#include <quelm/container/pmr/pool_options.hpp>

namespace quelm::container::pmr {

class QUELM_CONTAINER_DECL unsynchronized_pool_resource : public memory_resource {
public:
    // A missing upstream means get_default_resource(); default options {32, 4096}.
    unsynchronized_pool_resource(pool_options const& options, memory_resource* upstream) noexcept;
    unsynchronized_pool_resource() noexcept;
    explicit unsynchronized_pool_resource(memory_resource* upstream) noexcept;
    explicit unsynchronized_pool_resource(pool_options const& options) noexcept;
    unsynchronized_pool_resource(unsynchronized_pool_resource const&) = delete;
    unsynchronized_pool_resource& operator=(unsynchronized_pool_resource const&) = delete;
    ~unsynchronized_pool_resource() override;

    // Gives every chunk and large block back; the pools start again at one
    // block per chunk.
    void release();

    memory_resource* upstream_resource() const noexcept;
    pool_options options() const noexcept;
    std::size_t pool_count() const noexcept;
    std::size_t pool_index(std::size_t bytes) const noexcept;
    std::size_t pool_next_blocks_per_chunk(std::size_t i) const noexcept;
    std::size_t pool_block(std::size_t i) const noexcept;
    std::size_t pool_cached_blocks(std::size_t i) const noexcept;

    void* do_allocate(std::size_t bytes, std::size_t alignment) override;
    void do_deallocate(void* p, std::size_t bytes, std::size_t alignment) override;
    bool do_is_equal(memory_resource const& other) const noexcept override;

private:
    pool_engine m_engine;
};

}  // namespace quelm::container::pmr
