// Option names, matching and lookup.

#include <quelm/program_options/command_line_style.hpp>
#include <quelm/program_options/options_description.hpp>

#include <gtest/gtest.h>

#include <sstream>
#include <utility>

namespace po = quelm::program_options;
namespace style = po::command_line_style;

namespace {

// Checks how a names string such as "verbose,v" is split, displayed and matched, and how an
// options_description finds an option among its own and those of added groups. The name tests
// build single options with this helper; the lookup tests fill a description and search it. Option
// objects are shared between a description, its copies and the groups it was added to, so several
// tests compare pointers rather than names. That sharing is also why a rename through one
// description must show in the other.
po::option_description option(char const* names) {
    return po::option_description(names, new po::untyped_value(true), "");
}

// long_names returns a pointer and a count. For an option without names the pointer is null, and
// the range is then simply empty. The strings are copied, so the vector does not depend on d.
std::vector<std::string> long_names_of(po::option_description const& d) {
    auto [first, count] = d.long_names();
    return std::vector<std::string>(first, first + count);
}

TEST(OptionNames, SplitIntoLongAndShort) {
    struct Case {
        char const* names;
        std::vector<std::string> longs;
        char const* formatted;
        char const* key;
    };
    // The piece after the last comma is the short name and the pieces before it are long:
    // "include-path,I,x" has the long names include-path and I, and the short name x. Without a
    // comma even a single letter is a long name, hence "--v". The key is the first long name, or
    // else the short one with its dash; for a wildcard it is the text that was matched, here
    // "DEBUG".
    const Case cases[] = {
        {"verbose,v", {"verbose"}, "-v [ --verbose ]", "verbose"},
        {",v", {}, "-v", "-v"},
        {"v", {"v"}, "--v", "v"},
        {"include-path,I,x", {"include-path", "I"}, "-x [ --include-path ]", "include-path"},
        {"a,,b", {"a", ""}, "-b [ --a ]", "a"},
        {"out,", {"out"}, "--out", "out"},
        {"D*", {"D*"}, "--D*", "DEBUG"},
    };
    for (auto const& c : cases) {
        po::option_description const d = option(c.names);
        EXPECT_EQ(long_names_of(d), c.longs) << c.names;
        EXPECT_EQ(d.format_name(), c.formatted) << c.names;
        EXPECT_EQ(d.key("DEBUG"), c.key) << c.names;
    }
    EXPECT_EQ(option("").long_names().first, nullptr);
    EXPECT_EQ(option(",v").long_name(), "");
}

TEST(OptionNames, Match) {
    using m = po::option_description;
    struct Case {
        char const* names;
        char const* text;
        bool approx, long_fold, short_fold;
        m::name_match want;
    };
    // A wildcard match counts as approximate even when approx is off. An exact hit on one name
    // wins over a prefix hit on another, as with "file" against "file-name". Folding of short
    // names works in one direction: "-v" finds V, but "-V" does not find v.
    const Case cases[] = {
        {"verbose,v", "verbose", false, false, false, m::match_exact},
        {"verbose,v", "verb", false, false, false, m::match_none},
        {"verbose,v", "verb", true, false, false, m::match_approximate},
        {"verbose,v", "-v", false, false, false, m::match_exact},
        {"verbose,v", "Verbose", false, false, false, m::match_none},
        {"verbose,v", "Verbose", false, true, false, m::match_exact},
        {"verbose,V", "-v", false, false, true, m::match_exact},
        {"verbose,v", "-V", false, false, true, m::match_none},
        {"D*", "DEBUG", false, false, false, m::match_approximate},
        {"D*", "XDEBUG", false, false, false, m::match_none},
        {"file,file-name", "file", true, false, false, m::match_exact},
    };
    for (auto const& c : cases)
        EXPECT_EQ(option(c.names).match(c.text, c.approx, c.long_fold, c.short_fold), c.want)
            << c.names << " / " << c.text;
}

TEST(OptionNames, CanonicalDisplayName) {
    struct Case {
        char const* names;
        int style;
        char const* want;
    };
    // The short styles show only the short name. An option without a long name is shown by its
    // short one even in a long style, with a single dash.
    const Case cases[] = {
        {"verbose,v", style::allow_long, "--verbose"},
        {"verbose,v", style::allow_long_disguise, "-verbose"},
        {"verbose,v", style::allow_dash_for_short, "-v"},
        {"verbose,v", style::allow_slash_for_short, "/v"},
        {"verbose,v", 0, "verbose"},
        {",v", style::allow_long, "-v"},
        {",v", style::allow_slash_for_short, "/v"},
    };
    for (auto const& c : cases)
        EXPECT_EQ(option(c.names).canonical_display_name(c.style), c.want)
            << c.names << " " << c.style;
}

TEST(OptionLookup, ExactBeatsApproximateAndAmbiguityIsReported) {
    po::options_description desc;
    // "out" is added twice without complaint; the duplicate is reported only when that name is
    // looked up.
    desc.add_options()("verbose", "")("version", "")("file", "")("file-name", "")(
        "out", "")("out", "")("D*", "");

    EXPECT_EQ(desc.find_nothrow("verb", true)->long_name(), "verbose");
    EXPECT_EQ(desc.find_nothrow("file", true)->long_name(), "file");
    EXPECT_EQ(desc.find_nothrow("file-n", true)->long_name(), "file-name");
    // Without approximate matching a prefix finds nothing, and find_nothrow answers that with
    // null; find, at the end of this test, throws instead.
    EXPECT_EQ(desc.find_nothrow("verb", false), nullptr);
    EXPECT_EQ(desc.find_nothrow("DEBUG", false)->long_name(), "D*");
    EXPECT_EQ(desc.find_nothrow("nothing", true), nullptr);

    try {
        // "ver" begins both verbose and version and equals neither, so no exact match can settle
        // it.
        desc.find_nothrow("ver", true);
        FAIL() << "no error";
    } catch (po::ambiguous_option const& e) {
        EXPECT_EQ(e.alternatives(), (std::vector<std::string>{"verbose", "version"}));
    }
    try {
        desc.find("out", false);
        FAIL() << "no error";
    } catch (po::ambiguous_option& e) {
        // The lookup does not know the token as typed, so the caller attaches it before reading
        // the message; the exception is caught by non-const reference for that.
        e.attach_context("", "--out", style::allow_long);
        EXPECT_STREQ(e.what(),
                     "option '--out' is ambiguous and matches different versions of '--out'");
    }
    EXPECT_THROW(desc.find("nothing", false), po::unknown_option);
}

// Lookups that fold case walk every option; they agree with the indexed
// ones on names that need no folding.
TEST(OptionLookup, CaseFolding) {
    po::options_description desc;
    desc.add_options()("Verbose,V", "")("quiet,q", "");
    // Folding affects only the comparison; the option keeps its own spelling.
    EXPECT_EQ(desc.find_nothrow("verbose", false, true, false)->long_name(), "Verbose");
    EXPECT_EQ(desc.find_nothrow("verbose", false, false, false), nullptr);
    EXPECT_EQ(desc.find_nothrow("-v", false, false, true)->long_name(), "Verbose");
    EXPECT_EQ(desc.find_nothrow("-Q", false, false, true), nullptr);
    EXPECT_EQ(desc.find_nothrow("-q", false, false, true)->long_name(), "quiet");
}

// Renaming an added option: lookups find the new names, not the old ones,
// also in a description copied before the rename.
TEST(OptionLookup, RenamingAnAddedOptionKeepsLookupsInStep) {
    po::options_description desc;
    desc.add_options()("old,o", "")("other", "");
    po::options_description const copied(desc);
    // options() gives read-only access, so const is cast away to rename the option in place, as
    // the object the description holds.
    po::option_description& renamed = const_cast<po::option_description&>(*desc.options()[0]);
    // Looking the name up before the rename gives any index the chance to hold the old names, so
    // the checks below would notice one that is not refreshed.
    ASSERT_EQ(desc.find_nothrow("old", false), &renamed);
    renamed.set_names("fresh,f");
    // as_const gives both pointers the same type, without which the list in braces would not
    // compile.
    for (po::options_description const* d : {&std::as_const(desc), &copied}) {
        EXPECT_EQ(d->find_nothrow("fresh", false), &renamed);
        EXPECT_EQ(d->find_nothrow("-f", false), &renamed);
        EXPECT_EQ(d->find_nothrow("fre", true), &renamed);
        EXPECT_EQ(d->find_nothrow("old", false), nullptr);
        EXPECT_EQ(d->find_nothrow("-o", false), nullptr);
        // The option that was not renamed must still be found at its own place.
        EXPECT_EQ(d->find_nothrow("other", false), d->options()[1].get());
    }
    // Names without a short one drop the old short name.
    renamed.set_names("plain");
    EXPECT_EQ(desc.find_nothrow("plain", false), &renamed);
    EXPECT_EQ(desc.find_nothrow("-f", false), nullptr);
    EXPECT_EQ(renamed.format_name(), "--plain");
    // Options added after a rename are found too.
    desc.add_options()("later", "");
    EXPECT_NE(desc.find_nothrow("later", false), nullptr);
    EXPECT_EQ(desc.find_nothrow("plain", false), &renamed);
}

// A description added to itself becomes a group of its own options.
TEST(OptionLookup, ADescriptionCanBeAddedToItself) {
    po::options_description desc("Self");
    desc.add_options()("one", "")("two", "");
    desc.add(desc);
    // The two originals come first and are followed by the same two objects as members of the
    // group, so the count goes from 2 to 4. Adding must not walk the list while it grows.
    ASSERT_EQ(desc.options().size(), 4u);
    EXPECT_EQ(desc.options()[2].get(), desc.options()[0].get());
    EXPECT_EQ(desc.options()[3].get(), desc.options()[1].get());
    std::ostringstream help;
    help << desc;
    // The four entries are not all printed under the first heading: its own two appear there, and
    // the shared two under the group's.
    EXPECT_EQ(help.str(),
              "Self:\n  --one \n  --two \n\n"
              "Self:\n  --one \n  --two \n");
}

TEST(OptionLookup, GroupsShareTheirOptions) {
    po::options_description general("General");
    general.add_options()("help", "");
    po::options_description config("Config");
    config.add_options()("path", po::value<std::string>(), "");
    general.add(config);
    ASSERT_EQ(general.options().size(), 2u);
    // Adding a group shares its option objects instead of cloning them, so both descriptions hold
    // the same pointer.
    EXPECT_EQ(general.options()[1].get(), config.options()[0].get());
    EXPECT_EQ(general.find_nothrow("path", false), config.options()[0].get());
    // Copying a description shares the options too, and the copy can look them up by itself.
    po::options_description const copy(general);
    EXPECT_EQ(copy.find_nothrow("path", false), config.options()[0].get());
}

}  // namespace
