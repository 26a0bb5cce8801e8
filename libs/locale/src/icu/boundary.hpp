#pragma once

// The ICU backend's boundary category (internal): the boundary_indexing
// facets over ICU break iterators.

#include <locale>

#include <quelm/locale/localization_backend.hpp>

#include "icu/formatter.hpp"

namespace quelm::locale::impl_icu {

// `base` plus the boundary_indexing facet of `type` for `data`; any type
// other than narrow or wide gives `base` unchanged.
std::locale make_boundary_facet(std::locale const& base, icu_locale_data const& data,
                                char_facet_t type);

}  // namespace quelm::locale::impl_icu
