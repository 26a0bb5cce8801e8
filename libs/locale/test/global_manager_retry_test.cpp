// The process-wide manager's first build, with factories that fail on
// demand: this binary compiles the manager's sources with its own factories
// in place of the library's.

#include <memory>
#include <new>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <quelm/locale/localization_backend.hpp>

#include "backend_factories.hpp"
#include "recording_backend.hpp"

namespace {

int winapi_failures_left = 0;
int built = 0;

std::unique_ptr<quelm::locale::localization_backend> make(char const* name) {
    ++built;
    return locale_test::make_recording(name, std::make_shared<locale_test::log_type>());
}

}  // namespace

namespace quelm::locale {
namespace impl_icu {
std::unique_ptr<localization_backend> new_icu_backend() { return make("icu"); }
}  // namespace impl_icu
namespace impl_win {
std::unique_ptr<localization_backend> new_winapi_backend() {
    if (winapi_failures_left > 0) {
        --winapi_failures_left;
        throw std::bad_alloc();
    }
    return make("winapi");
}
}  // namespace impl_win
namespace impl_std {
std::unique_ptr<localization_backend> new_std_backend() { return make("std"); }
}  // namespace impl_std
}  // namespace quelm::locale

namespace {

using quelm::locale::localization_backend_manager;

TEST(GlobalManagerFirstBuild, AThrowingFactoryIsRetriedByTheNextCall) {
    winapi_failures_left = 2;
    EXPECT_THROW(localization_backend_manager::global(), std::bad_alloc);
    EXPECT_THROW(localization_backend_manager::global(localization_backend_manager()),
                 std::bad_alloc);
    EXPECT_EQ(built, 2);  // "icu" each time, never "std"
    EXPECT_EQ(localization_backend_manager::global().get_all_backends(),
              (std::vector<std::string>{"icu", "winapi", "std"}));
    EXPECT_EQ(built, 5);
    localization_backend_manager::global();
    EXPECT_EQ(built, 5);  // built once; later calls copy it (copies clone, not build)
}

}  // namespace
