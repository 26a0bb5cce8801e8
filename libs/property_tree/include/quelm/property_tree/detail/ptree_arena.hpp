#pragma once

// Bulk memory for the entries and children containers of a tree built in one
// go (the XML reader's): pieces are carved from blocks of block_size bytes,
// aligned to their size, so that a piece finds its block from its address.
// Each block counts its live pieces and goes back to the system when the last
// is released, whichever tree holds that piece by then (subtrees may be
// swapped into other trees and outlive the tree they were read into).
// Released pieces are not reused: a block lives as long as its longest-lived
// piece. Counts are atomic, so trees sharing a block may die in different
// threads; one arena is used by one thread at a time.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define QUELM_PTREE_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define QUELM_PTREE_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define QUELM_PTREE_POISON(p, n) ((void)(p), (void)(n))
#define QUELM_PTREE_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace quelm::property_tree::detail {

class ptree_arena {
public:
    static constexpr std::size_t block_size = std::size_t{1} << 18;

    ptree_arena() = default;
    ptree_arena(ptree_arena const&) = delete;
    ptree_arena& operator=(ptree_arena const&) = delete;
    ~ptree_arena() { close_block(); }

    // `size` bytes aligned for pointers; throws std::bad_alloc.
    void* allocate(std::size_t size) {
        size = (size + alignment - 1) & ~(alignment - 1);
        if (static_cast<std::size_t>(end_ - next_) < size) open_block();
        void* piece = next_;
        next_ += size;
        ++carved_;
        QUELM_PTREE_UNPOISON(piece, size);
        return piece;
    }

    // Gives back `count` pieces of the block that holds `piece`.
    static void release(void* piece, std::size_t count) noexcept {
        block_header* block = block_of(piece);
        if (block->live.fetch_sub(count, std::memory_order_acq_rel) == count) free_block(block);
    }

    static void poison(void* piece, std::size_t size) noexcept {
        QUELM_PTREE_POISON(piece, (size + alignment - 1) & ~(alignment - 1));
    }

    static void* block_address(void const* piece) noexcept { return block_of(piece); }

private:
    // Entries and containers hold pointers and strings, nothing aligned wider.
    static constexpr std::size_t alignment = alignof(void*);
    // Held by the arena while it carves from a block, so that pieces released
    // meanwhile never free the block under it.
    static constexpr std::size_t hold = std::size_t{1} << 62;

    struct alignas(alignof(std::max_align_t)) block_header {
        std::atomic<std::size_t> live;
    };

    static block_header* block_of(void const* piece) noexcept {
        return reinterpret_cast<block_header*>(reinterpret_cast<std::uintptr_t>(piece) & ~(block_size - 1));
    }

    static void free_block(block_header* block) noexcept {
        block->~block_header();
        QUELM_PTREE_UNPOISON(block, block_size);
        ::operator delete(block, std::align_val_t(block_size));
    }

    void open_block() {
        void* memory = ::operator new(block_size, std::align_val_t(block_size));
        close_block();
        current_ = new (memory) block_header{{hold}};
        next_ = static_cast<char*>(memory) + sizeof(block_header);
        end_ = static_cast<char*>(memory) + block_size;
        QUELM_PTREE_POISON(next_, static_cast<std::size_t>(end_ - next_));
        carved_ = 0;
    }

    // Trades the arena's hold on the current block for the pieces carved from it.
    void close_block() noexcept {
        if (!current_) return;
        std::size_t const unused = hold - carved_;
        if (current_->live.fetch_sub(unused, std::memory_order_acq_rel) == unused) free_block(current_);
        current_ = nullptr;
        next_ = end_ = nullptr;
    }

    block_header* current_ = nullptr;
    char* next_ = nullptr;
    char* end_ = nullptr;
    std::size_t carved_ = 0;
};

// Releases arena pieces in runs: consecutive pieces of one block cost one
// atomic update. Pieces from the heap are deleted at once.
class ptree_piece_releaser {
public:
    ptree_piece_releaser() = default;
    ptree_piece_releaser(ptree_piece_releaser const&) = delete;
    ptree_piece_releaser& operator=(ptree_piece_releaser const&) = delete;
    ~ptree_piece_releaser() { flush(); }

    // `piece` of `size` bytes, already destroyed, from the arena when
    // `from_arena`, else from operator new.
    void release(void* piece, std::size_t size, bool from_arena) noexcept {
        if (!from_arena) {
            ::operator delete(piece);
            return;
        }
        ptree_arena::poison(piece, size);
        void* const block = ptree_arena::block_address(piece);
        if (block != block_) {
            flush();
            block_ = block;
            first_ = piece;
        }
        ++pending_;
    }

    void flush() noexcept {
        if (pending_) ptree_arena::release(first_, pending_);
        pending_ = 0;
        block_ = nullptr;
    }

private:
    void* block_ = nullptr;
    void* first_ = nullptr;
    std::size_t pending_ = 0;
};

}  // namespace quelm::property_tree::detail
