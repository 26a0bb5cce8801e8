#pragma once

// unique_path: a name unlikely to exist, made from a model by replacing each
// `%` with a random lower-case hexadecimal digit from the system's
// cryptographic generator; every other character is copied.
//
//   path tmp = unique_path(L"build-%%%%-%%%%");   // build-3f0a-9c1e
//
// A failure of the generator is reported in the system category with the
// text "quelm::filesystem::unique_path" (no path): thrown as
// filesystem_error, or stored in `ec` with an empty result. No partial result
// is returned. Safe in any number of threads.

#include <quelm/filesystem/config.hpp>
#include <quelm/filesystem/exception.hpp>
#include <quelm/filesystem/path.hpp>
#include <quelm/system/error_code.hpp>

namespace quelm::filesystem {

namespace detail {
// Null `ec`: throws on failure. Given `ec`: cleared on success.
QUELM_FILESYSTEM_DECL path unique_path(path const& model, system::error_code* ec);
}  // namespace detail

inline path unique_path(path const& model = path(L"%%%%-%%%%-%%%%-%%%%")) {
    return detail::unique_path(model, nullptr);
}

inline path unique_path(path const& model, system::error_code& ec) noexcept {
    return detail::unique_path(model, &ec);
}

}  // namespace quelm::filesystem
