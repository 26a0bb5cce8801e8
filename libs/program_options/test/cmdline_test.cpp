// The command-line parser: which tokens are options, values and positional.

#include <quelm/program_options/parsers.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

namespace po = quelm::program_options;
namespace style = po::command_line_style;

namespace {

// Takes between `min` and `max` tokens, keeps nothing.
class token_range : public po::value_semantic_codecvt_helper<char> {
public:
    // The bounds are all the parser learns from this class. (1, 3) needs one token and may take
    // two more; with (400, 400) the count is exact.
    token_range(unsigned min, unsigned max) : min_(min), max_(max) {}
    std::string name() const override { return "arg"; }
    unsigned min_tokens() const override { return min_; }
    unsigned max_tokens() const override { return max_; }
    bool is_accumulating() const override { return false; }
    bool is_mandatory() const override { return false; }
    bool fill_default(quelm::any&) const override { return false; }
    void notify_value(quelm::any const&) const override {}

protected:
    // Accepts whatever it is given, so these tests see how the parser distributes tokens and no
    // conversion error can get in the way.
    void xparse(quelm::any&, std::vector<std::string> const&) const override {}

private:
    unsigned min_, max_;
};

// Built once and returned by reference, so the address stays the same; ArgvForm compares it with
// the description pointer in the result. The names are chosen to clash or to miss: "verbose" and
// "version" share "ver", "Shout,S" has capitals for the case-folding rows, and ",a" has no long
// name, so it is reported as "-a".
po::options_description const& description() {
    static po::options_description const desc = [] {
        po::options_description d;
        d.add_options()
            ("opt", po::value<std::string>(), "")
            ("three", new token_range(1, 3), "")
            ("verbose,v", "")
            ("version", "")
            (",a", "")
            (",b", "")
            (",c", po::value<std::string>(), "")
            ("Shout,S", "");
        return d;
    }();
    return desc;
}

std::string join(std::vector<std::string> const& v, char const* sep) {
    std::string s;
    // The separator goes before each element but the first, so an empty list gives "" and one
    // element gives no separator.
    for (std::size_t i = 0; i < v.size(); ++i) s += (i ? sep : "") + v[i];
    return s;
}

// name[position]=values <source tokens>, "?" when not described, "~" when
// matched ignoring case.
std::string render(std::vector<po::option> const& options) {
    std::string s;
    for (auto const& o : options) {
        if (!s.empty()) s += "; ";
        s += o.name;
        // A position of -1 marks an option that was not given by position, so the brackets appear
        // for positional tokens only. "[0]=x <x>" is the first of them, with an empty name.
        if (o.position != -1) s += "[" + std::to_string(o.position) + "]";
        s += "=" + join(o.values, ",") + " <" + join(o.source_tokens, "|") + ">";
        if (o.not_described) s += "?";
        if (o.ignore_case) s += "~";
    }
    return s;
}

// Runs the parser on the shared description and returns either the rendered options or "error: "
// and the message, so a table row can expect both kinds of outcome as plain text. A style_word of
// 0 selects the default style.
std::string parse(std::vector<std::string> const& tokens, int style_word = 0,
                  bool unregistered = false,
                  po::positional_options_description const* positional = nullptr) {
    po::detail::cmdline cmd(tokens);
    cmd.style(style_word);
    cmd.set_options_description(description());
    if (positional) cmd.set_positional_options(*positional);
    if (unregistered) cmd.allow_unregistered();
    try {
        // The exception is caught as std::exception, so an error of an unexpected type also shows
        // up as a differing string and does not end the test.
        return render(cmd.run());
    } catch (std::exception const& e) {
        return std::string("error: ") + e.what();
    }
}

// With bundling off, "-ab" is no longer two switches: "b" is read as an argument of -a, which
// takes none, and the table expects that error.
int const no_bundling = style::standard_style & ~style::short_allow_bundling;
// Lets a single dash introduce a long name. "-ab" still works as a bundle under this style, since
// it matches no long name.
int const disguise = style::standard_style | style::allow_long_disguise;
// Leaves the long form out, so "--opt" is an ordinary positional token here. Dashes are not
// enabled for short options either; one row adds that flag to get the "-a" spelling in its error.
int const slashes = style::allow_short_form | style::allow_slash_for_short |
                    style::short_allow_adjacent | style::short_allow_next;
int const folding = style::standard_style | style::case_fold;

// Runs each row through parse() and compares the text. The order of the output is the order on the
// command line, and the source tokens in angle brackets show which input was used up by which
// option.
TEST(CommandLine, TokenTable) {
    struct Case {
        std::vector<std::string> tokens;
        // 0 stands for the default style, as in parse().
        int style;
        // The full rendering or the full error text, so a changed message breaks the row as well.
        char const* want;
    };
    // Some rows traced: "-abc7" gives three options, and the whole token is recorded with the
    // last, so -a and -b show "<>". In "-cab" the first letter takes a value, so "ab" is that
    // value and not two switches. "--verb" begins one name and is completed, whereas "--ver"
    // begins two and is ambiguous. "--three a b c d" stops at its maximum of three, and d becomes
    // positional 0.
    const Case cases[] = {
        // Long options, '=' and following values.
        {{"--opt=x"}, 0, "opt=x <--opt=x>"},
        {{"--opt", "x"}, 0, "opt=x <--opt|x>"},
        {{"--opt=a=b"}, 0, "opt=a=b <--opt=a=b>"},
        {{"--verb"}, 0, "verbose= <--verb>"},
        {{"--verb"}, no_bundling & ~style::allow_prefix_match,
         "error: unrecognised option '--verb'"},
        // Short options: adjacent values, bundles.
        {{"-c5"}, 0, "-c=5 <-c5>"},
        {{"-c", "5"}, 0, "-c=5 <-c|5>"},
        {{"-ab"}, 0, "-a= <>; -b= <-ab>"},
        {{"-abc7"}, 0, "-a= <>; -b= <>; -c=7 <-abc7>"},
        {{"-cab"}, 0, "-c=ab <-cab>"},
        {{"-ax"}, 0, "error: unrecognised option '-ax'"},
        {{"-cab"}, no_bundling, "-c=ab <-cab>"},
        // Error texts use the engine's prefix style: "--" whenever long
        // options are on.
        {{"-ab"}, no_bundling, "error: option '--a' does not take any arguments"},
        {{"-ab"}, slashes | style::allow_dash_for_short,
         "error: option '-a' does not take any arguments"},
        // The terminator and lone dashes.
        {{"--", "-x", "--y"}, 0, "[0]=-x <-x>; [1]=--y <--y>"},
        {{"-"}, 0, "[0]=- <->"},
        {{"--=abc"}, 0, "[0]=abc <--=abc>"},
        {{"--opt", "--"}, 0, "opt=-- <--opt|-->"},
        {{"x", "--", "y"}, 0, "[0]=x <x>; [1]=y <y>"},
        // A following token that is a known option is no value; one that is
        // no name in the description ("--verbose": long names have no dashes)
        // is taken.
        {{"--opt", "-a"}, 0, "error: the required argument for option '--opt' is missing"},
        {{"--opt", "--verbose"}, 0, "opt=--verbose <--opt|--verbose>"},
        // Several values: the minimum is taken, the rest absorbed up to the
        // maximum, never across a name or the terminator.
        {{"--three", "a", "b", "c", "d"}, 0, "three=a,b,c <--three|a|b|c>; [0]=d <d>"},
        {{"--three", "a", "--", "b"}, 0, "three=a <--three|a>; [0]=b <b>"},
        {{"--three", "a", "-v", "b"}, 0, "three=a <--three|a>; verbose= <-v>; [0]=b <b>"},
        // Errors.
        {{"--frob"}, 0, "error: unrecognised option '--frob'"},
        {{"--opt="}, 0,
         "error: the argument for option '--opt' should follow immediately after the equal sign"},
        {{"--opt"}, 0, "error: the required argument for option '--opt' is missing"},
        {{"--verbose=1"}, 0, "error: option '--verbose' does not take any arguments"},
        {{"--ver"}, 0,
         "error: option '--ver' is ambiguous and matches '--verbose', and '--version'"},
        {{"-x"}, 0, "error: unrecognised option '-x'"},
        // Other styles.
        {{"-verbose", "-opt=x"}, disguise, "verbose= <--verbose>; opt=x <--opt=x>"},
        {{"-ab"}, disguise, "-a= <>; -b= <-ab>"},
        {{"/c5", "/a", "--opt"}, slashes, "-c=5 </c5>; -a= </a>; [0]=--opt <--opt>"},
        {{"--VERBOSE", "-s"}, folding, "verbose= <--VERBOSE>~; Shout= <-s>~"},
        {{"--VERBOSE"}, 0, "error: unrecognised option '--VERBOSE'"},
    };
    // The tokens are printed with a failure because the rows have no names, and EXPECT lets the
    // remaining rows run.
    for (auto const& c : cases) EXPECT_EQ(parse(c.tokens, c.style), c.want) << join(c.tokens, " ");
}

TEST(CommandLine, UnregisteredOptionsAreKept) {
    // The unknown option keeps its name, value and place in the order, and is marked "?". store()
    // passes over such options, so an application has to read them from the parsed result.
    EXPECT_EQ(parse({"--frob=1", "x", "-v"}, 0, true),
              "frob=1 <--frob=1>?; [0]=x <x>; verbose= <-v>");
}

TEST(CommandLine, PositionalNames) {
    po::positional_options_description p;
    p.add("input", 1).add("files", -1);
    // An unlimited last name is reported as the largest 32-bit count.
    EXPECT_EQ(p.max_total_count(), 0xFFFFFFFFu);
    // Position 0 belongs to "input" and those from 1 on to "files". Positions count positional
    // tokens only: -v stands between i and f1, yet f1 gets 1.
    EXPECT_EQ(parse({"i", "-v", "f1", "f2"}, 0, false, &p),
              "input[0]=i <i>; verbose= <-v>; files[1]=f1 <f1>; files[2]=f2 <f2>");
    po::positional_options_description only;
    only.add("input", 1);
    // One name with a count of 1 leaves no place for j, which is an error and not an unnamed
    // positional.
    EXPECT_EQ(parse({"i", "j"}, 0, false, &only),
              "error: too many positional options have been specified on the command line");
    po::positional_options_description odd;
    odd.add("a", 2).add("b", 0).add("c", -5);  // counts below -1 change nothing
    // Only the two places of "a" count, so positions 0 and 1 both belong to it.
    EXPECT_EQ(odd.max_total_count(), 2u);
    EXPECT_EQ(odd.name_for_position(1), "a");
    po::positional_options_description x;
    x.add("x", -1);
    // The expected text has no "~": long_case_fold does not apply to the name "x".
    EXPECT_EQ(parse({"v"}, style::standard_style | style::long_case_fold, false, &x),
              "x[0]=v <v>");  // one-character names take the short fold flag
}

// Checks which combinations of style flags are refused. An error must name a flag that would make
// the style usable, and `fragment` is that part of the message.
TEST(CommandLine, StyleChecks) {
    struct Case {
        int style;
        char const* fragment;  // empty: accepted
    };
    const Case cases[] = {
        {0, ""},
        {style::standard_style, ""},
        {style::allow_long, "'command_line_style::long_allow_next'"},
        {style::allow_long_disguise | style::allow_short_form, "'command_line_style::long_allow_next'"},
        {style::allow_short_form | style::allow_dash_for_short,
         "'command_line_style::short_allow_next'"},
        {0x42, "'command_line_style::allow_slash_for_short'"},
        {slashes, ""},
    };
    for (auto const& c : cases) {
        po::detail::cmdline cmd(std::vector<std::string>{});
        try {
            cmd.style(c.style);
            // Reached only when the style was accepted, so a row that expects an error fails here.
            EXPECT_STREQ(c.fragment, "") << std::hex << c.style;
        } catch (po::invalid_command_line_style const& e) {
            // Needed besides the next check, because searching for an empty fragment succeeds in
            // any message and would hide a refusal that was not expected.
            EXPECT_NE(*c.fragment, '\0') << std::hex << c.style;
            EXPECT_NE(std::string(e.what()).find(c.fragment), std::string::npos) << e.what();
            // Position 0 means that the message begins with this text.
            EXPECT_EQ(std::string(e.what()).find("quelm::program_options misconfiguration"), 0u);
        }
    }
    po::detail::cmdline cmd(std::vector<std::string>{});
    cmd.style(slashes);
    EXPECT_EQ(cmd.get_canonical_option_prefix(), style::allow_slash_for_short);
    // A refused style must leave the previous one in force, so the flags have to be checked before
    // they are stored. The prefix is compared before and after to show this.
    EXPECT_THROW(cmd.style(style::allow_long), po::invalid_command_line_style);
    EXPECT_EQ(cmd.get_canonical_option_prefix(), style::allow_slash_for_short);  // unchanged
}

TEST(CommandLine, ArgvForm) {
    char const* none[] = {"prog"};
    // With argc 1 there is just the program name, which is not a token. With argc 0 there is not
    // even that, and skipping one entry must not give a negative length.
    po::detail::cmdline empty(1, none);
    empty.set_options_description(description());
    EXPECT_TRUE(empty.run().empty());
    po::detail::cmdline zero(0, none);
    zero.set_options_description(description());
    EXPECT_TRUE(zero.run().empty());
    char const* argv[] = {"prog", "--opt", "v"};
    po::parsed_options const r = po::parse_command_line(3, argv, description());
    EXPECT_EQ(render(r.options), "opt=v <--opt|v>");
    EXPECT_EQ(r.prefix_style, style::allow_long);
    // The result points to the caller's description and does not copy it, and store() follows that
    // pointer, so the description must live as long as the result is used.
    EXPECT_EQ(r.description, &description());
}

TEST(CommandLine, ExtraParsers) {
    // "+name" is the switch "name".
    po::ext_parser plus = [](std::string const& token) {
        // An empty name in the returned pair says that the token is not for this parser. A lone
        // "+" is turned down by the size test, since it would leave no name.
        if (token.size() > 1 && token[0] == '+') return std::make_pair(token.substr(1), std::string());
        return std::make_pair(std::string(), std::string());
    };
    po::parsed_options const r = po::command_line_parser(std::vector<std::string>{"+verbose", "-a"})
                                     .options(description())
                                     .extra_parser(plus)
                                     .run();
    // An option from an extra parser carries no source tokens, hence the empty brackets; "-a" was
    // turned down by it and went to the normal parser.
    EXPECT_EQ(render(r.options), "verbose= <>; -a= <-a>");

    // A style parser that reads "@x" as "--opt x".
    po::style_parser at = [](std::vector<std::string>& tokens) {
        std::vector<po::option> result;
        if (tokens.front().size() > 1 && tokens.front()[0] == '@') {
            result.emplace_back("opt", std::vector<std::string>{tokens.front().substr(1)});
            tokens.erase(tokens.begin());
        }
        return result;
    };
    po::parsed_options const s = po::command_line_parser(std::vector<std::string>{"@x", "y"})
                                     .options(description())
                                     .extra_style_parser(at)
                                     .run();
    // "y" has position 0, because the token turned into --opt was not counted as positional.
    EXPECT_EQ(render(s.options), "opt=x <>; [0]=y <y>");
}

TEST(CommandLine, RunWithoutADescriptionIsALogicError) {
    char const* argv[] = {"prog", "--opt", "v"};
    try {
        // The forgotten call is a mistake in the program and not in the user's input, so the
        // wrapper reports it as a std::logic_error that names the missing step. The bare engine,
        // used below, throws the library's own error.
        po::command_line_parser(3, argv).run();
        FAIL() << "no error";
    } catch (std::logic_error const& e) {
        EXPECT_NE(std::string(e.what()).find("call options() before run()"), std::string::npos)
            << e.what();
    }
    po::detail::cmdline bare(std::vector<std::string>{"-v"});
    EXPECT_THROW(bare.run(), po::error);
}

// A bundle of n letters costs about what n separate tokens cost, not n^2
// (which, at this size, is over ten times as much).
TEST(CommandLine, ALongBundleIsLinear) {
    po::options_description desc;
    desc.add_options()(",a", "")(",c", po::value<std::string>(), "");
    // 2 to the 19th, 524288 letters, enough for a quadratic cost to stand out from the linear one.
    std::size_t const n = std::size_t{1} << 19;
    // The best of two runs, against the noise of a shared machine.
    auto seconds = [&desc](std::vector<std::string> const& tokens, std::size_t& count) {
        // Starts above any real duration, so the first run replaces it.
        double best = 1e9;
        for (int run = 0; run < 2; ++run) {
            auto const start = std::chrono::steady_clock::now();
            // The number of options is passed out too, so the caller can check that both inputs
            // produced the same amount of work.
            count = po::command_line_parser(tokens).options(desc).run().options.size();
            std::chrono::duration<double> const took = std::chrono::steady_clock::now() - start;
            best = std::min(best, took.count());
        }
        return best;
    };
    std::size_t bundled_count = 0, separate_count = 0;
    // n letters and "c7" make n + 1 options, and the separate form gets n + 1 tokens to match.
    double const bundled = seconds({"-" + std::string(n, 'a') + "c7"}, bundled_count);
    double const separate = seconds(std::vector<std::string>(n + 1, "-a"), separate_count);
    EXPECT_EQ(bundled_count, n + 1);
    EXPECT_EQ(separate_count, n + 1);
    // The factor 6 allows for different constant costs of the two forms, and the added 0.05 s
    // keeps timer noise from deciding when both times are small.
    EXPECT_LT(bundled, 6 * separate + 0.05) << bundled << " s against " << separate << " s";

    po::parsed_options const r =
        po::command_line_parser(std::vector<std::string>{"-aaac7"}).options(desc).run();
    // A small bundle of the same shape, to show that the options are right and not just their
    // number: the token is recorded with -c alone.
    EXPECT_EQ(render(r.options), "-a= <>; -a= <>; -a= <>; -c=7 <-aaac7>");
}

// A wide token may end in an unpaired high surrogate, as it may hold one
// anywhere else.
TEST(CommandLine, WideTokensKeepLoneSurrogates) {
    // The literal is split before "b" because a hexadecimal escape takes as many digits as follow,
    // and b is one of them.
    for (std::wstring const value : {std::wstring(L"ab\xD83D"), std::wstring(L"a\xD83D" L"b"),
                                     std::wstring(L"\xD800"), std::wstring(L"\xDC00")}) {
        po::wparsed_options const r =
            po::wcommand_line_parser(std::vector<std::wstring>{L"--opt", value})
                .options(description())
                .run();
        ASSERT_EQ(r.options.size(), 1u);
        // The value is converted to UTF-8 for parsing and back again, and a lone surrogate must
        // survive both steps unchanged instead of being replaced or rejected.
        EXPECT_EQ(r.options[0].values, std::vector<std::wstring>{value});
    }
}

TEST(CommandLine, WideTokensTravelAsUtf8) {
    po::wparsed_options const r =
        po::wcommand_line_parser(std::vector<std::wstring>{L"--opt", L"\u00E9\U0001F600"})
            .options(description())
            .run();
    ASSERT_EQ(r.options.size(), 1u);
    EXPECT_EQ(r.options[0].name, "opt");
    EXPECT_EQ(r.options[0].values, std::vector<std::wstring>{L"\u00E9\U0001F600"});
    // The parse itself runs on this narrow form, which is also what store() uses for a wide
    // result. U+00E9 takes two bytes, C3 A9, and U+1F600 takes four.
    EXPECT_EQ(r.utf8_options.options[0].values[0], "\xC3\xA9\xF0\x9F\x98\x80");
}

}  // namespace

