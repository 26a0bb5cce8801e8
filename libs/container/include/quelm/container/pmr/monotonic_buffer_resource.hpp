#pragma once

// An arena: pieces are carved from an optional initial buffer and then from
// ever larger blocks of an upstream resource; deallocation does nothing and
// memory goes back only at release() or destruction. Not thread-safe.

#include <cstddef>

#include <quelm/container/config.hpp>
#include <quelm/container/pmr/memory_resource.hpp>

namespace quelm::container::pmr {

class QUELM_CONTAINER_DECL monotonic_buffer_resource : public memory_resource {
public:
    // A null upstream means get_default_resource(). The first block taken
    // from upstream holds 256 usable bytes, or initial_size rounded up to a
    // power of two (at least 16), or twice the largest power of two not above
    // max(buffer_size, 256). Later blocks double.
    explicit monotonic_buffer_resource(memory_resource* upstream) noexcept;
    monotonic_buffer_resource(std::size_t initial_size, memory_resource* upstream) noexcept;
    monotonic_buffer_resource(void* buffer, std::size_t buffer_size,
                              memory_resource* upstream) noexcept;
    monotonic_buffer_resource(monotonic_buffer_resource const&) = delete;
    monotonic_buffer_resource& operator=(monotonic_buffer_resource const&) = delete;
    ~monotonic_buffer_resource() override;

    // Gives every upstream block back and starts again from the initial
    // buffer, with 256 usable bytes as the next block size.
    void release() noexcept;

    memory_resource* upstream_resource() const noexcept;
    const void* current_buffer() const noexcept;
    std::size_t next_buffer_size() const noexcept;

    // Bytes left in the current buffer after aligning its start to
    // `alignment`; `wasted` gets the bytes the alignment skips.
    std::size_t remaining_storage(std::size_t alignment, std::size_t& wasted) const noexcept;
    std::size_t remaining_storage(std::size_t alignment = 1) const noexcept;

    // Never null, even for 0 bytes. Alignments above 16 throw std::bad_alloc; a next block too large to
    // represent throws quelm::container::bad_alloc; upstream failures pass
    // through and leave the resource as it was.
    void* do_allocate(std::size_t bytes, std::size_t alignment) override;
    void do_deallocate(void* p, std::size_t bytes, std::size_t alignment) noexcept override;
    bool do_is_equal(memory_resource const& other) const noexcept override;

private:
    void increase_next_buffer() noexcept;
    void increase_next_buffer_at_least_to(std::size_t n) noexcept;
    void* allocate_from_current(std::size_t aligner, std::size_t bytes) noexcept;
    void release_blocks() noexcept;

    void* m_block_list = nullptr;  // newest upstream block: {older block, size} header
    memory_resource* m_upstream;
    char* m_current_buffer = nullptr;
    std::size_t m_current_remaining = 0;
    std::size_t m_next_buffer_size;
    void* m_given_buffer = nullptr;
    std::size_t m_given_buffer_size = 0;
};

}  // namespace quelm::container::pmr
