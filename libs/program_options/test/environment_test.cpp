// The environment parser and its name mapper.

#include <quelm/program_options/parsers.hpp>
#include <quelm/program_options/variables_map.hpp>

#include <gtest/gtest.h>

#include <cstdlib>

namespace po = quelm::program_options;

namespace {

// Passes environment variables through parse_environment and on into a variables_map. The fixture
// sets three variables before each test and removes them afterwards, because the environment is
// shared by the whole process. One test selects names by prefix, the other through a mapping
// function whose result the description does not know.
class Environment : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("QPOTEST_LOG_LEVEL", "3", 1);
        setenv("QPOTEST_Foo_Bar", "x=y", 1);
        // Nothing is left of this name once the prefix is removed, so it must not yield an option.
        setenv("QPOTEST_", "skipped", 1);
        desc.add_options()("log_level", po::value<int>(), "")("foo_bar", po::value<std::string>(), "");
    }
    void TearDown() override {
        unsetenv("QPOTEST_LOG_LEVEL");
        unsetenv("QPOTEST_Foo_Bar");
        unsetenv("QPOTEST_");
    }
    po::options_description desc;
};

TEST_F(Environment, PrefixMapperSelectsAndLowerCases) {
    po::parsed_options const r = po::parse_environment(desc, "QPOTEST_");
    // The order of environment variables is not fixed, so the results are collected in a map
    // before comparing.
    std::map<std::string, std::string> got;
    for (auto const& o : r.options) {
        ASSERT_EQ(o.values.size(), 1u);
        EXPECT_TRUE(o.source_tokens.empty());
        EXPECT_EQ(o.position, -1);
        got[o.name] = o.values[0];
    }
    EXPECT_EQ(got, (std::map<std::string, std::string>{{"log_level", "3"}, {"foo_bar", "x=y"}}));
    EXPECT_EQ(r.prefix_style, 0);

    po::variables_map vm;
    po::store(r, vm);
    EXPECT_EQ(vm["log_level"].as<int>(), 3);
    EXPECT_EQ(vm["foo_bar"].as<std::string>(), "x=y");
}

TEST_F(Environment, CustomMapperAndUnknownNames) {
    po::parsed_options const r = po::parse_environment(
        desc, [](std::string const& name) {
            // An empty result skips the variable; the mapper is also offered names the fixture did
            // not set.
            return name == "QPOTEST_LOG_LEVEL" ? std::string("unknown") : std::string();
        });
    // The parser accepts the unknown name; it is store that rejects it.
    ASSERT_EQ(r.options.size(), 1u);
    po::variables_map vm;
    try {
        po::store(r, vm);
        FAIL();
    } catch (po::unknown_option const& e) {
        EXPECT_STREQ(e.what(), "unrecognised option");  // no token: it came from the environment
    }
    EXPECT_THROW(po::parse_environment(desc, quelm::function_n<std::string, std::string>()),
                 quelm::bad_function_call);
}

}  // namespace
