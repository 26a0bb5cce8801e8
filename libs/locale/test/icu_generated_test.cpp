// The ICU backend as applications reach it: through the generator and the
// library's own facets (the internal test compiles a copy of its own).

#include <cstdlib>
#include <locale>
#include <sstream>

#include <gtest/gtest.h>

#include <quelm/locale/generator.hpp>
#include <quelm/locale/ios_info.hpp>

namespace {

using namespace quelm::locale;

int const environment_pinned = [] {
    setenv("LC_ALL", "C.UTF-8", 1);
    setenv("TZ", "UTC", 1);
    return 0;
}();

TEST(IcuGenerated, GermanNumberThroughTheGenerator) {
    generator gen;
    std::ostringstream s;
    s.imbue(gen.generate("de_DE.UTF-8"));
    s.exceptions(std::ios_base::badbit);
    ios_info::get(s).display_flags(flags::number);
    s << 1234.5 << ' ' << 1234;
    EXPECT_EQ(s.str(), "1.234,5 1.234");

    std::wistringstream in(L"1.234,5 9");
    in.imbue(gen.generate("de_DE.UTF-8"));
    ios_info::get(in).display_flags(flags::number);
    double value = 0;
    long long next = 0;
    in >> value >> next;
    EXPECT_EQ(value, 1234.5);
    EXPECT_EQ(next, 9);
}

}  // namespace
