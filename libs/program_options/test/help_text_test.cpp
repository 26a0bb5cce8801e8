// Help output, byte for byte.

#include <quelm/program_options/options_description.hpp>

#include <gtest/gtest.h>

#include <sstream>

namespace po = quelm::program_options;

namespace {

std::string spaces(std::size_t n) { return std::string(n, ' '); }

std::string printed(po::options_description const& desc, unsigned width = 0) {
    std::ostringstream out;
    desc.print(out, width);
    return out.str();
}

TEST(HelpText, SingleSwitchPadsToColumn24) {
    po::options_description desc;
    desc.add_options()("help", "produce help");
    std::ostringstream out;
    out << desc;
    EXPECT_EQ(out.str(), "  --help" + spaces(16) + "produce help\n");
}

// Groups, wrapped descriptions, a tab, a default value and a first column
// too wide for the computed width. Line length 80: text up to column 79.
TEST(HelpText, GroupsWrappingTabsAndDefaults) {
    po::options_description desc("Generic");
    desc.add_options()
        ("help,h", "produce help message")
        ("level,l", po::value<int>()->default_value(3), "log level")
        ("output", po::value<std::string>()->value_name("file"),
         "write the result to the named file instead of the standard output stream, creating "
         "it when missing")
        ("mode", po::value<std::string>(),
         "Mode: \tfast picks the quickest road; safe checks every step twice and more");
    po::options_description config("Config");
    config.add_options()("a-very-long-option-name-for-testing", po::value<int>(),
                         "pushes its text down");
    desc.add(config);

    // The widest first column (43) is capped at 80 - 40 - 1, plus one: 40.
    EXPECT_EQ(desc.get_option_column_width(), 40u);
    std::string const want =
        "Generic:\n"
        "  -h [ --help ] " + spaces(24) + "produce help message\n" +
        "  -l [ --level ] arg (=3)" + spaces(15) + "log level\n" +
        "  --output file" + spaces(25) + "write the result to the named file \n" +
        spaces(40) + "instead of the standard output stream, \n" +
        spaces(40) + "creating it when missing\n" +
        "  --mode arg" + spaces(28) + "Mode: fast picks the quickest road; \n" +
        spaces(46) + "safe checks every step twice and \n" +
        spaces(46) + "more\n" +
        "\n"
        "Config:\n"
        "  --a-very-long-option-name-for-testing arg\n" + spaces(40) + "pushes its text down\n";
    EXPECT_EQ(printed(desc), want);
}

TEST(HelpText, ParagraphsAndBlankRuns) {
    po::options_description desc;
    desc.add_options()("x", "a\n\nb")("y", "one  two");
    EXPECT_EQ(printed(desc), "  --x " + spaces(18) + "a\n" + spaces(24) + "\n" +
                                 spaces(24) + "b\n" + "  --y " + spaces(18) + "one  two\n");
}

TEST(HelpText, BreaksInsideAWordWhenTheLastBlankIsTooFarBack) {
    po::options_description desc(40, 10);  // first column 24, room 15
    desc.add_options()("w", "ab abcdefghijklmnopqrstuvwxyz");
    // "x" alone is a one-character long name.
    // The blank is 13 characters back, more than 15 / 2: the word is cut.
    EXPECT_EQ(printed(desc), "  --w " + spaces(18) + "ab abcdefghijkl\n" + spaces(24) +
                                 "mnopqrstuvwxyz\n");
}

// The first column takes the whole line: the text has no room, and is
// written unwrapped instead of looping.
TEST(HelpText, NoRoomForTextStillTerminates) {
    po::options_description desc;
    desc.add_options()("help", "produce help for every option there is");
    EXPECT_EQ(printed(desc, 79), "  --help" + spaces(71) + "produce help for every option there is\n");
    EXPECT_EQ(printed(desc, 80), "  --help" + spaces(72) + "produce help for every option there is\n");
}

TEST(HelpText, LineLengthOneWritesUnwrapped) {
    po::options_description desc(1, 40);
    desc.add_options()("z", "some words that would wrap at any sensible line length");
    // The cap wraps around and caps nothing: width 24.
    EXPECT_EQ(printed(desc), "  --z " + spaces(18) +
                                 "some words that would wrap at any sensible line length\n");
}

TEST(HelpText, SecondTabInAParagraphIsRefused) {
    po::options_description desc;
    desc.add_options()("t", "a\tb\tc");
    std::ostringstream out;
    try {
        desc.print(out);
        FAIL() << "no error";
    } catch (po::error const& e) {
        EXPECT_STREQ(e.what(), "Only one tab per paragraph is allowed in the options description");
    }
    EXPECT_EQ(out.str(), "  --t " + spaces(18));  // written before the error
}

}  // namespace
