#pragma once

// The failure texts of the devices. Internal.

#include <string>

namespace quelm::iostreams::detail {

// `msg`, then ": " and the system's message for the calling thread's last
// error, exactly as the system gives it, when there is an error and a message.
std::string format_failure_text(char const* msg);

// Throws std::ios_base::failure with `msg` alone, wrapped.
[[noreturn]] void throw_failure(char const* msg);

// Throws std::ios_base::failure with the failure text, wrapped.
[[noreturn]] void throw_system_failure(char const* msg);

}  // namespace quelm::iostreams::detail
