#pragma once

// Chunk layout of the process heap: boundary-tagged chunks of multiples of 16
// bytes, each starting with {previous_size, size_word}. The user pointer is the
// chunk address + 16; an in-use chunk also owns the previous_size word of the
// chunk behind it, so its overhead is 8 bytes.

#include <cstddef>
#include <cstdint>

namespace quelm::container::detail {

inline constexpr std::size_t chunk_alignment = 16;
inline constexpr std::size_t chunk_header = 16;
inline constexpr std::size_t min_chunk = 32;
inline constexpr std::size_t in_use_overhead = 8;
inline constexpr std::size_t mapped_overhead = 16;
inline constexpr std::size_t largest_request = ~std::size_t{0} - 127;  // 2^64 - 128
inline constexpr std::size_t max_size_value = ~std::size_t{0};
inline constexpr std::size_t small_request_limit = 232;
inline constexpr std::size_t min_large_chunk = 256;
inline constexpr std::size_t small_bin_count = 32;
inline constexpr std::size_t tree_bin_count = 32;
inline constexpr std::size_t top_foot = 80;
inline constexpr std::size_t segment_record_chunk = 48;
inline constexpr std::size_t segment_pad = top_foot + 16;
inline constexpr std::size_t mapped_pad = 6 * 8 + 15;
inline constexpr std::size_t mapped_tail = 32;
inline constexpr std::size_t release_check_interval = 4095;

// size_word flag bits; a directly mapped chunk has neither.
inline constexpr std::size_t previous_in_use = 1;
inline constexpr std::size_t current_in_use = 2;
inline constexpr std::size_t flag_bits = previous_in_use | current_in_use;
inline constexpr std::size_t fencepost = 8 | flag_bits;  // ends a segment's chunk walk

struct chunk {
    std::size_t previous_size;
    std::size_t size_word;
    chunk* forward;   // free chunks only
    chunk* backward;  // free chunks only
};

// A free chunk of 256 bytes or more: a ring of equal sizes, one of which is
// linked into its bin's bitwise trie (the others have a null parent).
struct tree_chunk {
    std::size_t previous_size;
    std::size_t size_word;
    tree_chunk* forward;
    tree_chunk* backward;
    tree_chunk* child[2];
    tree_chunk* parent;
    std::uint32_t index;
};

inline char* bytes(void const* p) noexcept {
    return static_cast<char*>(const_cast<void*>(p));
}
inline chunk* chunk_at(void const* base, std::size_t offset) noexcept {
    return reinterpret_cast<chunk*>(bytes(base) + offset);
}
inline chunk* chunk_below(void const* base, std::size_t offset) noexcept {
    return reinterpret_cast<chunk*>(bytes(base) - offset);
}
inline chunk* chunk_of(void const* user) noexcept {
    return chunk_below(user, chunk_header);
}
inline void* user_pointer(chunk const* c) noexcept {
    return bytes(c) + chunk_header;
}

inline std::size_t size_of(chunk const* c) noexcept {
    return c->size_word & ~flag_bits;
}
inline bool has_current_in_use(chunk const* c) noexcept {
    return c->size_word & current_in_use;
}
inline bool has_previous_in_use(chunk const* c) noexcept {
    return c->size_word & previous_in_use;
}
// In use: anything but a free chunk inside a segment (directly mapped counts).
inline bool is_in_use(chunk const* c) noexcept {
    return (c->size_word & flag_bits) != previous_in_use;
}
inline bool is_mapped(chunk const* c) noexcept {
    return (c->size_word & flag_bits) == 0;
}
inline chunk* next_chunk(chunk const* c) noexcept {
    return chunk_at(c, size_of(c));
}

// Chunk size that serves a request of n bytes (n below largest_request).
constexpr std::size_t request_size(std::size_t n) noexcept {
    return n < 23 ? min_chunk : (n + 23) & ~std::size_t{15};
}

// Bytes to add to `p` to make it a multiple of 16.
inline std::size_t align_offset(void const* p) noexcept {
    return (chunk_alignment - (reinterpret_cast<std::uintptr_t>(p) & (chunk_alignment - 1))) &
           (chunk_alignment - 1);
}

// The first chunk address at or above `base` whose user pointer is aligned.
inline chunk* first_chunk_at(void const* base) noexcept {
    return chunk_at(base, align_offset(bytes(base) + chunk_header));
}

inline std::size_t usable_size(chunk const* c) noexcept {
    return size_of(c) - (is_mapped(c) ? mapped_overhead : in_use_overhead);
}

// Marks c in use with size s, keeping c's previous-in-use bit, and tells the
// chunk behind it.
inline void set_in_use(chunk* c, std::size_t s) noexcept {
    c->size_word = (c->size_word & previous_in_use) | s | current_in_use;
    chunk_at(c, s)->size_word |= previous_in_use;
}

// Marks c in use with size s behind an in-use chunk.
inline void set_in_use_after_in_use(chunk* c, std::size_t s) noexcept {
    c->size_word = s | flag_bits;
    chunk_at(c, s)->size_word |= previous_in_use;
}

// Header and footer of a free chunk behind an in-use chunk.
inline void set_free(chunk* c, std::size_t s) noexcept {
    c->size_word = s | previous_in_use;
    chunk_at(c, s)->previous_size = s;
}

constexpr bool is_small(std::size_t chunk_size) noexcept {
    return chunk_size < min_large_chunk;
}
constexpr std::uint32_t small_index(std::size_t chunk_size) noexcept {
    return static_cast<std::uint32_t>(chunk_size >> 3);
}

// Tree bin of a chunk size of 256 or more: two bins per power of two.
inline std::uint32_t tree_index(std::size_t s) noexcept {
    std::size_t x = s >> 8;
    if (x > 0xFFFF) return tree_bin_count - 1;
    unsigned k = 63 - static_cast<unsigned>(__builtin_clzll(x));
    return static_cast<std::uint32_t>(2 * k + ((s >> (k + 7)) & 1));
}

// Shift that brings the first trie-branching bit of bin i's sizes to the top.
constexpr unsigned tree_key_shift(std::uint32_t i) noexcept {
    return i == tree_bin_count - 1 ? 0 : 57 - (i >> 1);
}

}  // namespace quelm::container::detail
