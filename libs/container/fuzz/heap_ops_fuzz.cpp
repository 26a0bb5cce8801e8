// Sequences of heap operations read from the input, each block filled with a
// pattern that must survive until it is freed; the heap's own checks abort on
// any corruption they see, and the usage counter must match the live blocks.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <quelm/container/dlmalloc.hpp>

using namespace quelm::container;

namespace {

// The size is what the fuzzer has filled with the pattern, which may be less than the block's
// usable size.
struct block {
    unsigned char* p;
    std::size_t size;
    unsigned char fill;
};

struct reader {
    const std::uint8_t* data;
    std::size_t left;
    // Reads big-endian: bytes 01 02 03 give 0x010203. When input runs out, the value is built from
    // the bytes that were left, or is 0.
    std::uint32_t next(unsigned bytes) {
        std::uint32_t v = 0;
        for (unsigned i = 0; i < bytes && left; ++i, --left) v = v << 8 | *data++;
        return v;
    }
};

void check(block const& b) {
    for (std::size_t i = 0; i < b.size; ++i)
        if (b.p[i] != b.fill) std::abort();
}

// The low two bits choose the range and the rest give the size, up to 255, 4095, 65535 or 524287.
// For example, 0x15 has low bits 1 and yields 5.
std::size_t size_from(std::uint32_t v) {
    switch (v & 3) {
        case 0:
            return v >> 2 & 0xFF;
        case 1:
            return v >> 2 & 0xFFF;
        case 2:
            return v >> 2 & 0xFFFF;
        default:
            return v >> 2 & 0x7FFFF;  // reaches the direct mappings
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    reader in{data, size};
    std::vector<block> live;
    unsigned char fill = 1;
    while (in.left) {
        std::uint32_t op = in.next(1) % 8;
        std::uint32_t arg = in.next(3);
        std::size_t n = size_from(arg);
        // With 128 blocks live, operations 0 and 1 fall through to the last branch and free a
        // block instead, which bounds memory use.
        if (op <= 1 && live.size() < 128) {
            void* p =
                op == 0 ? dlmalloc_malloc(n) : dlmalloc_memalign(n, std::size_t{1} << (arg % 13));
            if (!p) std::abort();
            // The shift runs from 0 to 12, so alignments reach 4096; they are checked from 16
            // upwards.
            if (op == 1 && arg % 13 >= 4 &&
                reinterpret_cast<std::uintptr_t>(p) % (std::size_t{1} << (arg % 13)))
                std::abort();
            live.push_back({static_cast<unsigned char*>(p), n, fill++});
            std::memset(p, live.back().fill, n);
        } else if (live.empty()) {
            continue;
        } else if (op == 2 || op == 3) {
            block& b = live[arg % live.size()];
            check(b);
            unsigned command = op == 2
                                   ? cmd_expand_forward | cmd_allocate_new
                                   : cmd_expand_forward | cmd_expand_backward | cmd_allocate_new;
            std::size_t received = 0;
            auto r =
                dlmalloc_allocation_command(command, 1, 1, n, n + (arg & 0xFF), &received, b.p);
            if (!r.block || received < n) std::abort();
            auto* q = static_cast<unsigned char*>(r.block);
            std::size_t kept = b.size < n ? b.size : n;
            // A block grown backward starts lower while its contents stay at the old address, so
            // the ranges may overlap and need memmove. A new block is separate, and the old one
            // must still be freed.
            if (r.reused)
                std::memmove(q, b.p, kept);
            else {
                std::memcpy(q, b.p, kept);
                dlmalloc_free(b.p);
            }
            b.p = q;
            // The size is first set to the bytes carried over, so the check covers only those;
            // then all n bytes are refilled.
            b.size = kept;
            check(b);
            b.size = n;
            std::memset(q, b.fill, n);
        } else if (op == 4) {
            block& b = live[arg % live.size()];
            std::size_t received = 0;
            if (dlmalloc_shrink(b.p, n, n, &received, 1)) {
                if (received < n) std::abort();
                // The tracked size only goes down: bytes past it were never filled, even if the
                // block has room for n.
                if (n < b.size) b.size = n;
            }
            check(b);
        } else if (op == 5) {
            std::size_t received = 0;
            block& b = live[arg % live.size()];
            if (dlmalloc_grow(b.p, n, n + 64, &received) && received < n) std::abort();
            check(b);
        } else if (op == 6) {
            // An empty chain's last link points at its own first field. If allocation fails the
            // chain stays empty, so freeing it below does nothing.
            quelm_cont_memchain_impl chain{0, nullptr, &chain.first};
            if (!dlmalloc_multialloc_nodes(arg % 64, 1 + (arg >> 8) % 300, arg % 5, &chain) &&
                arg % 5 == 0)
                std::abort();
            dlmalloc_multidealloc(&chain);
        } else {
            std::size_t i = arg % live.size();
            check(live[i]);
            dlmalloc_free(live[i].p);
            live[i] = live.back();
            live.pop_back();
        }
        // Chunk sizes are summed, not requested sizes, because the heap's counter includes its
        // overhead and rounding.
        std::size_t counted = 0;
        for (auto const& b : live) counted += dlmalloc_chunksize(b.p);
        if (counted != dlmalloc_in_use_memory()) std::abort();
    }
    // The heap outlives this call, so leftover blocks must go before the check that nothing is in
    // use.
    for (auto const& b : live) {
        check(b);
        dlmalloc_free(b.p);
    }
    if (!dlmalloc_all_deallocated()) std::abort();
    // Trimming only for some input lengths lets later inputs start both on a trimmed heap and on
    // one that kept its memory.
    if (in.left == 0 && size % 7 == 0) dlmalloc_trim(0);
    return 0;
}
