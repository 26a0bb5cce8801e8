#pragma once

// How every operation of the library reports a failure: with `ec` given, the
// code (err in the system category) is stored there and the call returns;
// with a null `ec`, filesystem_error is thrown with `message` (the operation's
// full name, "quelm::filesystem::...") and the paths given. Internal.

#include <quelm/filesystem/path.hpp>
#include <quelm/system/error_code.hpp>

namespace quelm::filesystem::detail {

void emit_error(int err, system::error_code* ec, char const* message);
void emit_error(int err, path const& p1, system::error_code* ec, char const* message);
void emit_error(int err, path const& p1, path const& p2, system::error_code* ec,
                char const* message);

}  // namespace quelm::filesystem::detail
