// Many blocks in one locked pass: equal nodes or arrays carved from shared
// chunks (every piece an ordinary chunk that can be freed alone), and freeing
// a whole chain.

#include <quelm/container/dlmalloc.hpp>

#include "extension/in_use_counter.hpp"
#include "heap/heap_state.hpp"

namespace quelm::container {

using namespace detail;

namespace {

constexpr std::size_t default_run_bytes = 4096;

bool multiplication_overflows(std::size_t a, std::size_t b, std::size_t& product) noexcept {
    return __builtin_mul_overflow(a, b, &product);
}

// Direct mapping off (every piece must be an ordinary chunk) and the chain's
// state at entry, restored on failure. The caller holds the heap lock.
class chain_transaction {
public:
    explicit chain_transaction(quelm_cont_memchain_impl* chain) noexcept
        : chain_(chain),
          count_(chain->block_count),
          last_link_(chain->last_link),
          link_value_(*chain->last_link),
          flags_(global_heap.flags.load(std::memory_order_relaxed)) {
        global_heap.flags.store(flags_ & ~heap_flag_direct_map, std::memory_order_relaxed);
    }
    ~chain_transaction() { global_heap.flags.store(flags_, std::memory_order_relaxed); }

    // Cuts the chunk of `block` into pieces of the given chunk sizes (the
    // last one takes the rest of the chunk) and appends them in address order.
    template <class SizeOf>
    void append(void* block, std::size_t pieces, SizeOf size_of_piece, void* last_value) noexcept {
        chunk* c = chunk_of(block);
        std::size_t left = size_of(c);
        count_in_use(left);
        for (std::size_t i = 0; i < pieces; ++i) {
            std::size_t s = i + 1 == pieces ? left : size_of_piece(i);
            c->size_word = s | flag_bits;
            void* user = user_pointer(c);
            *static_cast<void**>(user) = i + 1 == pieces ? last_value : nullptr;
            *chain_->last_link = user;
            chain_->last_link = static_cast<void**>(user);
            left -= s;
            c = chunk_at(c, s);
        }
        chain_->block_count += pieces;
        appended_ += pieces;
    }

    // Frees what this call appended and puts the chain back as it was.
    bool roll_back() noexcept {
        void* p = *last_link_;
        for (std::size_t i = 0; i < appended_; ++i) {
            void* next = *static_cast<void**>(p);
            count_given_back(size_of(chunk_of(p)));
            heap_free_unlocked(p);
            p = next;
        }
        *last_link_ = link_value_;
        chain_->last_link = last_link_;
        chain_->block_count = count_;
        return false;
    }

    void* link_value() const noexcept { return link_value_; }

private:
    quelm_cont_memchain_impl* chain_;
    std::size_t count_;
    void** last_link_;
    void* link_value_;
    std::uint32_t flags_;
    std::size_t appended_ = 0;
};

}  // namespace

bool dlmalloc_multialloc_nodes(std::size_t n, std::size_t element_size,
                               std::size_t contiguous_elements,
                               quelm_cont_memchain_impl* chain) noexcept {
    ensure_params();
    heap_guard guard(global_heap);
    if (element_size == 0 || element_size >= largest_request) return false;
    std::size_t z = request_size(element_size);
    std::size_t run, bytes;
    if (contiguous_elements == 0) {
        run = default_run_bytes / z + (z > default_run_bytes ? 1 : 0);
    } else if (contiguous_elements == max_size_value) {
        if (multiplication_overflows(n, z, bytes)) return false;
        run = n;
    } else {
        if (n < contiguous_elements || multiplication_overflows(contiguous_elements, z, bytes))
            return false;
        run = contiguous_elements;
    }
    chain_transaction transaction(chain);
    for (std::size_t done = 0; done < n;) {
        std::size_t r = run < n - done ? run : n - done;
        void* block = heap_malloc_unlocked(r * z - in_use_overhead);
        if (!block) return transaction.roll_back();
        transaction.append(
            block, r, [z](std::size_t) { return z; }, nullptr);
        done += r;
    }
    return true;
}

bool dlmalloc_multialloc_arrays(std::size_t n, const std::size_t* counts, std::size_t element_size,
                                std::size_t contiguous_elements,
                                quelm_cont_memchain_impl* chain) noexcept {
    ensure_params();
    heap_guard guard(global_heap);
    if (element_size == 0) return false;
    std::size_t largest_count = largest_request / element_size;
    std::size_t group_limit;
    if (contiguous_elements == 0)
        group_limit = default_run_bytes;
    else if (contiguous_elements == max_size_value)
        group_limit = max_size_value - 119;
    else if (contiguous_elements > largest_count)
        return false;
    else
        group_limit = contiguous_elements * element_size;

    chain_transaction transaction(chain);
    auto piece_size = [&](std::size_t j) { return request_size(counts[j] * element_size); };
    for (std::size_t i = 0; i < n;) {
        if (counts[i] > largest_count) return transaction.roll_back();
        std::size_t sum = piece_size(i);
        std::size_t j = i + 1;
        // The first array is always taken; others while the group still fits.
        while (j < n && group_limit >= 8 && sum <= group_limit - 8) {
            if (counts[j] > largest_count) return transaction.roll_back();
            std::size_t z = piece_size(j);
            if (group_limit - 8 - sum < z) break;
            sum += z;
            ++j;
        }
        void* block = heap_malloc_unlocked(sum - in_use_overhead);
        if (!block) return transaction.roll_back();
        transaction.append(
            block, j - i, [&](std::size_t k) { return piece_size(i + k); },
            transaction.link_value());
        i = j;
    }
    return true;
}

void dlmalloc_multidealloc(quelm_cont_memchain_impl* chain) noexcept {
    heap_guard guard(global_heap);
    for (void* p = chain->first; p;) {
        void* next = *static_cast<void**>(p);
        count_given_back(size_of(chunk_of(p)));
        heap_free_unlocked(p);
        p = next;
    }
}

}  // namespace quelm::container
