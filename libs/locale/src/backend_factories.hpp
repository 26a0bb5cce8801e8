#pragma once

// The factories of the three backends the process-wide manager starts with.
// Each returns a new backend in its initial state: no options, locale not
// yet resolved.

#include <memory>

#include <quelm/locale/localization_backend.hpp>

namespace quelm::locale {
namespace impl_icu {
std::unique_ptr<localization_backend> new_icu_backend();
}
namespace impl_win {
std::unique_ptr<localization_backend> new_winapi_backend();
}
namespace impl_std {
std::unique_ptr<localization_backend> new_std_backend();
}
}  // namespace quelm::locale
