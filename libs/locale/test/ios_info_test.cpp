#include <memory>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include <quelm/locale/ios_info.hpp>
#include <quelm/locale/time_zone.hpp>

#include "global_state.hpp"

namespace {

using quelm::locale::ios_info;
namespace flags = quelm::locale::flags;

TEST(IosInfo, SettersReplaceTheirFieldOnly) {
    struct Case {
        std::uint64_t before;
        void (ios_info::*set)(std::uint64_t);
        std::uint64_t value;
        std::uint64_t after_display, after_currency, after_time, after_date;
    };
    const Case cases[] = {
        // 0x262: display 2, currency 0x60, time 0x200.
        {0x262, &ios_info::display_flags, 1, 1, 0x60, 0x200, 0},
        {0x262, &ios_info::currency_flags, 0x20, 2, 0x20, 0x200, 0},
        {0x262, &ios_info::time_flags, 0x80, 2, 0x60, 0x80, 0},
        {0x262, &ios_info::date_flags, 0x1000, 2, 0x60, 0x200, 0x1000},
        // A value outside the field is ORed in as it is.
        {0, &ios_info::display_flags, 0x20, 0, 0x20, 0, 0},
        {0x1C00, &ios_info::time_flags, 0x401, 1, 0, 0, 0x1C00},
    };
    for (auto const& c : cases) {
        ios_info info;
        // Build `before` from the fields: each setter only adds bits on a zero word.
        info.display_flags(c.before & 0x1F);
        info.currency_flags(c.before & 0x60);
        info.time_flags(c.before & 0x380);
        info.date_flags(c.before & 0x1C00);
        (info.*c.set)(c.value);
        EXPECT_EQ(info.display_flags(), c.after_display) << std::hex << c.before << " " << c.value;
        EXPECT_EQ(info.currency_flags(), c.after_currency) << std::hex << c.before;
        EXPECT_EQ(info.time_flags(), c.after_time) << std::hex << c.before;
        EXPECT_EQ(info.date_flags(), c.after_date) << std::hex << c.before;
    }
}

TEST(IosInfo, StartsFromTheDefaultTimeZone) {
    ios_info const before;
    EXPECT_EQ(before.time_zone(), quelm::locale::time_zone::global());
    EXPECT_EQ(before.display_flags() | before.date_flags() | before.time_flags(), 0u);
    EXPECT_EQ(before.domain_id(), 0);
    locale_test::scoped_time_zone const zone("Europe/Vienna");
    EXPECT_EQ(ios_info().time_zone(), "Europe/Vienna");
    EXPECT_EQ(before.time_zone(), zone.saved());  // made before the change
}

TEST(IosInfo, PatternIsCopiedAndTypedByCharacter) {
    ios_info a;
    EXPECT_THROW(a.date_time_pattern<char>(), std::bad_cast);
    a.date_time_pattern(std::string("%H:%M"));
    EXPECT_THROW(a.date_time_pattern<wchar_t>(), std::bad_cast);
    ios_info b(a);
    a.date_time_pattern(std::wstring(L"%Y"));
    EXPECT_EQ(b.date_time_pattern<char>(), "%H:%M");
    b = a;
    EXPECT_EQ(b.date_time_pattern<wchar_t>(), L"%Y");
    a.date_time_pattern(std::wstring(L"%d"));
    EXPECT_EQ(b.date_time_pattern<wchar_t>(), L"%Y");
}

TEST(IosInfo, EachStreamHasItsOwnObject) {
    std::ostringstream s1, s2;
    ios_info& a = ios_info::get(s1);
    EXPECT_EQ(&a, &ios_info::get(s1));
    EXPECT_NE(&a, &ios_info::get(s2));
    a.display_flags(flags::currency);
    EXPECT_EQ(ios_info::get(s2).display_flags(), 0u);
}

TEST(IosInfo, CopyfmtGivesASeparateEqualCopy) {
    std::ostringstream source, dest;
    ios_info& s = ios_info::get(source);
    s.display_flags(flags::date);
    s.date_flags(flags::date_long);
    s.domain_id(3);
    s.time_zone("GMT");
    s.date_time_pattern(std::string("%x"));
    ios_info::get(dest).display_flags(flags::number);  // replaced, and freed, by copyfmt

    dest.copyfmt(source);
    ios_info& d = ios_info::get(dest);
    EXPECT_NE(&d, &s);
    EXPECT_EQ(d.display_flags(), flags::date);
    EXPECT_EQ(d.date_flags(), flags::date_long);
    EXPECT_EQ(d.domain_id(), 3);
    EXPECT_EQ(d.time_zone(), "GMT");
    EXPECT_EQ(d.date_time_pattern<char>(), "%x");

    d.display_flags(flags::percent);
    d.time_zone("UTC");
    EXPECT_EQ(s.display_flags(), flags::date);
    EXPECT_EQ(s.time_zone(), "GMT");

    // Copying again, and into a stream that never had an object, stays one
    // object per stream; ASan reports any double free or leak.
    dest.copyfmt(source);
    std::ostringstream fresh;
    fresh.copyfmt(dest);
    EXPECT_EQ(ios_info::get(fresh).display_flags(), flags::date);
    std::ostringstream plain;
    dest.copyfmt(plain);  // from a stream without an object: dest loses its own
    EXPECT_EQ(ios_info::get(dest).display_flags(), 0u);
    dest.copyfmt(source);
    EXPECT_EQ(ios_info::get(dest).display_flags(), flags::date);
}

TEST(IosInfo, AStreamFreesItsObjectOnce) {
    // Run under ASan: a second delete or a leak fails the test binary.
    for (int i = 0; i < 100; ++i) {
        auto stream = std::make_unique<std::stringstream>();
        ios_info::get(*stream).time_zone(std::string(100, 'z'));
        std::stringstream copy;
        copy.copyfmt(*stream);
        stream.reset();
        EXPECT_EQ(ios_info::get(copy).time_zone(), std::string(100, 'z'));
    }
}

}  // namespace
