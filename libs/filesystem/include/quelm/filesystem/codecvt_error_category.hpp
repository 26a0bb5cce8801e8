#pragma once

// The category of path conversion failures: the value is the facet's result
// (1 partial, 2 error, 3 noconv). name() is "codecvt"; message() gives "ok",
// "partial", "error", "noconv", or "unknown error" for other values. The
// category compares by address.

#include <quelm/filesystem/config.hpp>
#include <quelm/system/error_code.hpp>

namespace quelm::filesystem {

QUELM_FILESYSTEM_DECL system::error_category const& codecvt_error_category() noexcept;

}  // namespace quelm::filesystem
