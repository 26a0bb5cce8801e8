// Splitting one command-line string into tokens.

#include <quelm/program_options/parsers.hpp>

#include <gtest/gtest.h>

namespace po = quelm::program_options;
using tokens = std::vector<std::string>;

namespace {

// Rows use the default separators, quotes and escape. Quotes group text but do not end a token, so
// x"<tab>y"z stays one token. An empty quoted string leaves no token here, while split_winmain
// keeps it as an empty one.
TEST(SplitUnix, ShellLikeTokens) {
    struct Case {
        char const* line;
        tokens want;
    };
    const Case cases[] = {
        {"", {}},
        {" \t  ", {}},
        {"a b  c", {"a", "b", "c"}},
        {"  a  ", {"a"}},
        {R"(a\ b)", {"a b"}},
        {R"("a b" c)", {"a b", "c"}},
        {R"('a "b"' c)", {"a b", "c"}},  // any quote character closes
        {R"(a""b)", {"ab"}},
        {R"(a "" b)", {"a", "b"}},
        {R"(a\n)", {"a\n"}},
        {R"(a\"b\\c\'d)", {"a\"b\\c'd"}},
        {R"("unclosed a  b)", {"unclosed a  b"}},
        {"x\"\ty\"z", {"x\tyz"}},
    };
    for (auto const& c : cases) EXPECT_EQ(po::split_unix(c.line), c.want) << c.line;
    // With an empty quote set, only separators and the escape count. The empty field between the
    // two semicolons is dropped.
    EXPECT_EQ(po::split_unix("a,b;;c", ",;", "", "\\"), (tokens{"a", "b", "c"}));
    EXPECT_EQ(po::split_unix(L"\u00E9 \"\U0001F600 x\""),
              (std::vector<std::wstring>{L"\u00E9", L"\U0001F600 x"}));
}

// In the last row the escape error wins, although an unclosed quote alone is accepted.
TEST(SplitUnix, BadEscapes) {
    struct Case {
        char const* line;
        char const* text;
    };
    const Case cases[] = {
        {R"(a\x)", "unknown escape sequence"},
        {R"(a\)", "cannot end with escape"},
        {R"("a b\)", "cannot end with escape"},
    };
    for (auto const& c : cases) {
        try {
            po::split_unix(c.line);
            FAIL() << c.line;
        } catch (quelm::escaped_list_error const& e) {
            EXPECT_STREQ(e.what(), c.text);
            // The pointer form of dynamic_cast gives null instead of throwing, so a wrong base
            // class becomes an ordinary test failure.
            auto const* located = dynamic_cast<quelm::exception const*>(&e);
            ASSERT_NE(located, nullptr);
        }
    }
}

// Backslashes are literal unless their run touches a quote. Two before a quote give one backslash
// and the quote still groups; three give one backslash and a literal quote.
TEST(SplitWinmain, WindowsQuotingRules) {
    struct Case {
        char const* line;
        tokens want;
    };
    const Case cases[] = {
        {"", {}},
        {"   ", {}},
        {"a b  c", {"a", "b", "c"}},
        {"  a b  ", {"a", "b"}},
        {R"("a b")", {"a b"}},
        {R"("")", {""}},
        {R"(a "" b)", {"a", "", "b"}},
        {R"(a\\b)", {R"(a\\b)"}},
        {R"(a\\"b c")", {R"(a\b c)"}},
        {R"(a\"b)", {R"(a"b)"}},
        {R"(a\\\"b)", {R"(a\"b)"}},
        {R"(a\\\)", {R"(a\\\)"}},
        {R"("a""b")", {"ab"}},
        {R"("a"b)", {"ab"}},
        {"\"open a  b", {"open a  b"}},
        {"a\tb\nc", {"a", "b", "c"}},
    };
    for (auto const& c : cases) EXPECT_EQ(po::split_winmain(c.line), c.want) << c.line;
    // The wide overload must keep the quoted space and drop the quotes.
    EXPECT_EQ(po::split_winmain(std::wstring(L"\"\u00E9 \U0001F600\" z")),
              (std::vector<std::wstring>{L"\u00E9 \U0001F600", L"z"}));
}

}  // namespace
