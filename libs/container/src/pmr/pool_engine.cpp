/*
 * Serves small requests from pools of power-of-two blocks, and larger or over-aligned ones
 * straight from upstream. Each pool cuts its blocks from chunks and keeps the free ones in a list,
 * while oversized blocks carry a header and hang in a ring so that release can find them.
 * deallocate takes the same route from the size and alignment it is passed, so these must match
 * the allocation. Freed pool blocks stay cached; only release and the destructor return chunks
 * upstream. There is no locking here.
 */
#include <cstdint>

#include <quelm/container/pmr/global_resource.hpp>
#include <quelm/container/pmr/pool_engine.hpp>

#include "pmr/throw_bad_alloc.hpp"

namespace quelm::container::pmr {

struct pool_header {
    void* chunks;       // newest chunk: {older chunk, size} header, then blocks
    void* free_blocks;  // linked through their first word
    // Starts at 1 and about doubles with each new chunk, up to max_blocks_per_chunk.
    std::size_t next_blocks_per_chunk;
};
static_assert(sizeof(pool_header) == 24);

namespace {

constexpr std::size_t max_size = ~std::size_t{0};
constexpr std::size_t upstream_alignment = 16;
// As long as the upstream alignment, so the blocks behind the header stay aligned to 16.
constexpr std::size_t chunk_header = 16;
constexpr std::size_t oversized_header = 32;
constexpr std::size_t smallest_block = 16;
constexpr std::size_t default_max_blocks = 32;
constexpr std::size_t largest_pool_block = 4096;

struct chunk_header_record {
    void* older;
    std::size_t size;  // including this header
};

// A block handed straight to upstream. The caller's bytes lie 2^offset_log2
// bytes behind the start of what upstream gave (32, or the alignment when that
// is larger: any power of two up to 2^63, so the offset is kept as its
// exponent, never truncated); upstream was asked for 2^alignment_log2.
struct oversized_header_record {
    // Must stay the first member: release casts a link's address straight to its record.
    pool_engine::oversized_link link;
    std::size_t size;  // total bytes asked of upstream
    std::uint32_t offset_log2;
    std::uint32_t alignment_log2;
};
static_assert(sizeof(oversized_header_record) == oversized_header);

std::size_t log2_ceil(std::size_t n) noexcept {
    // Counting on n - 1 leaves exact powers as they are: 64 gives 6 and 65 gives 7. The builtin is
    // undefined for 0, so 0 and 1 are handled apart.
    return n <= 1 ? 0 : 64 - static_cast<std::size_t>(__builtin_clzll(n - 1));
}

pool_options normalised(pool_options o) noexcept {
    // Zero and values over the limit both become the limit.
    if (o.max_blocks_per_chunk == 0 || o.max_blocks_per_chunk > default_max_blocks)
        o.max_blocks_per_chunk = default_max_blocks;
    std::size_t& largest = o.largest_required_pool_block;
    if (largest == 0 || largest > largest_pool_block) largest = largest_pool_block;
    if (largest < smallest_block) largest = smallest_block;
    // The largest block ends up a power of two from 16 to 4096: 100 becomes 128 and 4 becomes 16.
    largest = std::size_t{1} << log2_ceil(largest);
    return o;
}

oversized_header_record* header_of(void* p) noexcept {
    // The header is always 32 bytes below the user's bytes, however far these lie from the start
    // of the upstream block.
    return reinterpret_cast<oversized_header_record*>(static_cast<char*>(p) - oversized_header);
}

// Gives an oversized block back to upstream, from its header.
void give_back(memory_resource* upstream, oversized_header_record* header) noexcept {
    char* user = reinterpret_cast<char*>(header) + oversized_header;
    // With alignment 64 the user bytes start 64 behind the block and the header 32 behind it, so
    // the start is found through the stored exponent, not from the header's address.
    upstream->do_deallocate(user - (std::size_t{1} << header->offset_log2), header->size,
                            std::size_t{1} << header->alignment_log2);
}

}  // namespace

// The ring of oversized blocks starts with its head linked to itself, so linking and unlinking
// need no null tests.
pool_engine::pool_engine(pool_options const& options, memory_resource* upstream) noexcept
    : m_options(normalised(options)),
      m_upstream(upstream),
      m_oversized_blocks{&m_oversized_blocks, &m_oversized_blocks} {}

pool_engine::~pool_engine() {
    // Chunks are reached through the pool array, so they go back first and the array last.
    release();
    if (m_pool_array)
        m_upstream->do_deallocate(m_pool_array, m_pool_array_size * sizeof(pool_header),
                                  upstream_alignment);
}

std::size_t pool_engine::pool_count() const noexcept {
    if (m_pool_array) return m_pool_array_size;
    // Pools run from 16 bytes to the largest block in powers of two: 4096 gives 12 - 3 = 9 pools.
    return log2_ceil(m_options.largest_required_pool_block) - 3;
}

std::size_t pool_engine::pool_index(std::size_t bytes) const noexcept {
    // The pool count is one past the last index and means that no pool serves this size.
    if (bytes > m_options.largest_required_pool_block) return pool_count();
    // Sizes up to 16 give index 0, 17 to 32 give 1, and 4096 gives 8.
    return log2_ceil(bytes > smallest_block ? bytes : smallest_block) - 4;
}

std::size_t pool_engine::pool_next_blocks_per_chunk(std::size_t i) const noexcept {
    return m_pool_array && i < m_pool_array_size ? m_pool_array[i].next_blocks_per_chunk : 1;
}

std::size_t pool_engine::pool_cached_blocks(std::size_t i) const noexcept {
    if (!m_pool_array || i >= m_pool_array_size) return 0;
    std::size_t n = 0;
    // Counts by walking the whole free list, so the cost grows with the number of cached blocks.
    for (void* b = m_pool_array[i].free_blocks; b; b = *static_cast<void**>(b)) ++n;
    return n;
}

void pool_engine::create_pool_array() {
    std::size_t count = pool_count();
    // If upstream throws here, m_pool_array is still null and the next allocate tries again.
    void* array = m_upstream->do_allocate(count * sizeof(pool_header), upstream_alignment);
    m_pool_array = static_cast<pool_header*>(array);
    for (std::size_t i = 0; i < count; ++i) m_pool_array[i] = {nullptr, nullptr, 1};
    m_pool_array_size = count;
}

void* pool_engine::allocate_oversized(std::size_t bytes, std::size_t alignment) {
    // Over-aligned requests are served with their real alignment: the header
    // then sits just below the aligned bytes.
    std::size_t align = alignment > upstream_alignment ? alignment : upstream_alignment;
    // Both candidates are powers of two, so the offset is a multiple of align and the user bytes
    // keep the alignment upstream gave. 5000 bytes at alignment 16 ask for 5032.
    std::size_t offset = align > oversized_header ? align : oversized_header;
    if (bytes > max_size - offset) throw_container_bad_alloc();
    std::size_t total = bytes + offset;
    char* raw = static_cast<char*>(m_upstream->do_allocate(total, align));
    char* user = raw + offset;
    auto* header = header_of(user);
    header->size = total;
    header->offset_log2 = static_cast<std::uint32_t>(log2_ceil(offset));
    header->alignment_log2 = static_cast<std::uint32_t>(log2_ceil(align));
    header->link.next = m_oversized_blocks.next;
    header->link.previous = &m_oversized_blocks;
    // The old first link must be pointed at the new one before the head is, because it is reached
    // through the head.
    m_oversized_blocks.next->previous = &header->link;
    m_oversized_blocks.next = &header->link;
    return user;
}

void* pool_engine::allocate(std::size_t bytes, std::size_t alignment) {
    // Created on the first request, even when that one turns out to be oversized.
    if (!m_pool_array) create_pool_array();
    if (bytes > m_options.largest_required_pool_block || alignment > upstream_alignment)
        return allocate_oversized(bytes, alignment);

    pool_header& pool = m_pool_array[pool_index(bytes)];
    if (!pool.free_blocks) {
        std::size_t block = pool_block(pool_index(bytes));
        std::size_t n = pool.next_blocks_per_chunk;
        if (n > m_options.max_blocks_per_chunk) n = m_options.max_blocks_per_chunk;
        // These two tests keep block * n, and then the sum with the header, from wrapping.
        if (n > max_size / block) n = max_size / block;
        if (block * n > max_size - chunk_header) throw_container_bad_alloc();
        std::size_t chunk_size = block * n + chunk_header;
        char* chunk = static_cast<char*>(m_upstream->do_allocate(chunk_size, upstream_alignment));
        auto* header = reinterpret_cast<chunk_header_record*>(chunk);
        header->older = pool.chunks;
        header->size = chunk_size;
        pool.chunks = chunk;
        // Each block is pushed in front of the one before, so the block with the highest address
        // is handed out first.
        for (std::size_t k = 0; k < n; ++k) {
            void* b = chunk + chunk_header + k * block;
            *static_cast<void**>(b) = pool.free_blocks;
            pool.free_blocks = b;
        }
        // Doubles without passing the limit: with a limit of 20 the chunks hold 1, 2, 4, 8, 16 and
        // then 20 blocks.
        pool.next_blocks_per_chunk =
            n <= m_options.max_blocks_per_chunk / 2 ? 2 * n : m_options.max_blocks_per_chunk;
    }
    void* b = pool.free_blocks;
    pool.free_blocks = *static_cast<void**>(b);
    return b;
}

void pool_engine::deallocate(void* p, std::size_t bytes, std::size_t alignment) noexcept {
    if (bytes > m_options.largest_required_pool_block || alignment > upstream_alignment) {
        auto* header = header_of(p);
        header->link.previous->next = header->link.next;
        header->link.next->previous = header->link.previous;
        give_back(m_upstream, header);
        return;
    }
    // Any size that rounds to the same pool finds the same list. The link overwrites the first
    // word of the user's data, and the block is reused before older free ones.
    pool_header& pool = m_pool_array[pool_index(bytes)];
    *static_cast<void**>(p) = pool.free_blocks;
    pool.free_blocks = p;
}

void pool_engine::release() noexcept {
    for (oversized_link* l = m_oversized_blocks.next; l != &m_oversized_blocks;) {
        // The link is part of the block being given back, so the next one is read first.
        oversized_link* next = l->next;
        give_back(m_upstream, reinterpret_cast<oversized_header_record*>(l));
        l = next;
    }
    m_oversized_blocks.next = m_oversized_blocks.previous = &m_oversized_blocks;
    for (std::size_t i = 0; m_pool_array && i < m_pool_array_size; ++i) {
        pool_header& pool = m_pool_array[i];
        // The free blocks lie inside the chunks returned below, so the list is dropped as a whole.
        // The pool array itself stays, ready for further allocations.
        pool.free_blocks = nullptr;
        for (void* chunk = pool.chunks; chunk;) {
            auto* header = static_cast<chunk_header_record*>(chunk);
            void* older = header->older;
            m_upstream->do_deallocate(chunk, header->size, upstream_alignment);
            chunk = older;
        }
        pool.chunks = nullptr;
        pool.next_blocks_per_chunk = 1;
    }
}

}  // namespace quelm::container::pmr
