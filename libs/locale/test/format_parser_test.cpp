/*
 * Feeds key and value pairs to the format parser and checks what they change on a stream: its
 * ios_info, its standard flags, its width and precision, and its locale. The parser does not imbue
 * a locale itself but hands it to a callback, which here records every locale it gets. Restoring
 * must bring back the state from before the first key, even after several keys have built on each
 * other.
 */
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <quelm/locale/detail/format_parser.hpp>
#include <quelm/locale/info.hpp>
#include <quelm/locale/ios_info.hpp>
#include <quelm/locale/localization_backend.hpp>
#include <quelm/locale/time_zone.hpp>

#include "global_state.hpp"
#include "recording_backend.hpp"

namespace {

using quelm::locale::ios_info;
using quelm::locale::detail::format_parser;

// Receives the parser's locale changes. With stream null it only records them; with stream set it
// also imbues, so that a later key sees the locale chosen by an earlier one.
struct imbue_log {
    std::vector<std::locale> seen;
    std::ios_base* stream = nullptr;
    // The parser knows its callback only as a plain function with a void pointer, so self must be
    // the imbue_log given to the parser along with it.
    static void record(void* self, std::locale const& loc) {
        auto* log = static_cast<imbue_log*>(self);
        log->seen.push_back(loc);
        if (log->stream) log->stream->imbue(loc);
    }
};

// What one key/value pair did to a fresh stream: position, the four flag
// fields, time zone, width, precision and the format-flag fields.
std::string apply(std::string const& key, std::string const& value) {
    std::ostringstream out;
    imbue_log log;
    format_parser parser(out, &log, &imbue_log::record);
    parser.set_one_flag(key, value);
    ios_info const& i = ios_info::get(out);
    std::ostringstream r;
    // The four flag fields print in hex, and dec is set again before the width and precision, so a
    // date value of c00 is hex while a width of 12 is decimal.
    r << "pos " << parser.get_position() << std::hex << " disp " << i.display_flags() << " cur "
      << i.currency_flags() << " time " << i.time_flags() << " date " << i.date_flags() << std::dec
      << " tz '" << i.time_zone() << "' w " << out.width() << " p " << out.precision();
    // Each field is compared under its own mask, so a stream with none of these set adds nothing
    // to the text.
    auto const f = out.flags();
    if ((f & std::ios_base::basefield) == std::ios_base::hex) r << " hex";
    if ((f & std::ios_base::basefield) == std::ios_base::oct) r << " oct";
    if ((f & std::ios_base::floatfield) == std::ios_base::scientific) r << " sci";
    if ((f & std::ios_base::floatfield) == std::ios_base::fixed) r << " fixed";
    if ((f & std::ios_base::adjustfield) == std::ios_base::left) r << " left";
    if ((f & std::ios_base::adjustfield) == std::ios_base::right) r << " right";
    return r.str();
}

TEST(FormatParser, OneFlagTable) {
    // The zone is read at run time, so the expected strings hold whatever the process default is.
    std::string const zone = quelm::locale::time_zone::global();
    std::string const plain = "pos -1 disp 0 cur 0 time 0 date 0 tz '" + zone + "' w 0 p 6";
    // Builds an expected string by replacing one part of the plain one. The part must occur there,
    // or replace throws; only its first occurrence changes.
    auto with = [&](std::string const& from, std::string const& to) {
        std::string s = plain;
        return s.replace(s.find(from), from.size(), to);
    };
    struct Case { char const* key; char const* value; std::string want; };
    // Numeric keys count from one and positions from zero, so "3" gives 2 and "0" leaves -1.
    // "2147483648" still works because one less is the largest int. An unknown style sets only the
    // kind of display: "dt" with "huge" gives disp 6 and no time or date style. A width or
    // precision that does not parse as a whole changes nothing, so "5x" does not leave a width of
    // 5.
    const Case cases[] = {
        {"3", "anything", with("pos -1", "pos 2")},
        {"0", "", plain},
        {"+1", "", with("pos -1", "pos 0")},
        {"4294967295", "", plain},  // beyond int: ignored, never a negative position
        {"2147483648", "", with("pos -1", "pos 2147483647")},
        {"-1", "", plain},
        {"", "x", plain},
        {"datetime", "m", with("disp 0 cur 0 time 0 date 0", "disp 6 cur 0 time 100 date 800")},
        {"dt", "s", with("disp 0 cur 0 time 0 date 0", "disp 6 cur 0 time 80 date 400")},
        {"dt", "full", with("disp 0 cur 0 time 0 date 0", "disp 6 cur 0 time 200 date 1000")},
        {"dt", "huge", with("disp 0", "disp 6")},
        {"date", "full", with("disp 0 cur 0 time 0 date 0", "disp 4 cur 0 time 0 date 1000")},
        {"date", "l", with("disp 0 cur 0 time 0 date 0", "disp 4 cur 0 time 0 date c00")},
        {"time", "short", with("disp 0 cur 0 time 0", "disp 5 cur 0 time 80")},
        {"time", "L", with("disp 0", "disp 5")},  // values are case-sensitive
        {"num", "hex", with("disp 0", "disp 1") + " hex"},
        {"number", "oct", with("disp 0", "disp 1") + " oct"},
        {"num", "sci", with("disp 0", "disp 1") + " sci"},
        {"num", "fixed", with("disp 0", "disp 1") + " fixed"},
        {"num", "", with("disp 0", "disp 1")},
        {"cur", "iso", with("disp 0 cur 0", "disp 2 cur 20")},
        {"currency", "national", with("disp 0 cur 0", "disp 2 cur 40")},
        {"cur", "x", with("disp 0", "disp 2")},
        {"per", "", with("disp 0", "disp 3")},
        {"spellout", "", with("disp 0", "disp 8")},
        {"ord", "", with("disp 0", "disp 9")},
        {"left", "", plain + " left"},
        {"<", "", plain + " left"},
        {">", "", plain + " right"},
        {"gmt", "", with("tz '" + zone + "'", "tz 'GMT'")},
        {"tz", "Asia/Tokyo", with("tz '" + zone + "'", "tz 'Asia/Tokyo'")},
        {"timezone", "", with("tz '" + zone + "'", "tz ''")},
        {"w", "-5", with("w 0", "w -5")},
        {"width", "+12", with("w 0", "w 12")},
        {"w", "5x", plain},
        {"w", "99999999999", plain},
        {"p", "3", with("p 6", "p 3")},
        {"precision", "", plain},
        {"Num", "hex", plain},  // keys are case-sensitive
        {"unknown", "v", plain},
    };
    for (auto const& c : cases)
        EXPECT_EQ(apply(c.key, c.value), c.want) << "key \"" << c.key << "\" value \"" << c.value << '"';
}

TEST(FormatParser, LocalTakesTheDefaultTimeZoneNow) {
    // Set before apply builds its stream, so the "local" key has a default zone that the test
    // knows.
    locale_test::scoped_time_zone const zone("America/Lima");
    EXPECT_EQ(apply("local", "").find("tz 'America/Lima'") != std::string::npos, true);
}

TEST(FormatParser, OptionsAccumulateUntilRestore) {
    std::ostringstream out;
    // Values unlike the defaults, so that restoring the earlier state can be told from resetting
    // the stream.
    out.precision(9);
    out.width(4);
    out.setf(std::ios_base::showpos);
    ios_info::get(out).display_flags(quelm::locale::flags::percent);
    ios_info::get(out).time_zone("Before");
    auto const flags_before = out.flags();

    imbue_log log;
    format_parser parser(out, &log, &imbue_log::record);
    parser.set_one_flag("num", "hex");
    parser.set_one_flag("cur", "iso");
    parser.set_one_flag("left", "");
    parser.set_one_flag("p", "2");
    parser.set_one_flag("w", "20");
    parser.set_one_flag("tz", "After");
    ios_info const& during = ios_info::get(out);
    // A later display key replaces the earlier one, so currency wins over the number set by "num".
    EXPECT_EQ(during.display_flags(), quelm::locale::flags::currency);
    EXPECT_EQ(during.currency_flags(), quelm::locale::flags::currency_iso);
    parser.restore();

    EXPECT_EQ(out.flags(), flags_before);
    EXPECT_EQ(out.precision(), 9);
    // Width is the exception: it reads 0 afterwards, not the earlier 4, just as the standard
    // inserters leave it.
    EXPECT_EQ(out.width(), 0);
    ios_info const& after = ios_info::get(out);
    EXPECT_EQ(after.display_flags(), quelm::locale::flags::percent);
    EXPECT_EQ(after.currency_flags(), 0u);
    EXPECT_EQ(after.time_zone(), "Before");
    EXPECT_TRUE(log.seen.empty());  // the locale never changed: nothing imbued
}

TEST(FormatParser, LocaleKeyNeedsAnInfoFacetWithoutAnEncoding) {
    std::ostringstream out;
    imbue_log log;
    format_parser parser(out, &log, &imbue_log::record);
    // A name without an encoding takes the one of the stream's current locale. That is read from
    // the info facet, which a default stream's locale lacks, so the lookup throws bad_cast.
    EXPECT_THROW(parser.set_one_flag("locale", "de_DE"), std::bad_cast);
}

TEST(FormatParser, LocaleKeyGeneratesFormattingAndRestoreImbuesTheOldLocale) {
    // A recording process-wide manager shows what the key generates.
    auto rec = std::make_shared<locale_test::log_type>();
    quelm::locale::localization_backend_manager m;
    m.add_backend("r", locale_test::make_recording("r", rec));
    // Must be made before the new manager becomes global, so that the one it keeps is the earlier
    // one.
    locale_test::scoped_backend_manager const kept;
    quelm::locale::localization_backend_manager::global(m);

    std::ostringstream out;
    // Its encoding, ISO-8859-15, is what "de_DE" below must pick up.
    std::locale const original = quelm::locale::util::create_info(std::locale::classic(), "fr_FR.ISO-8859-15");
    out.imbue(original);
    imbue_log log;
    log.stream = &out;
    {
        format_parser parser(out, &log, &imbue_log::record);
        parser.set_one_flag("locale", "de_DE");
        parser.set_one_flag("locale", "ja_JP.UTF-8");
        // The first key has no encoding and borrows it from the stream, giving de_DE.ISO-8859-15;
        // the second brings its own, UTF-8. Each key generates its locale afresh, with two
        // installs of the same category.
        EXPECT_EQ(locale_test::joined(*rec),
                  "r locale=de_DE.ISO-8859-15; r use_ansi_encoding=false; r install 0x4 1; "
                  "r install 0x4 2; r locale=ja_JP.UTF-8; r use_ansi_encoding=false; "
                  "r install 0x4 1; r install 0x4 2");
        ASSERT_EQ(log.seen.size(), 2u);
        parser.restore();
    }
    // Two keys and one restore make three. The count is taken after the parser is gone, so its
    // destruction must not imbue a second time.
    ASSERT_EQ(log.seen.size(), 3u);
    EXPECT_TRUE(log.seen.back() == original);  // the one before the first "locale" key
    EXPECT_TRUE(out.getloc() == original);
}

}  // namespace
