#pragma once

// Searches for an address among a wait-state list's addresses.

#include <cstddef>

namespace quelm::atomics::detail::lock_pool {

using address = void const volatile*;

// The index of the first entry of addrs[0, size) equal to `addr`, or a value
// >= size when there is none. The vector forms read addrs[size] too when
// `size` is odd; that slot must hold null (never a searched address).
using find_address_fn = std::size_t (*)(address addr, address const* addrs, std::size_t size);

std::size_t find_address_plain(address addr, address const* addrs, std::size_t size) noexcept;
std::size_t find_address_sse2(address addr, address const* addrs, std::size_t size) noexcept;
std::size_t find_address_sse41(address addr, address const* addrs, std::size_t size) noexcept;

// The fastest form this processor runs, chosen by CPUID on the first call.
std::size_t find_address(address addr, address const* addrs, std::size_t size) noexcept;

}  // namespace quelm::atomics::detail::lock_pool
