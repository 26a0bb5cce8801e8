#pragma once

// Searches for an address among a wait-state list's addresses.

#include <cstddef>

namespace quelm::atomics::detail::lock_pool {

using address = void const volatile*;

// The index of the first entry of addrs[0, size) equal to `addr`, or a value
// >= size when there is none. The vector forms read addrs[size] too when
// `size` is odd; that slot must hold null (never a searched address).
using find_address_fn = std::size_t (*)(address addr, address const* addrs, std::size_t size);

// Below this many entries the plain loop beats setting up the vectors.
inline constexpr std::size_t vector_threshold = 12;

inline std::size_t find_address_plain(address addr, address const* addrs,
                                      std::size_t size) noexcept {
    for (std::size_t i = 0; i < size; ++i)
        if (addrs[i] == addr) return i;
    return size;
}

std::size_t find_address_sse2(address addr, address const* addrs, std::size_t size) noexcept;
std::size_t find_address_sse41(address addr, address const* addrs, std::size_t size) noexcept;

// The form this processor runs fastest, chosen by CPUID on the first call.
std::size_t find_address_selected(address addr, address const* addrs, std::size_t size) noexcept;

// Short lists inline, longer ones through the processor's choice.
inline std::size_t find_address(address addr, address const* addrs, std::size_t size) noexcept {
    if (size < vector_threshold) return find_address_plain(addr, addrs, size);
    return find_address_selected(addr, addrs, size);
}

}  // namespace quelm::atomics::detail::lock_pool
