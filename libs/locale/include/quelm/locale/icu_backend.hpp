#pragma once

// Entry points of the ICU backend that callers may use on their own.
//
//   auto cvt = quelm::locale::impl_icu::create_uconv_converter("Shift_JIS");
//   if (cvt) { /* cvt->max_len() == 2 */ }

#include <memory>
#include <string>

#include <quelm/locale/config.hpp>
#include <quelm/locale/util/base_converter.hpp>

namespace quelm::locale::impl_icu {

// A base_converter over an ICU converter for `charset` (stop callbacks, one
// character per call), or null when ICU does not know the charset.
QUELM_LOCALE_DECL std::unique_ptr<util::base_converter> create_uconv_converter(
    std::string const& charset);

}  // namespace quelm::locale::impl_icu
