#pragma once

// Test-only fault injection: makes stand-ins fail the way Windows can but
// Linux never does, so that callers' failure roads can be exercised.

#include <quelm/win32/config.hpp>
#include <quelm/win32/types.hpp>

namespace quelm::win32::testing {

// The next `count` calls of the stand-in named `call` (its Windows name, for
// example "CreateEventA") fail with `error` as their last error, without doing
// anything else. Arming a name again replaces its count and error.
QUELM_PLATFORM_DECL void fail_next(char const* call, DWORD error, unsigned count = 1) noexcept;

// Disarms every injected failure.
QUELM_PLATFORM_DECL void clear_failures() noexcept;

// RAII form for tests: disarms everything when it goes out of scope.
struct scoped_failure {
    scoped_failure(char const* call, DWORD error, unsigned count = 1) noexcept {
        fail_next(call, error, count);
    }
    ~scoped_failure() { clear_failures(); }
    scoped_failure(scoped_failure const&) = delete;
    scoped_failure& operator=(scoped_failure const&) = delete;
};

}  // namespace quelm::win32::testing
