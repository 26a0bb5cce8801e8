// Results do not depend on the locale (global or per thread) or on the
// floating-point rounding mode.

#include "parse_oracle.hpp"

#include <quelm/charconv/from_chars.hpp>

#include <gtest/gtest.h>

#include <cfenv>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <locale.h>
#include <string>
#include <vector>

namespace quelm::charconv {
namespace {

using test::bits_of;

// Texts for every road: the exact paths, Eisel-Lemire, the slow path, the
// runtime fallback of the wide types (long significands, large exponents).
std::vector<std::string> const texts = {
    "1.5", "0.1", "-2.25e-3", "1e23", "3.14159265358979323846264338327950288419716939937510",
    "123456789012345678901234567890.5", "1.18973149535723176502e4932", "2.5e-4940",
    "18446744073709551617.5", "7.0e-320", "0.000000000000000000000000000000000000012345",
};

struct parsed {
    float f;
    double d;
    long double ld;
    __float128 q;
    bool operator==(parsed const& o) const {
        return bits_of(f) == bits_of(o.f) && bits_of(d) == bits_of(o.d) &&
               bits_of(ld) == bits_of(o.ld) && bits_of(q) == bits_of(o.q);
    }
};

std::vector<parsed> parse_all() {
    std::vector<parsed> out;
    for (auto const& t : texts) {
        parsed p{};
        char const* first = t.data();
        char const* last = first + t.size();
        from_chars(first, last, p.f);
        from_chars(first, last, p.d);
        EXPECT_EQ(from_chars(first, last, p.ld).ptr, last) << t;
        EXPECT_EQ(from_chars(first, last, p.q).ptr, last) << t;
        out.push_back(p);
    }
    return out;
}

void expect_same(std::vector<parsed> const& a, std::vector<parsed> const& b, char const* what) {
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) EXPECT_TRUE(a[i] == b[i]) << what << ": " << texts[i];
}

// The C-locale results agree with the runtime's C-locale parsers.
TEST(FromCharsEnvironment, BaselineAgreesWithTheRuntime) {
    auto base = parse_all();
    for (std::size_t i = 0; i < texts.size(); ++i) {
        double d = test::runtime_parse<double>(texts[i]);
        if (d != 0 && d - d == 0) {
            EXPECT_EQ(bits_of(base[i].d), bits_of(d)) << texts[i];
        }
        EXPECT_EQ(bits_of(base[i].ld), bits_of(test::runtime_parse<long double>(texts[i]))) << texts[i];
        EXPECT_EQ(bits_of(base[i].q), bits_of(test::runtime_parse<__float128>(texts[i]))) << texts[i];
    }
}

TEST(FromCharsEnvironment, ResultsIgnoreTheRoundingMode) {
    auto base = parse_all();
    int const saved = std::fegetround();
    for (int mode : {FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
        std::fesetround(mode);
        auto other = parse_all();
        EXPECT_EQ(std::fegetround(), mode) << "the parse changed the caller's rounding mode";
        std::fesetround(saved);
        expect_same(base, other, "rounding mode");
    }
}

// A locale whose decimal point is ',' built into a private directory, so the
// test needs no system locale. Empty when localedef is unavailable.
std::string comma_locale() {
    static std::string const name = [] {
        auto dir = std::filesystem::temp_directory_path() / ("quelm_locales_" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
        std::string command = "localedef -i de_DE -f UTF-8 " + (dir / "de_DE.UTF-8").string() +
                              " >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0 &&
            !std::filesystem::exists(dir / "de_DE.UTF-8"))
            return std::string();
        setenv("LOCPATH", dir.c_str(), 1);
        return std::string("de_DE.UTF-8");
    }();
    return name;
}

TEST(FromCharsEnvironment, ResultsIgnoreTheGlobalLocale) {
    auto base = parse_all();
    std::string name = comma_locale();
    if (name.empty() || !std::setlocale(LC_ALL, name.c_str())) GTEST_SKIP() << "no de_DE locale";
    ASSERT_EQ(*std::localeconv()->decimal_point, ',');
    auto other = parse_all();
    std::setlocale(LC_ALL, "C");
    expect_same(base, other, "global de_DE locale");
}

TEST(FromCharsEnvironment, ResultsIgnoreTheThreadLocale) {
    auto base = parse_all();
    std::string name = comma_locale();
    // Copied from the global locale: newlocale() by name under LOCPATH leaks
    // a path list inside glibc, which LeakSanitizer reports.
    if (name.empty() || !std::setlocale(LC_ALL, name.c_str())) GTEST_SKIP() << "no de_DE locale";
    locale_t comma = duplocale(LC_GLOBAL_LOCALE);
    std::setlocale(LC_ALL, "C");
    ASSERT_NE(comma, nullptr);
    locale_t saved = uselocale(comma);
    auto other = parse_all();
    EXPECT_EQ(uselocale(saved), comma) << "the parse changed the thread's locale";
    freelocale(comma);
    expect_same(base, other, "thread de_DE locale");
}

}  // namespace
}  // namespace quelm::charconv
