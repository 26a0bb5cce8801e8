// Configuration files: lines, sections, comments, wildcards and files.

#include <quelm/program_options/parsers.hpp>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <locale>
#include <sstream>
#include <string>
#include <unistd.h>

namespace po = quelm::program_options;

namespace {

// Runs the configuration file parser over literal text, wide streams and temporary files, and
// compares each outcome with a fixed expectation. The table of narrow cases goes through parse,
// which wraps a string in a stream, hands it to parse_config_file with the shared description and
// flattens the result with render, so success and failure both become one comparable string. The
// description is built once, on first use, and returned by reference, which lets a test check that
// a result points back to that same object. Tests that read wide files from disk swap the global
// locale and put it back themselves.
po::options_description const& description() {
    static po::options_description const desc = [] {
        po::options_description d;
        d.add_options()
            ("a", po::value<std::string>(), "")
            ("server.port", po::value<int>(), "")
            ("pw", po::value<std::string>(), "")
            ("ab*", po::value<std::string>(), "");
        return d;
    }();
    return desc;
}

// Keeps the parsed order and any repeats: options are joined by "; ", values inside one option by
// a comma, and a trailing "?" marks an option the description does not know. Two lines "a=1" and
// "a=2" therefore give "a=1; a=2".
std::string render(po::parsed_options const& r) {
    std::string s;
    for (auto const& o : r.options) {
        if (!s.empty()) s += "; ";
        s += o.name + "=";
        for (std::size_t i = 0; i < o.values.size(); ++i) s += (i ? "," : "") + o.values[i];
        if (o.not_described) s += "?";
    }
    return s;
}

// An error comes back as an ordinary string behind "error: ", so one table can hold good and bad
// input. With unregistered set, unknown names are kept and flagged instead of raising an error.
std::string parse(std::string const& text, bool unregistered = false) {
    std::istringstream in(text);
    try {
        return render(po::parse_config_file(in, description(), unregistered));
    } catch (std::exception const& e) {
        return std::string("error: ") + e.what();
    }
}

TEST(ConfigFile, Lines) {
    struct Case {
        char const* text;
        bool unregistered;
        char const* want;
    };
    // Only the first '=' splits a line, so "a=b=c" is name a with value "b=c". A section name gets
    // a dot unless it already ends in one: "[server]" and "[server.]" both lead to "server.port".
    // A new section replaces the previous one rather than nesting in it, and the last line needs
    // no newline.
    const Case cases[] = {
        {"", false, ""},
        {"   # only a comment\n\n\t\n a = b # trailing\n", false, "a=b"},
        {"[server]\nport=80\n", false, "server.port=80"},
        {"[server.]\nport = 8080", false, "server.port=8080"},
        {"a=b=c", false, "a=b=c"},
        {"a=", false, "a="},
        {"a=1\r\n", false, "a=1"},
        {"pw=a#b", false, "pw=a"},  // '#' starts a comment, also inside a value
        {"abx=1\nabc=2", false, "abx=1; abc=2"},
        {"=x", true, "=x?"},
        {"[s]\n=x", true, "s.=x?"},
        {"nosuch=1\na=2", true, "nosuch=1?; a=2"},
        {"a=1\na=2", false, "a=1; a=2"},  // repeats are store's business
        {"[server]\n[other]\nport=1", true, "other.port=1?"},
        // Errors.
        {"junk", false, "error: the options configuration file contains an invalid line 'junk'"},
        {"  [x] y  ", false,
         "error: the options configuration file contains an invalid line '[x] y'"},
        {"[]\na=1", false, "error: the options configuration file contains an invalid line '[]'"},
        {"nosuch=1", false, "error: unrecognised option 'nosuch'"},
        {"ab=1", false, "error: unrecognised option 'ab'"},  // a wildcard needs more
        {"=x", false, "error: unrecognised option"},
        {"[server]\nhost=x", false, "error: unrecognised option 'server.host'"},
    };
    for (auto const& c : cases) EXPECT_EQ(parse(c.text, c.unregistered), c.want) << c.text;
}

TEST(ConfigFile, SourceTokensAndPrefixStyle) {
    std::istringstream in("a = b\n");
    po::parsed_options const r = po::parse_config_file(in, description());
    ASSERT_EQ(r.options.size(), 1u);
    // The tokens are the trimmed name and value; the '=' and the blanks around it are gone.
    EXPECT_EQ(r.options[0].source_tokens, (std::vector<std::string>{"a", "b"}));
    // Options read from a file have no place among positional arguments, which -1 stands for.
    EXPECT_EQ(r.options[0].position, -1);
    // Style 0 means no prefix, so later errors show the bare name without dashes.
    EXPECT_EQ(r.prefix_style, 0);
    // The addresses are compared: the result refers to the caller's description, which must
    // therefore outlive it.
    EXPECT_EQ(r.description, &description());
}

// Two wildcards clash when one's fixed part begins the other's, as "ab*" takes in whatever "abc*"
// matches. The error names 'abc*' before 'ab*' whichever was added first. A plain "ab" may stand
// beside "ab*", because the wildcard needs at least one more character.
TEST(ConfigFile, WildcardsThatOverlapAreRefused) {
    struct Case {
        char const* first;
        char const* second;
        char const* clash;  // empty when they do not clash
    };
    const Case cases[] = {
        {"ab*", "abc*", "options 'abc*' and 'ab*' will both match the same arguments from the "
                        "configuration file"},
        {"abc*", "ab*", "options 'abc*' and 'ab*' will both match the same arguments from the "
                        "configuration file"},
        {"ab*", "ac*", ""},
        {"ab*", "ab", ""},
    };
    for (auto const& c : cases) {
        po::options_description d;
        d.add_options()(c.first, po::value<std::string>(), "")(c.second, po::value<std::string>(), "");
        // With no lines to parse, an error can only come from the description itself.
        std::istringstream in("");
        try {
            po::parse_config_file(in, d);
            // Reached only if nothing was thrown, so a row that expects a clash fails here.
            EXPECT_STREQ(c.clash, "") << c.first << " " << c.second;
        } catch (po::error const& e) {
            EXPECT_STREQ(e.what(), c.clash);
        }
    }
}

// The one line of input uses a valid long name, yet parsing is refused: an option with only a
// short name in the description is enough.
TEST(ConfigFile, ShortOnlyOptionsAreRefused) {
    po::options_description d;
    d.add_options()("long", "")(",s", "");
    std::istringstream in("long=1");
    try {
        po::parse_config_file(in, d);
        FAIL();
    } catch (po::error const& e) {
        EXPECT_STREQ(e.what(),
                     "abbreviated option names are not permitted in options configuration files");
    }
}

// Gives each test a directory of its own. Files made through write are recorded so that TearDown
// can delete them; a file created another way would stay, and its directory with it, since rmdir
// removes only empty directories.
class ConfigFileOnDisk : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp overwrites the six X's in place, so this has to be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/quelm-po-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        // The files go first, because rmdir fails on a directory that still has entries.
        for (auto const& f : files) std::remove(f.c_str());
        rmdir(dir.c_str());
    }
    std::string write(char const* name, std::string const& bytes) {
        std::string const path = dir + "/" + name;
        // The temporary stream is closed at the end of this statement, so the bytes are on disk
        // before the path is returned. Binary mode keeps them exactly as given.
        std::ofstream(path, std::ios::binary) << bytes;
        files.push_back(path);
        return path;
    }
    std::string dir;
    std::vector<std::string> files;
};