namespace {

// Long command lines: values, the terminator and an option needing many
// tokens, far from the start.
TEST(CommandLine, LongLinesKeepEveryToken) {
    po::options_description desc;
    desc.add_options()("opt", po::value<std::string>(), "")("many", new token_range(400, 400), "");
    std::vector<std::string> tokens;
    for (int i = 0; i < 700; ++i) tokens.push_back("p" + std::to_string(i));
    // Each insertion shifts what follows, so the order matters. After the first two, --many is at
    // index 10, p10 at 11, --opt at 301 and v at 302; from p300 on, a token pN is at N + 3. Index
    // 650 is therefore p647, and "--" goes in front of it.
    tokens.insert(tokens.begin() + 300, {"--opt", "v"});
    tokens.insert(tokens.begin() + 10, "--many");
    tokens.insert(tokens.begin() + 650, "--");
    tokens.push_back("--opt");  // after "--": positional
    po::detail::cmdline cmd(tokens);
    cmd.set_options_description(desc);
    std::vector<po::option> const r = cmd.run();

    ASSERT_GE(r.size(), 3u);
    // p0 .. p9, then --many with the next 400 tokens (--opt v among them).
    for (int i = 0; i < 10; ++i) EXPECT_EQ(r[i].values, std::vector<std::string>{"p" + std::to_string(i)});
    EXPECT_EQ(r[10].name, "many");
    ASSERT_EQ(r[10].values.size(), 400u);
    EXPECT_EQ(r[10].values.front(), "p10");
    // --many takes the indexes 11 to 410. Its value 290 is index 301, the --opt inserted above,
    // and its last is index 410, which is p407.
    EXPECT_EQ(r[10].values[290], "--opt");
    EXPECT_EQ(r[10].values.back(), "p407");
    std::vector<std::string> rest;
    for (std::size_t i = 11; i < r.size(); ++i) {
        EXPECT_TRUE(r[i].name.empty());
        // The ten tokens before --many have positions 0 to 9 and --many itself has none, so result
        // 11 is position 10. The terminator produces no option and leaves no gap.
        EXPECT_EQ(r[i].position, static_cast<int>(i - 1));
        rest.push_back(r[i].values.at(0));
    }
    std::vector<std::string> want;
    // The positional rest starts with p408, the first token that --many did not take.
    for (int i = 408; i < 700; ++i) want.push_back("p" + std::to_string(i));
    want.push_back("--opt");  // after the terminator (before p647)
    EXPECT_EQ(rest, want);
}

TEST(CommandLine, LongLinesReportMissingValues) {
    po::options_description desc;
    desc.add_options()("many", new token_range(400, 400), "");
    // 300 tokens against a minimum of 400: the parser must report the shortage, and neither read
    // past the end nor return the option with fewer values.
    std::vector<std::string> tokens(300, "x");
    tokens.insert(tokens.begin(), "--many");
    po::detail::cmdline cmd(tokens);
    cmd.set_options_description(desc);
    try {
        cmd.run();
        FAIL();
    } catch (po::invalid_command_line_syntax const& e) {
        EXPECT_STREQ(e.what(), "the required argument for option '--many' is missing");
    }
}

}  // namespace
