#pragma once

// The ICU backend's calendar category (internal): a calendar_facet whose
// calendars are ICU calendars of the locale's calendar system.

#include <locale>

#include "icu/formatter.hpp"

namespace quelm::locale::impl_icu {

// `base` plus an icu_calendar_facet for `data`.
std::locale make_calendar_facet(std::locale const& base, icu_locale_data const& data);

}  // namespace quelm::locale::impl_icu
