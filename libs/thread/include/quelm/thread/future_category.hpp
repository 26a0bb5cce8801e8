#pragma once

// The error category of futures ("future"); compared by address.

#include <quelm/system/error_code.hpp>
#include <quelm/thread/config.hpp>

namespace quelm {

QUELM_THREAD_DECL system::error_category const& future_category() noexcept;

}  // namespace quelm
