#pragma once

// How every operation of the library reports a failure: with `ec` given, the
// code (err in the system category) is stored there and the call returns;
// with a null `ec`, filesystem_error is thrown with `message` (the operation's
// full name, "quelm::filesystem::...") and the paths given. Internal.

#include <quelm/filesystem/path.hpp>
#include <quelm/system/error_code.hpp>
#include <quelm/win32/errors.hpp>

namespace quelm::filesystem::detail {

void emit_error(int err, system::error_code* ec, char const* message);
void emit_error(int err, path const& p1, system::error_code* ec, char const* message);
void emit_error(int err, path const& p1, path const& p2, system::error_code* ec,
                char const* message);

// The last error of a failed call; never 0, so that a failure is never
// taken for success.
inline int last_error_of_failure() noexcept {
    win32::DWORD const e = win32::GetLastError();
    return e != 0 ? static_cast<int>(e) : static_cast<int>(win32::ERROR_GEN_FAILURE);
}

// The same for a code of any category.
void emit_error(system::error_code const& code, path const& p1, system::error_code* ec, char const* message);
void emit_error(system::error_code const& code, path const& p1, path const& p2, system::error_code* ec,
                char const* message);
}  // namespace quelm::filesystem::detail
