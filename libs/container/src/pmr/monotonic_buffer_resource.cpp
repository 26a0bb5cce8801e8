/*
 * Hands out memory by moving a pointer through the current buffer, and gives it back only all at
 * once. do_allocate first tries the rest of that buffer; if it does not fit, a larger block comes
 * from upstream and is linked to the earlier ones through a header at its start. Single
 * deallocations do nothing, while release and the destructor walk the block list. A buffer given
 * by the caller is used first and never goes upstream. Nothing here locks, so an object must not
 * be used by several threads at once.
 */
#include <cstdint>
#include <new>

#include <quelm/container/exceptions.hpp>
#include <quelm/container/pmr/global_resource.hpp>
#include <quelm/container/pmr/monotonic_buffer_resource.hpp>

#include "pmr/throw_bad_alloc.hpp"

namespace quelm::container::pmr {

namespace {

constexpr std::size_t max_size = ~std::size_t{0};
constexpr std::size_t block_header = 16;
constexpr std::size_t block_alignment = 16;
constexpr std::size_t default_next_buffer_size = 256;
constexpr std::size_t high_bit = std::size_t{1} << 63;

struct block_header_record {
    void* older;
    std::size_t size;  // including this header
};

std::size_t floor_log2(std::size_t n) noexcept {
    // n must not be 0, for which __builtin_clzll is undefined. For 300 the result is 8.
    return 63 - static_cast<std::size_t>(__builtin_clzll(n));
}

memory_resource* or_default(memory_resource* upstream) noexcept {
    return upstream ? upstream : get_default_resource();
}

}  // namespace

monotonic_buffer_resource::monotonic_buffer_resource(memory_resource* upstream) noexcept
    : m_upstream(or_default(upstream)), m_next_buffer_size(default_next_buffer_size) {}

monotonic_buffer_resource::monotonic_buffer_resource(std::size_t initial_size,
                                                     memory_resource* upstream) noexcept
    : m_upstream(or_default(upstream)), m_next_buffer_size(16) {
    // Can only raise the 16 set above: an initial size of 100 gives 128, while 0 or 10 leaves 16.
    increase_next_buffer_at_least_to(initial_size ? initial_size : 1);
}

monotonic_buffer_resource::monotonic_buffer_resource(void* buffer, std::size_t buffer_size,
                                                     memory_resource* upstream) noexcept
    : m_upstream(or_default(upstream)),
      m_current_buffer(static_cast<char*>(buffer)),
      m_current_remaining(buffer_size),
      m_given_buffer(buffer),
      m_given_buffer_size(buffer_size) {
    // The first upstream block is to be larger than the given buffer and than 256: a buffer of
    // 1000 bytes gives 1024, one of 1024 gives 2048, an empty one 512.
    std::size_t exponent =
        floor_log2(buffer_size > default_next_buffer_size ? buffer_size
                                                          : default_next_buffer_size) +
        1;
    // Shifting by 64 would be undefined, so buffers of 2^63 bytes or more get the maximum.
    m_next_buffer_size = exponent == 64 ? max_size : std::size_t{1} << exponent;
}

monotonic_buffer_resource::~monotonic_buffer_resource() {
    release_blocks();
}

void monotonic_buffer_resource::release_blocks() noexcept {
    for (void* block = m_block_list; block;) {
        auto* header = static_cast<block_header_record*>(block);
        // The link lies inside the block, so it must be read before the block goes back.
        void* older = header->older;
        m_upstream->do_deallocate(block, header->size, block_alignment);
        block = older;
    }
    m_block_list = nullptr;
}

// Ends the life of everything handed out. The caller's buffer is used again from its start, and
// the growth restarts at 256 whatever size the constructor had set.
void monotonic_buffer_resource::release() noexcept {
    release_blocks();
    m_next_buffer_size = default_next_buffer_size;
    m_current_buffer = static_cast<char*>(m_given_buffer);
    m_current_remaining = m_given_buffer_size;
}

memory_resource* monotonic_buffer_resource::upstream_resource() const noexcept {
    return m_upstream;
}

const void* monotonic_buffer_resource::current_buffer() const noexcept {
    return m_current_buffer;
}

std::size_t monotonic_buffer_resource::next_buffer_size() const noexcept {
    return m_next_buffer_size;
}

std::size_t monotonic_buffer_resource::remaining_storage(std::size_t alignment,
                                                         std::size_t& wasted) const noexcept {
    auto at = reinterpret_cast<std::uintptr_t>(m_current_buffer);
    // Bytes to skip to the next multiple of the alignment, a power of two. At an address ending in
    // 0x3, alignment 8 wastes 5.
    wasted = ((at + alignment - 1) & ~(alignment - 1)) - at;
    return wasted < m_current_remaining ? m_current_remaining - wasted : 0;
}

std::size_t monotonic_buffer_resource::remaining_storage(std::size_t alignment) const noexcept {
    std::size_t wasted;
    return remaining_storage(alignment, wasted);
}

void monotonic_buffer_resource::increase_next_buffer() noexcept {
    // Doubling from 2^63 would wrap to 0, so it stops at the maximum.
    m_next_buffer_size = m_next_buffer_size >= high_bit ? max_size : m_next_buffer_size * 2;
}

void monotonic_buffer_resource::increase_next_buffer_at_least_to(std::size_t n) noexcept {
    if (m_next_buffer_size >= n) return;
    // Rounds up to a power of two, 300 to 512. Above 2^63 there is no larger power to round to, so
    // n is taken as it is.
    if ((n & (n - 1)) == 0 || n >= high_bit)
        m_next_buffer_size = n;
    else
        m_next_buffer_size = std::size_t{1} << (floor_log2(n) + 1);
}

// The caller must have checked that aligner + bytes fits into the remaining storage; nothing is
// tested here.
void* monotonic_buffer_resource::allocate_from_current(std::size_t aligner,
                                                       std::size_t bytes) noexcept {
    char* p = m_current_buffer + aligner;
    m_current_buffer += aligner + bytes;
    m_current_remaining -= aligner + bytes;
    return p;
}

void* monotonic_buffer_resource::do_allocate(std::size_t bytes, std::size_t alignment) {
    // Blocks are requested with 16-byte alignment and their header is 16 bytes long, so a stricter
    // alignment could not be promised.
    if (alignment > block_alignment) throw std::bad_alloc();
    std::size_t wasted;
    std::size_t left = remaining_storage(alignment, wasted);
    // The waste itself must fit too: a zero-byte request at the very end of an
    // oddly sized buffer may not step past it. Without a current buffer even a
    // zero-byte request takes a block: a resource never hands out null.
    if (m_current_buffer && wasted <= m_current_remaining && left >= bytes)
        return allocate_from_current(wasted, bytes);

    // What remains of the old buffer is given up from here on. If the size check or upstream
    // throws, the block list and current buffer are still unchanged.
    increase_next_buffer_at_least_to(bytes);
    if (m_next_buffer_size > max_size - block_header) throw_container_bad_alloc();
    std::size_t block_size = m_next_buffer_size + block_header;
    void* block = m_upstream->do_allocate(block_size, block_alignment);
    auto* header = static_cast<block_header_record*>(block);
    header->older = m_block_list;
    header->size = block_size;
    m_block_list = block;
    char* piece = static_cast<char*>(block) + block_header;
    // For a default object and a first request of 100 bytes, upstream gives 272 bytes, 156 remain
    // after the piece, and the next block will hold 512.
    m_current_buffer = piece + bytes;
    m_current_remaining = m_next_buffer_size - bytes;
    increase_next_buffer();
    return piece;
}

void monotonic_buffer_resource::do_deallocate(void*, std::size_t, std::size_t) noexcept {}

bool monotonic_buffer_resource::do_is_equal(memory_resource const& other) const noexcept {
    return &other == this;
}

}  // namespace quelm::container::pmr