TEST_F(ConfigFileOnDisk, ReadsANarrowFile) {
    std::string const path = write("app.conf", "a = 1\n[server]\nport = 80\n");
    EXPECT_EQ(render(po::parse_config_file(path.c_str(), description())), "a=1; server.port=80");
}

TEST_F(ConfigFileOnDisk, MissingFileIsAReadingError) {
    std::string const path = dir + "/missing.conf";
    try {
        po::parse_config_file(path.c_str(), description());
        FAIL();
    } catch (po::reading_file const& e) {
        EXPECT_EQ(e.what(), "can not read options configuration file '" + path + "'");
    }
    EXPECT_THROW(po::parse_config_file<wchar_t>(path.c_str(), description()), po::reading_file);
}

// A wide file is decoded by the global locale: UTF-8 under C.UTF-8; the C
// locale's ASCII cannot read it.
TEST_F(ConfigFileOnDisk, ReadsAWideFileUnderTheUtf8Locale) {
    // The value mixes characters of two, three and four UTF-8 bytes.
    std::string const path =
        write("wide.conf", "a = caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\n[server]\nport=80\n");
    std::locale const old = std::locale::global(std::locale("C.UTF-8"));
    po::wparsed_options const r = po::parse_config_file<wchar_t>(path.c_str(), description());
    // Restored before the assertions, since a failing ASSERT leaves the test at once and would
    // leave the changed locale to later tests.
    std::locale::global(old);
    ASSERT_EQ(r.options.size(), 2u);
    EXPECT_EQ(r.options[0].name, "a");
    EXPECT_EQ(r.options[0].values, std::vector<std::wstring>{L"caf\u00E9 \u20AC \U0001F600"});
    // A wide result carries the options twice, once wide and once in UTF-8, and the two must
    // agree.
    EXPECT_EQ(r.utf8_options.options[0].values[0], "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80");
    EXPECT_EQ(r.options[1].name, "server.port");

    // Bytes the locale cannot decode fail the whole file, not just its rest.
    std::string const broken = write("broken.conf", "a = x\n[server]\nport=8\xC0\xAF\n");
    std::locale::global(std::locale("C.UTF-8"));
    // The bytes C0 AF are an overlong encoding, which UTF-8 forbids; they follow two good lines
    // and the start of a third.
    EXPECT_THROW(po::parse_config_file<wchar_t>(broken.c_str(), description()), po::reading_file);
    std::string const empty = write("empty.conf", "");
    // An empty file is a success without options, so reaching the end at once must not be taken
    // for a failed read.
    EXPECT_TRUE(po::parse_config_file<wchar_t>(empty.c_str(), description()).options.empty());
    std::locale::global(std::locale::classic());
    EXPECT_THROW(po::parse_config_file<wchar_t>(path.c_str(), description()), po::reading_file);
    std::locale::global(old);
}

// The stream already delivers wide characters, so no bytes are decoded and the test needs no
// locale switch.
TEST(ConfigFile, WideStream) {
    std::wistringstream in(L"a=\u00E9\U0001F600\n");
    po::wparsed_options const r = po::parse_config_file(in, description());
    ASSERT_EQ(r.options.size(), 1u);
    EXPECT_EQ(r.options[0].values[0], L"\u00E9\U0001F600");
    EXPECT_EQ(r.options[0].source_tokens, (std::vector<std::wstring>{L"a", L"\u00E9\U0001F600"}));
}

}  // namespace

namespace {

// A name that opens but cannot be read (a directory) is a reading error in
// both widths, never an empty success.
TEST_F(ConfigFileOnDisk, UnreadableFileIsAReadingErrorInBothWidths) {
    // The fixture's own directory serves as the name that opens but gives no data.
    EXPECT_THROW(po::parse_config_file(dir.c_str(), description()), po::reading_file);
    std::locale const old = std::locale::global(std::locale("C.UTF-8"));
    EXPECT_THROW(po::parse_config_file<wchar_t>(dir.c_str(), description()), po::reading_file);
    std::locale::global(old);
}

}  // namespace
