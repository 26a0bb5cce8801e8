#pragma once

// The process-wide default time zone id. New stream states, calendars and
// date/times start from it; an empty id (the initial value) means the
// calendar's default, the local zone. Changing it affects only objects made
// afterwards. Both functions serialise on one lock.

#include <string>

#include <quelm/locale/config.hpp>

namespace quelm::locale::time_zone {

QUELM_LOCALE_DECL std::string global();
// Stores `new_id`; returns the id it replaces.
QUELM_LOCALE_DECL std::string global(std::string const& new_id);

}  // namespace quelm::locale::time_zone
