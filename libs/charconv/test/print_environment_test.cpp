// Printed text does not depend on the locale (global or per thread) or on
// the floating-point rounding mode, also where the runtime's formatter
// prints the wide types.

#include "test_support.hpp"

#include <gtest/gtest.h>

#include <cfenv>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <locale.h>
#include <unistd.h>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace quelm::charconv {
namespace {

using testing::ours;

// Every road: shortest, precision, the runtime formatter for zero and for
// the wide types' precisions.
std::vector<std::string> print_all() {
    std::vector<std::string> texts;
    for (chars_format fmt : {chars_format::fixed, chars_format::scientific, chars_format::general}) {
        texts.push_back(ours(1.5, fmt));
        texts.push_back(ours(1.0 / 3, fmt, 20));
        texts.push_back(ours(2.5f, fmt, 3));
        texts.push_back(ours(1.0L / 3, fmt));
        texts.push_back(ours(1.0L / 3, fmt, 25));
        texts.push_back(ours(0.0L, fmt));
        texts.push_back(ours(__float128(1) / 3, fmt, 25));
        texts.push_back(ours(__float128(0), fmt));
    }
    return texts;
}

// A locale whose decimal point is ',', built into a private directory so
// that no system locale is needed. Empty when localedef cannot build it.
std::string comma_locale() {
    static std::string const name = [] {
        auto dir = std::filesystem::temp_directory_path() / ("quelm_print_locales_" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
        std::string const command =
            "localedef -i de_DE -f UTF-8 " + (dir / "de_DE.UTF-8").string() + " >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0 && !std::filesystem::exists(dir / "de_DE.UTF-8"))
            return std::string();
        setenv("LOCPATH", dir.c_str(), 1);
        return std::string("de_DE.UTF-8");
    }();
    return name;
}

TEST(PrintEnvironment, TextIgnoresTheGlobalLocale) {
    auto const base = print_all();
    std::string const name = comma_locale();
    if (name.empty() || !std::setlocale(LC_ALL, name.c_str())) GTEST_SKIP() << "no de_DE locale";
    ASSERT_EQ(*std::localeconv()->decimal_point, ',');
    auto const other = print_all();
    std::setlocale(LC_ALL, "C");
    EXPECT_EQ(other, base);
}

TEST(PrintEnvironment, TextIgnoresTheThreadLocale) {
    auto const base = print_all();
    std::string const name = comma_locale();
#if defined(__SANITIZE_ADDRESS__)
    __lsan_disable();  // glibc keeps the locale path list of a LOCPATH lookup for good
#endif
    locale_t comma = name.empty() ? nullptr : newlocale(LC_ALL_MASK, name.c_str(), nullptr);
#if defined(__SANITIZE_ADDRESS__)
    __lsan_enable();
#endif
    if (!comma) GTEST_SKIP() << "no de_DE locale";
    locale_t const saved = uselocale(comma);
    auto const other = print_all();
    EXPECT_EQ(uselocale(saved), comma) << "printing changed the thread's locale";
    freelocale(comma);
    EXPECT_EQ(other, base);
}

TEST(PrintEnvironment, TextIgnoresTheRoundingMode) {
    auto const base = print_all();
    int const saved = std::fegetround();
    for (int mode : {FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
        std::fesetround(mode);
        auto const other = print_all();
        EXPECT_EQ(std::fegetround(), mode) << "printing changed the caller's rounding mode";
        std::fesetround(saved);
        EXPECT_EQ(other, base) << "mode " << mode;
    }
}

}  // namespace
}  // namespace quelm::charconv
