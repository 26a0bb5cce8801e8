// Error texts: templates, placeholder substitution and canonical names.

#include <quelm/program_options/command_line_style.hpp>
#include <quelm/program_options/errors.hpp>

#include <gtest/gtest.h>

#include <quelm/exception/wrapexcept.hpp>

namespace po = quelm::program_options;
namespace style = po::command_line_style;

namespace {

// Pins the exact text of the option errors over their kinds, prefix styles and tokens. An error
// receives an option name, the token as typed and a prefix style, either when built or later
// through attach_context, and what() fills its template from them. The long styles show the long
// name behind their prefix, the short styles a single character. Texts are compared in full, so a
// change of wording in the library has to be repeated here.
TEST(ErrorMessages, ValidationKindsInEveryPrefixStyle) {
    struct Style {
        int style;
        char const* shown;  // the option "level", typed as token "<prefix>level"
        char const* token;
    };
    const Style styles[] = {
        {0, "level", "level"},
        {style::allow_long, "--level", "--level"},
        {style::allow_long_disguise, "-level", "-level"},
        {style::allow_dash_for_short, "-l", "-l"},
        {style::allow_slash_for_short, "/l", "/l"},
    };
    struct Kind {
        po::validation_error::kind_t kind;
        char const* text;  // with %s for the option as shown
    };
    // The last row casts a number outside the enumeration, which must still give a fixed text.
    const Kind kinds[] = {
        {po::validation_error::single_argument_only, "option '%s' only takes a single argument"},
        {po::validation_error::argument_required, "option '%s' requires at least one argument"},
        {po::validation_error::bad_bool_argument,
         "the argument for option '%s' is invalid. Valid choices are 'on|off', 'yes|no', '1|0' "
         "and 'true|false'"},
        {po::validation_error::bad_argument, "the argument for option '%s' is invalid"},
        {po::validation_error::option_not_valid, "option '%s' is not valid"},
        {static_cast<po::validation_error::kind_t>(99), "unknown error"},
    };
    for (auto const& s : styles) {
        for (auto const& k : kinds) {
            po::validation_error e(k.kind, "level", s.token, s.style);
            std::string want = k.text;
            // "unknown error" has no %s, so the search can fail and the text then stays as it is.
            if (auto at = want.find("%s"); at != std::string::npos) want.replace(at, 2, s.shown);
            EXPECT_EQ(e.what(), want) << "kind " << k.kind << ", style " << s.style;
            EXPECT_EQ(e.kind(), k.kind);
        }
    }
}

TEST(ErrorMessages, SyntaxKinds) {
    struct Kind {
        po::invalid_syntax::kind_t kind;
        char const* text;
    };
    // These texts are compared as written, with no substitution in the test, so the %s in the last
    // row is expected literally in the message.
    const Kind kinds[] = {
        {po::invalid_syntax::unabbreviated_option_invalid,
         "the unabbreviated option '--opt' is not valid"},
        {po::invalid_syntax::unabbreviated_option_has_argument,
         "the unabbreviated option '--opt' does not take any arguments"},
        {po::invalid_syntax::abbreviated_option_has_argument,
         "the abbreviated option '--opt' does not take any arguments"},
        {po::invalid_syntax::empty_argument_after_equals,
         "the argument for option '--opt' should follow immediately after the equal sign"},
        {po::invalid_syntax::required_argument_missing,
         "the required argument for option '--opt' is missing"},
        {po::invalid_syntax::option_takes_no_argument,
         "option '--opt' does not take any arguments"},
        {static_cast<po::invalid_syntax::kind_t>(77), "unknown command line syntax error for '%s'"},
    };
    for (auto const& k : kinds) {
        po::invalid_command_line_syntax e(k.kind, "opt", "opt", style::allow_long);
        EXPECT_EQ(e.what(), std::string(k.text)) << k.kind;
        // The name went in without dashes; the style supplies them here as it does in the message.
        EXPECT_EQ(e.offending_text(), "--opt");
    }
    po::invalid_config_file_syntax line("a b", po::invalid_syntax::invalid_config_line);
    EXPECT_STREQ(line.what(), "the options configuration file contains an invalid line 'a b'");
    // A configuration line is no option name, so it comes back without a prefix.
    EXPECT_EQ(line.offending_text(), "a b");
}

TEST(ErrorMessages, FixedTexts) {
    EXPECT_STREQ(po::reading_file("x.cfg").what(),
                 "can not read options configuration file 'x.cfg'");
    EXPECT_STREQ(po::too_many_positional_options_error().what(),
                 "too many positional options have been specified on the command line");
    EXPECT_STREQ(po::error("plain").what(), "plain");
    // With no option attached, the quoted name drops out of the sentence instead of leaving empty
    // quotes.
    EXPECT_STREQ(po::multiple_values().what(), "option only takes a single argument");
    EXPECT_STREQ(po::multiple_occurrences().what(), "option cannot be specified more than once");
}

TEST(ErrorMessages, ContextAttachedLater) {
    po::unknown_option unknown;
    EXPECT_STREQ(unknown.what(), "unrecognised option");
    // The option name may be empty: the token alone is enough to complete this message.
    unknown.attach_context("", "--frob", style::allow_long);
    EXPECT_STREQ(unknown.what(), "unrecognised option '--frob'");
    // An option name never replaces the token for these errors.
    unknown.attach_context("frobnicate", "--frob", style::allow_long);
    EXPECT_STREQ(unknown.what(), "unrecognised option '--frob'");

    // The name is given with its dashes and shown unchanged.
    EXPECT_STREQ(po::required_option("--out").what(),
                 "the option '--out' is required but missing");

    po::validation_error level(po::validation_error::bad_argument, "level", "--level",
                               style::allow_long);
    EXPECT_STREQ(level.what(), "the argument for option '--level' is invalid");

    po::invalid_bool_value flag("maybe");
    flag.attach_context("flag", "-f", style::allow_dash_for_short);
    EXPECT_STREQ(flag.what(),
                 "the argument ('maybe') for option '-f' is invalid. Valid choices are 'on|off', "
                 "'yes|no', '1|0' and 'true|false'");
    // Attaching a context again replaces the token and the style but keeps the rejected value, so
    // only -f turns into --flag.
    flag.attach_context("flag", "--flag", style::allow_long);
    EXPECT_STREQ(flag.what(),
                 "the argument ('maybe') for option '--flag' is invalid. Valid choices are "
                 "'on|off', 'yes|no', '1|0' and 'true|false'");
}

TEST(ErrorMessages, CanonicalNames) {
    struct Case {
        char const* option;
        char const* token;
        int style;
        char const* shown;
    };
    // The short styles keep one character after the prefix: "-vfile" gives "-v" and "/v:x" gives
    // "/v". Style 0 drops the dashes, so "--verbose" is shown as "verbose". A token that is only
    // "-" has nothing behind the dash, and the result is the prefix followed by that dash. An
    // empty token falls back to the option name, without a prefix.
    const Case cases[] = {
        {"verbose", "/v", style::allow_slash_for_short, "/v"},
        {"verbose", "-vfile", style::allow_dash_for_short, "-v"},
        {"verbose", "/v:x", style::allow_slash_for_short, "/v"},
        {"verbose", "-verbose", style::allow_long_disguise, "-verbose"},
        {"--verbose", "--verbose", 0, "verbose"},
        {"x", "-", style::allow_dash_for_short, "--"},
        {"x", "", style::allow_dash_for_short, "x"},
    };
    for (auto const& c : cases) {
        po::error_with_option_name e("'%canonical_option%'", c.option, c.token, c.style);
        EXPECT_EQ(e.what(), "'" + std::string(c.shown) + "'") << c.option << " " << c.token;
    }
}

TEST(ErrorMessages, AmbiguousListsDistinctAlternatives) {
    struct Case {
        std::vector<std::string> alternatives;
        int style;
        char const* token;
        char const* text;
    };
    // Alternatives are sorted and repeats removed before they are listed: "abc", "a", "ab" become
    // '--a', '--ab', and '--abc', with a comma before "and" even for two. If one name remains, as
    // for "out" twice, the text speaks of different versions of it. The short styles leave the
    // list out.
    const Case cases[] = {
        {{"foobar", "foo"}, style::allow_long, "--fo",
         "option '--fo' is ambiguous and matches '--foo', and '--foobar'"},
        {{"abc", "a", "ab"}, style::allow_long, "--a",
         "option '--a' is ambiguous and matches '--a', '--ab', and '--abc'"},
        {{"out", "out"}, style::allow_long, "--out",
         "option '--out' is ambiguous and matches different versions of '--out'"},
        {{"foo", "foobar"}, style::allow_dash_for_short, "-f", "option '-f' is ambiguous"},
        {{"foo", "foobar"}, style::allow_slash_for_short, "/f", "option '/f' is ambiguous"},
        {{"foo", "foobar"}, 0, "fo", "option 'fo' is ambiguous and matches 'foo', and 'foobar'"},
        // Never built by the library itself, but must not read past the list.
        {{}, style::allow_long, "--x", "option '--x' is ambiguous"},
    };
    for (auto const& c : cases) {
        po::ambiguous_option e(c.alternatives);
        // The error is built from the alternatives alone; the token and the style come later, and
        // the style also sets the prefix of the listed names.
        e.attach_context("", c.token, c.style);
        EXPECT_STREQ(e.what(), c.text);
    }
}

TEST(ErrorMessages, SubstitutionIsNotRescanned) {
    // The value looks like a placeholder itself. Substitution has to run once over the template,
    // since a second pass would take the inserted text for something to replace.
    po::invalid_option_value e(std::string("%value%"));
    e.attach_context("level", "--level", style::allow_long);
    EXPECT_STREQ(e.what(), "the argument ('%value%') for option '--level' is invalid");
}

TEST(ErrorMessages, WhatFollowsTheContext) {
    po::validation_error e(po::validation_error::argument_required, "a", "--a", style::allow_long);
    EXPECT_STREQ(e.what(), "option '--a' requires at least one argument");
    // Asking twice must give the same text, so a call may not build on what the previous one left
    // behind.
    EXPECT_STREQ(e.what(), "option '--a' requires at least one argument");
    // A new context has to invalidate any text already produced, or what() would go on naming
    // '--a'.
    e.attach_context("b", "--b", style::allow_long);
    EXPECT_STREQ(e.what(), "option '--b' requires at least one argument");
}

// A prefix style outside the five: the prefix lookup refuses it, but what()
// still gives a readable text.
TEST(ErrorMessages, UnknownPrefixStyleStillGivesAText) {
    // The using-declarations inherit the constructors and make the prefix lookup callable from the
    // test.
    struct probe : po::error_with_option_name {
        using po::error_with_option_name::error_with_option_name;
        using po::error_with_option_name::get_canonical_option_prefix;
    };
    probe e("option '%canonical_option%' is odd", "verbose", "-verbose", 2);
    EXPECT_THROW(e.get_canonical_option_prefix(), std::logic_error);
    // Without a usable prefix the name shrinks to the first letter after the dash of the token.
    EXPECT_STREQ(e.what(), "option 'v' is odd");
    probe plain("%prefix%x", "", "", style::allow_long);
    // The counterpart to the throw above: a known style passes, even with an empty name and token.
    EXPECT_NO_THROW(plain.get_canonical_option_prefix());
}

TEST(ErrorMessages, ThrownWrappedAndCaughtAsBases) {
    try {
        // The thrown object must be both the original error and a quelm::exception. Catching by
        // reference to a base keeps its full type, which the dynamic_cast below relies on.
        quelm::throw_wrapped(po::invalid_bool_value("2"));
    } catch (po::validation_error const& e) {
        EXPECT_EQ(e.kind(), po::validation_error::bad_bool_argument);
        EXPECT_NE(dynamic_cast<quelm::exception const*>(&e), nullptr);
        // Skips the FAIL at the end, which is reached only if nothing was thrown.
        return;
    }
    FAIL() << "not caught as validation_error";
}

}  // namespace
