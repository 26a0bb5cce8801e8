#pragma once

// Non-deterministic 32-bit numbers from a cryptographic service provider
// chosen by name.
//
// Failures throw quelm::system::system_error (wrapped) in the system category,
// with the text "quelm::random_device: <what failed> Cryptographic Service
// Provider <name>" before the system message. One object must not be used by
// several threads at once; different objects are independent.

#include <cstdint>
#include <string>

#include <quelm/random/config.hpp>

namespace quelm::random {

class random_device_impl;

class QUELM_RANDOM_DECL random_device {
public:
    using result_type = std::uint32_t;

    static constexpr result_type min() noexcept { return 0; }
    static constexpr result_type max() noexcept { return 0xFFFFFFFFu; }

    // The platform's basic provider, "Microsoft Base Cryptographic Provider v1.0".
    random_device();

    // The installed provider of that name. Throws "Could not acquire CSP
    // context" when it cannot be opened (a name that is not installed, or one
    // longer than 79 characters, which no provider listing can match).
    explicit random_device(std::string const& provider_name);

    // Closes the provider; a failing close is ignored and never throws.
    ~random_device();

    random_device(random_device const&) = delete;
    random_device& operator=(random_device const&) = delete;

    // An estimate of the bits of entropy per number: always 10.0.
    double entropy() const;

    // The next number, in native byte order. Throws "error while reading"
    // when the provider fails.
    result_type operator()();

private:
    random_device_impl* impl_;
};

}  // namespace quelm::random
