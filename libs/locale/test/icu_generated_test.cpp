// The ICU backend as applications reach it: through the generator and the
// library's own facets (the internal test compiles a copy of its own).

#include <cstdlib>
#include <locale>
#include <sstream>

#include <gtest/gtest.h>

#include <quelm/locale/generator.hpp>
#include <quelm/locale/ios_info.hpp>
#include <quelm/locale/manipulators.hpp>

namespace {

using namespace quelm::locale;

// Namespace-scope initializers run before any test body, so both variables are in place when the
// first locale is built. The last argument, 1, overwrites values inherited from the shell.
int const environment_pinned = [] {
    setenv("LC_ALL", "C.UTF-8", 1);
    setenv("TZ", "UTC", 1);
    return 0;
}();

TEST(IcuGenerated, GermanNumberThroughTheGenerator) {
    generator gen;
    std::ostringstream s;
    s.imbue(gen.generate("de_DE.UTF-8"));
    // Formatted output turns an exception from a facet into badbit; with this mask the exception
    // is rethrown, so a failing formatter ends the test with its own error instead of a short
    // string.
    s.exceptions(std::ios_base::badbit);
    ios_info::get(s).display_flags(flags::number);
    s << 1234.5 << ' ' << 1234;
    EXPECT_EQ(s.str(), "1.234,5 1.234");

    // Reading must take the dot as grouping and the comma as the decimal mark: 1.234,5 becomes
    // 1234.5, the space ends the number, and 9 is left for the integer.
    std::wistringstream in(L"1.234,5 9");
    in.imbue(gen.generate("de_DE.UTF-8"));
    ios_info::get(in).display_flags(flags::number);
    double value = 0;
    long long next = 0;
    in >> value >> next;
    EXPECT_EQ(value, 1234.5);
    EXPECT_EQ(next, 9);
}

// Each manipulator chooses the display its flag names, through the whole road.
TEST(IcuGenerated, ManipulatorsChooseTheirDisplay) {
    generator gen;
    std::locale const german = gen.generate("de_DE.UTF-8");
    std::ostringstream direct;
    direct.imbue(german);
    direct << as::number << 1234.5;
    EXPECT_EQ(direct.str(), "1.234,5");

    struct row {
        std::ios_base& (*manipulator)(std::ios_base&);
        flags::display_flags_type flag;
    };
    row const rows[] = {
        {as::posix, flags::posix},       {as::number, flags::number},
        {as::currency, flags::currency}, {as::percent, flags::percent},
        {as::date, flags::date},         {as::time, flags::time},
        {as::datetime, flags::datetime}, {as::strftime, flags::strftime},
        {as::spellout, flags::spellout}, {as::ordinal, flags::ordinal},
    };
    for (row const& r : rows) {
        std::ostringstream through_manipulator, through_flags;
        through_manipulator.imbue(german);
        through_flags.imbue(german);
        ios_info::get(through_flags).date_time_pattern(std::string("%Y-%m-%d"));
        ios_info::get(through_manipulator).date_time_pattern(std::string("%Y-%m-%d"));
        ios_info::get(through_flags).display_flags(r.flag);
        // 86400 * 365 is 31536000, which as seconds from the start of 1970 is 1 January 1971, so
        // the value suits the date rows as well as the numeric ones.
        through_manipulator << r.manipulator << 1234.5 << ' ' << 86400 * 365;
        through_flags << 1234.5 << ' ' << 86400 * 365;
        // The flag is checked besides the text, since two displays can print the same text and
        // hide a manipulator that set the wrong one.
        EXPECT_EQ(ios_info::get(through_manipulator).display_flags(), std::uint64_t{r.flag});
        EXPECT_EQ(through_manipulator.str(), through_flags.str()) << "flag " << r.flag;
        EXPECT_FALSE(through_manipulator.str().empty());
    }
    // The posix display is the stream's own.
    std::ostringstream plain;
    plain.imbue(german);
    plain << as::number << as::posix << 1234.5;
    EXPECT_EQ(plain.str(), "1234.5");
}

}  // namespace
