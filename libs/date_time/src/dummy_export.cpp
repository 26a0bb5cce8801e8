/*
 * Holds the function's empty body, giving the shared object a symbol to export.
 */
#include <quelm/date_time/gregorian/dummy_export.hpp>

namespace quelm::gregorian {

void date_time_dummy_exported_function() {}

}  // namespace quelm::gregorian
