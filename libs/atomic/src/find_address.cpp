#include "find_address.hpp"

#include <cpuid.h>
#include <emmintrin.h>
#include <smmintrin.h>

#include <atomic>
#include <cstdint>

namespace quelm::atomics::detail::lock_pool {

namespace {

// 64-bit lane equality from 32-bit compares: a lane is equal when both its
// halves are.
struct sse2_lanes {
    static __m128i equal(__m128i a, __m128i b) noexcept {
        __m128i halves = _mm_cmpeq_epi32(a, b);
        return _mm_and_si128(halves, _mm_shuffle_epi32(halves, _MM_SHUFFLE(2, 3, 0, 1)));
    }
};

struct sse41_lanes {
    __attribute__((target("sse4.1"))) static __m128i equal(__m128i a, __m128i b) noexcept {
        return _mm_cmpeq_epi64(a, b);
    }
};

// Bit 2k+j set when addrs[2k+j] equals the key, for `Pairs` pairs of
// addresses. The common answer is "none", found with one test of all lanes.
template <class Lanes, int Pairs>
unsigned match_mask(address const* addrs, __m128i key) noexcept {
    __m128i equal[Pairs];
    __m128i any = _mm_setzero_si128();
#pragma GCC unroll 8
    for (int k = 0; k < Pairs; ++k) {
        equal[k] = Lanes::equal(_mm_loadu_si128(reinterpret_cast<__m128i const*>(addrs) + k), key);
        any = _mm_or_si128(any, equal[k]);
    }
    if (_mm_movemask_epi8(any) == 0) return 0;
    unsigned mask = 0;
#pragma GCC unroll 8
    for (int k = 0; k < Pairs; ++k)
        mask |= static_cast<unsigned>(_mm_movemask_pd(_mm_castsi128_pd(equal[k]))) << (2 * k);
    return mask;
}

// 16 addresses a step, then a block of 8, 4 and 2, over `size` rounded up to
// an even count. The callers below carry the target and inline all of this.
template <class Lanes>
std::size_t vector_search(address addr, address const* addrs, std::size_t size) noexcept {
    if (size < vector_threshold) return find_address_plain(addr, addrs, size);
    __m128i key = _mm_set1_epi64x(static_cast<long long>(reinterpret_cast<std::uintptr_t>(addr)));
    std::size_t even = (size + 1) & ~std::size_t{1};
    std::size_t i = 0;
    for (; i + 16 <= even; i += 16)
        if (unsigned m = match_mask<Lanes, 8>(addrs + i, key)) return i + __builtin_ctz(m);
    if (i + 8 <= even) {
        if (unsigned m = match_mask<Lanes, 4>(addrs + i, key)) return i + __builtin_ctz(m);
        i += 8;
    }
    if (i + 4 <= even) {
        if (unsigned m = match_mask<Lanes, 2>(addrs + i, key)) return i + __builtin_ctz(m);
        i += 4;
    }
    if (i + 2 <= even) {
        if (unsigned m = match_mask<Lanes, 1>(addrs + i, key)) return i + __builtin_ctz(m);
    }
    return size;
}

find_address_fn select_find_address() noexcept {
    unsigned eax, ebx, ecx, edx;
    if (__get_cpuid_max(0, nullptr) < 1) return find_address_plain;
    __cpuid(1, eax, ebx, ecx, edx);
    if (ecx & (1u << 19)) return find_address_sse41;
    if (edx & (1u << 26)) return find_address_sse2;
    return find_address_plain;
}

std::size_t find_address_first_call(address addr, address const* addrs, std::size_t size) noexcept;

// Every thread that finds it unset stores the same choice, so relaxed order
// is enough.
std::atomic<find_address_fn> selected{find_address_first_call};

std::size_t find_address_first_call(address addr, address const* addrs, std::size_t size) noexcept {
    find_address_fn choice = select_find_address();
    selected.store(choice, std::memory_order_relaxed);
    return choice(addr, addrs, size);
}

}  // namespace

__attribute__((flatten)) std::size_t find_address_sse2(address addr, address const* addrs,
                                                       std::size_t size) noexcept {
    return vector_search<sse2_lanes>(addr, addrs, size);
}

__attribute__((target("sse4.1"), flatten)) std::size_t find_address_sse41(
    address addr, address const* addrs, std::size_t size) noexcept {
    return vector_search<sse41_lanes>(addr, addrs, size);
}

std::size_t find_address_selected(address addr, address const* addrs, std::size_t size) noexcept {
    return selected.load(std::memory_order_relaxed)(addr, addrs, size);
}

}  // namespace quelm::atomics::detail::lock_pool
