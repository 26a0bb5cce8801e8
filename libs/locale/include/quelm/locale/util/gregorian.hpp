#pragma once

// The backend-independent Gregorian calendar.
//
//   std::locale loc = quelm::locale::util::install_gregorian_calendar(base, "US");
//   quelm::locale::calendar cal(loc, "GMT+2");
//
// Its calendars are proleptic Gregorian over the platform's time functions.
// The zone id "" means the process's local zone (TZ); an id of the form
// GMT[+-]h[:mm] or UTC[+-]h[:mm] (any case, spaces ignored) a fixed offset
// east of UTC, in which "-3:30" is three and a half hours west; any other
// id is plain UTC. At a fixed offset a date before 1970 is refused with
// date_time_error "quelm::locale::gregorian_calendar time is out of range".
// The territory (an upper-case country code) decides only the first day of
// the week: Monday unless the territory keeps another.

#include <locale>
#include <string>

#include <quelm/locale/config.hpp>

namespace quelm::locale::util {

// `base` plus a calendar_facet of the Gregorian calendar for `territory`.
QUELM_LOCALE_DECL std::locale install_gregorian_calendar(std::locale const& base,
                                                         std::string const& territory);

}  // namespace quelm::locale::util
