#pragma once

// How the error-code forms of the clocks report.

#include <quelm/exception/wrapexcept.hpp>
#include <quelm/system/error_code.hpp>
#include <quelm/system/system_error.hpp>

namespace quelm::chrono::detail {

// Clears `ec` after a successful read, unless it is the throwing sentinel.
inline void clear_unless_throwing(system::error_code& ec) noexcept {
    if (!system::is_throwing_code(ec)) ec.clear();
}

// Stores a failed read's code (system category) in `ec`, or throws it with
// `prefix` when `ec` is the throwing sentinel.
inline void report_failure(system::error_code& ec, unsigned long code, char const* prefix) {
    int value = static_cast<int>(code);
    if (system::is_throwing_code(ec))
        throw_wrapped(system::system_error(value, system::system_category(), prefix));
    ec.assign(value, system::system_category());
}

}  // namespace quelm::chrono::detail
