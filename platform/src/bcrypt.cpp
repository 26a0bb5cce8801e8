/*
 * Serves the random-number part of the BCrypt interface from the kernel's getrandom. Opening hands
 * out the address of one static object, so handles need no allocation, and closing one only checks
 * its arguments and releases nothing. Successful draws add to a counter, which the testing
 * namespace reads.
 */
#include <sys/random.h>

#include <atomic>
#include <cerrno>
#include <cwchar>

#include <quelm/win32/bcrypt.hpp>

#include "failure.hpp"

namespace quelm::win32 {

namespace {

// Every open of the one provider hands out this object's address.
struct rng_provider {
    char unused;
};
rng_provider the_rng_provider;

std::atomic<unsigned long> successful_draws{0};

bool is_provider(BCRYPT_ALG_HANDLE handle) noexcept { return handle == &the_rng_provider; }

}  // namespace

NTSTATUS BCryptOpenAlgorithmProvider(BCRYPT_ALG_HANDLE* algorithm, LPCWSTR algorithm_id,
                                     LPCWSTR implementation, ULONG flags) noexcept {
    if (DWORD e = detail::injected_failure("BCryptOpenAlgorithmProvider"))
        return static_cast<NTSTATUS>(e);
    if (algorithm == nullptr || algorithm_id == nullptr || flags != 0)
        return STATUS_INVALID_PARAMETER;
    if (std::wcscmp(algorithm_id, BCRYPT_RNG_ALGORITHM) != 0 || implementation != nullptr)
        return STATUS_NOT_FOUND;
    *algorithm = &the_rng_provider;
    return STATUS_SUCCESS;
}

NTSTATUS BCryptGenRandom(BCRYPT_ALG_HANDLE algorithm, PUCHAR buffer, ULONG length,
                         ULONG flags) noexcept {
    if (DWORD e = detail::injected_failure("BCryptGenRandom")) return static_cast<NTSTATUS>(e);
    // The system-preferred flag requires a null handle, and other flag values require the
    // provider's handle.
    if (flags == BCRYPT_USE_SYSTEM_PREFERRED_RNG ? algorithm != nullptr : !is_provider(algorithm))
        return flags == BCRYPT_USE_SYSTEM_PREFERRED_RNG || flags == 0 ? STATUS_INVALID_HANDLE
                                                                       : STATUS_INVALID_PARAMETER;
    if (buffer == nullptr && length != 0) return STATUS_INVALID_PARAMETER;
    // getrandom may deliver less than asked: if 300 of 1000 bytes arrive, the loop moves on by 300
    // and asks for 700. A call interrupted by a signal is simply repeated.
    while (length != 0) {
        ssize_t n = ::getrandom(buffer, length, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return STATUS_UNSUCCESSFUL;
        }
        buffer += n;
        length -= static_cast<ULONG>(n);
    }
    // Counts calls, not bytes; a call with length 0 skips the loop and is counted too.
    successful_draws.fetch_add(1, std::memory_order_relaxed);
    return STATUS_SUCCESS;
}

NTSTATUS BCryptCloseAlgorithmProvider(BCRYPT_ALG_HANDLE algorithm, ULONG flags) noexcept {
    if (DWORD e = detail::injected_failure("BCryptCloseAlgorithmProvider"))
        return static_cast<NTSTATUS>(e);
    if (!is_provider(algorithm)) return STATUS_INVALID_HANDLE;
    if (flags != 0) return STATUS_INVALID_PARAMETER;
    return STATUS_SUCCESS;
}

namespace testing {

unsigned long bcrypt_random_draws() noexcept {
    return successful_draws.load(std::memory_order_relaxed);
}

}  // namespace testing

}  // namespace quelm::win32
