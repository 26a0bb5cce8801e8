// store() and notify(): sources, defaults, required options, notifiers.

#include <quelm/program_options/variables_map.hpp>

#include <gtest/gtest.h>

#include <sstream>

namespace po = quelm::program_options;
namespace style = po::command_line_style;

namespace {

// The tests turn command-line tokens or configuration text into parsed options with the two
// helpers here and pass them to store(), one source after another, on the same variables_map. What
// they pin down is how the order of those calls decides a value: an explicit value stays against a
// later source, while a default gives way to one. Values are read back by name with as<T>(), and
// notify() follows once the sources are stored. Error cases compare the whole message, so
// rewording one breaks them.
po::parsed_options command_line(po::options_description const& desc,
                                std::vector<std::string> const& tokens) {
    return po::command_line_parser(tokens).options(desc).run();
}

// The stream is gone before the result reaches store(), so the parsed options may not refer back
// to it.
po::parsed_options config(po::options_description const& desc, std::string const& text) {
    std::istringstream in(text);
    return po::parse_config_file(in, desc);
}

TEST(Store, FirstSourceFixesANonAccumulatingOption) {
    po::options_description desc;
    desc.add_options()("level", po::value<int>(), "");
    po::variables_map vm;
    po::store(command_line(desc, {"--level=1"}), vm);
    // The explicit 1 is already there, so the 2 is passed over silently and not reported as a
    // repeat.
    po::store(config(desc, "level=2"), vm);
    EXPECT_EQ(vm["level"].as<int>(), 1);
    // Two occurrences in one source both reach the validator.
    po::variables_map again;
    try {
        po::store(command_line(desc, {"--level=1", "--level=2"}), again);
        // FAIL() returns from the test, so the checks further down run only if the expected
        // exception came.
        FAIL();
    } catch (po::multiple_occurrences const& e) {
        EXPECT_STREQ(e.what(), "option '--level' cannot be specified more than once");
    }
    EXPECT_EQ(again["level"].as<int>(), 1);  // what was stored before the error stays
    // After clear() the name can be stored again.
    vm.clear();
    po::store(config(desc, "level=2"), vm);
    EXPECT_EQ(vm["level"].as<int>(), 2);
}

TEST(Store, AccumulatingOptionsMergeSources) {
    po::options_description desc;
    desc.add_options()("path", po::value<std::vector<std::string>>()->composing(), "");
    po::variables_map vm;
    // The joined and the separate spelling give one value each, in the order typed; the file's "c"
    // is then appended behind them.
    po::store(command_line(desc, {"--path=a", "--path", "b"}), vm);
    po::store(config(desc, "path=c"), vm);
    EXPECT_EQ(vm["path"].as<std::vector<std::string>>(), (std::vector<std::string>{"a", "b", "c"}));
}

TEST(Store, ExplicitValuesReplaceDefaults) {
    po::options_description desc;
    desc.add_options()
        ("level", po::value<int>()->default_value(5), "")
        ("path", po::value<std::vector<std::string>>()->composing()->default_value({"d"}, "d"), "")
        ("D*", po::value<std::string>()->default_value("x"), "");
    po::variables_map vm;
    // Storing an empty command line is not a no-op: it is the step that fills in the defaults.
    po::store(command_line(desc, {}), vm);
    EXPECT_TRUE(vm["level"].defaulted());
    EXPECT_EQ(vm["level"].as<int>(), 5);
    EXPECT_EQ(vm.count("D*"), 0u);  // a wildcard never gets a default
    po::store(config(desc, "level=7\npath=e"), vm);
    EXPECT_FALSE(vm["level"].defaulted());
    EXPECT_EQ(vm["level"].as<int>(), 7);
    // The default is dropped, not merged: composing() joins explicit values, so the result is
    // {"e"} and not {"d", "e"}.
    EXPECT_EQ(vm["path"].as<std::vector<std::string>>(), std::vector<std::string>{"e"});
}

TEST(Store, ValidationErrorsNameTheOptionAsTyped) {
    po::options_description desc;
    desc.add_options()("level,l", po::value<int>(), "")("flag,f", po::value<bool>(), "");
    struct Case {
        std::vector<std::string> tokens;
        char const* text;
    };
    // A short spelling is reported under the long name: "-lx" hands "x" to level, and the message
    // says '--level'.
    const Case cases[] = {
        {{"--level=x"}, "the argument ('x') for option '--level' is invalid"},
        {{"-lx"}, "the argument ('x') for option '--level' is invalid"},
        {{"--flag=maybe"},
         "the argument ('maybe') for option '--flag' is invalid. Valid choices are 'on|off', "
         "'yes|no', '1|0' and 'true|false'"},
    };
    // Each case gets its own map, so a value stored by one cannot mask the error expected from the
    // next.
    for (auto const& c : cases) {
        po::variables_map vm;
        try {
            po::store(command_line(desc, c.tokens), vm);
            FAIL() << c.tokens[0];
        } catch (po::validation_error const& e) {
            EXPECT_STREQ(e.what(), c.text);
        }
    }
    // In a configuration file the name is shown bare.
    po::variables_map vm;
    try {
        po::store(config(desc, "level=x"), vm);
        FAIL();
    } catch (po::validation_error const& e) {
        EXPECT_STREQ(e.what(), "the argument ('x') for option 'level' is invalid");
    }
}

TEST(Notify, RequiredOptionsThenNotifiersInNameOrder) {
    std::vector<std::string> calls;
    po::options_description desc;
    desc.add_options()
        ("out,o", po::value<std::string>()->required()->notifier(
                      [&calls](std::string const& v) { calls.push_back("out=" + v); }), "")
        ("level", po::value<int>()->default_value(2)->required()->notifier(
                      [&calls](int const& v) { calls.push_back("level=" + std::to_string(v)); }),
         "");
    {
        po::variables_map vm;
        // The file is stored first, so the '--out' expected below cannot come from the first
        // source simply winning: "out" has 3 characters, "--out" has 5.
        po::store(config(desc, ""), vm);
        po::store(command_line(desc, {}), vm);
        try {
            po::notify(vm);
            FAIL();
        } catch (po::required_option const& e) {
            // The longest display name of the sources: the command line's.
            EXPECT_STREQ(e.what(), "the option '--out' is required but missing");
        }
        EXPECT_TRUE(calls.empty());  // no notifier ran
    }
    po::variables_map vm;
    po::store(command_line(desc, {"-o", "file"}), vm);
    po::notify(vm);  // the default satisfies "level"
    // "out" is declared first, yet "level" is notified first because it sorts before it.
    EXPECT_EQ(calls, (std::vector<std::string>{"level=2", "out=file"}));
}

TEST(VariablesMap, ChainedLookupPrefersExplicitValues) {
    po::options_description desc;
    desc.add_options()("a", po::value<int>()->default_value(1), "")("b", po::value<int>(), "");
    po::variables_map fallback;
    po::store(config(desc, "a=10\nb=20"), fallback);
    po::variables_map vm(&fallback);
    // This gives "a" its default 1 in vm and leaves "b" without an entry, so the two lookups reach
    // fallback for different reasons.
    po::store(command_line(desc, {}), vm);
    EXPECT_EQ(vm["a"].as<int>(), 10);  // a default here loses to an explicit value there
    EXPECT_EQ(vm["b"].as<int>(), 20);  // absent here
    EXPECT_TRUE(vm["c"].empty());
    EXPECT_EQ(vm.count("c"), 0u);  // reading never inserts
    // The stored type must match exactly: the int 20 is not converted to text.
    EXPECT_THROW(vm["b"].as<std::string>(), std::bad_cast);
}

TEST(Store, WideOptionsAreStoredFromUtf8) {
    po::options_description desc;
    desc.add_options()("name", po::wvalue<std::wstring>(), "")("n", po::value<std::string>(), "");
    po::variables_map vm;
    po::store(po::wcommand_line_parser(std::vector<std::wstring>{L"--name", L"\u00E9t\u00E9 x"})
                  .options(desc)
                  .run(),
              vm);
    // The value has 5 wide characters but 7 bytes in UTF-8, so widening it byte by byte would fail
    // here.
    EXPECT_EQ(vm["name"].as<std::wstring>(), L"\u00E9t\u00E9 x");
}

}  // namespace
