#pragma once

// The machine shared by both pool resources: pools of equal power-of-two
// blocks (16 bytes up to the largest pool block) cut from chunks of an upstream
// resource, and a list of larger blocks handed straight to upstream. Used only
// through the pool resources.

#include <cstddef>

#include <quelm/container/pmr/memory_resource.hpp>
#include <quelm/container/pmr/pool_options.hpp>

namespace quelm::container::pmr {

struct pool_header;

class pool_engine {
public:
    pool_engine(pool_options const& options, memory_resource* upstream) noexcept;
    pool_engine(pool_engine const&) = delete;
    pool_engine& operator=(pool_engine const&) = delete;
    ~pool_engine();

    void* allocate(std::size_t bytes, std::size_t alignment);
    void deallocate(void* p, std::size_t bytes, std::size_t alignment) noexcept;
    void release() noexcept;

    memory_resource* upstream_resource() const noexcept { return m_upstream; }
    pool_options options() const noexcept { return m_options; }
    std::size_t pool_count() const noexcept;
    std::size_t pool_index(std::size_t bytes) const noexcept;
    std::size_t pool_next_blocks_per_chunk(std::size_t i) const noexcept;
    std::size_t pool_block(std::size_t i) const noexcept { return std::size_t{16} << i; }
    std::size_t pool_cached_blocks(std::size_t i) const noexcept;

    struct oversized_link {
        oversized_link* next;
        oversized_link* previous;
    };

private:
    void* allocate_oversized(std::size_t bytes, std::size_t alignment);
    void create_pool_array();

    pool_options m_options;
    memory_resource* m_upstream;
    oversized_link m_oversized_blocks;  // sentinel of a circular list
    pool_header* m_pool_array = nullptr;
    std::size_t m_pool_array_size = 0;
};

}  // namespace quelm::container::pmr
