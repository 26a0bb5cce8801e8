#pragma once

// The date/time library is header-level; its shared object exists so that
// programs which link against it find it, and exports this one function.

#include <quelm/date_time/config.hpp>

namespace quelm::gregorian {

// Does nothing.
QUELM_DATE_TIME_DECL void date_time_dummy_exported_function();

}  // namespace quelm::gregorian
