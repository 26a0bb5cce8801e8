/*
 * Gives a failed operation one of two endings, chosen by whether the caller passed an ec. The
 * overloads taking an int first wrap it in the system category, while those taking an error_code
 * pass it on with its category unchanged. Paths travel only in the thrown filesystem_error, so
 * with ec set they are dropped.
 */
#include "error_reporting.hpp"

#include <quelm/filesystem/exception.hpp>

namespace quelm::filesystem::detail {

void emit_error(int err, system::error_code* ec, char const* message) {
    system::error_code const code(err, system::system_category());
    // With ec given the call returns normally, so an operation must follow it with its own return
    // or it would carry on after the failure.
    if (ec != nullptr) {
        *ec = code;
        return;
    }
    throw filesystem_error(message, code);
}

void emit_error(int err, path const& p1, system::error_code* ec, char const* message) {
    system::error_code const code(err, system::system_category());
    if (ec != nullptr) {
        *ec = code;
        return;
    }
    throw filesystem_error(message, p1, code);
}

void emit_error(int err, path const& p1, path const& p2, system::error_code* ec,
                char const* message) {
    system::error_code const code(err, system::system_category());
    if (ec != nullptr) {
        *ec = code;
        return;
    }
    throw filesystem_error(message, p1, p2, code);
}

void emit_error(system::error_code const& code, path const& p1, system::error_code* ec, char const* message) {
    if (ec != nullptr) {
        *ec = code;
        return;
    }
    throw filesystem_error(message, p1, code);
}

void emit_error(system::error_code const& code, path const& p1, path const& p2, system::error_code* ec,
                char const* message) {
    if (ec != nullptr) {
        *ec = code;
        return;
    }
    throw filesystem_error(message, p1, p2, code);
}

}  // namespace quelm::filesystem::detail
