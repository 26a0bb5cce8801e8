// An application's own use of the library: typed options with defaults, a
// required option, a positional argument and a notifier, filled from a
// command line, a configuration file and the environment.

#include <quelm/program_options.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

namespace po = quelm::program_options;

namespace {

// The options hold pointers into this object, so it must outlive notify(). Its initial values
// differ from the defaults where the tests look for one, 0 against 4 threads for instance, which
// shows that the default was really written.
struct settings {
    int threads = 0;
    std::string output;
    std::vector<std::string> inputs;
    bool verbose = false;
    double ratio = 0;
    std::string log_level;
};

// Returns the help text, or "ran" once the settings are filled. Parse and validation errors pass
// through to the caller.
std::string run_program(int argc, char const* const argv[], std::string const& config_text,
                        settings& s) {
    po::options_description generic("Generic options");
    generic.add_options()
        ("help,h", "produce help message")
        ("verbose,v", po::bool_switch(&s.verbose), "talk more");
    // A group of its own because the file and the environment are parsed against it alone; help
    // and verbose are known only to the command line.
    po::options_description config("Configuration");
    // ratio has no target variable; its notifier writes the setting. input is composing, so later
    // sources add to it.
    config.add_options()
        ("threads,j", po::value<int>(&s.threads)->default_value(4), "worker threads")
        ("output,o", po::value<std::string>(&s.output)->required(), "output file")
        ("ratio", po::value<double>()->default_value(0.5)->notifier(
                      [&s](double const& r) { s.ratio = r; }), "compression ratio")
        ("log_level", po::value<std::string>(&s.log_level)->default_value("warn"), "log level")
        ("input", po::value<std::vector<std::string>>(&s.inputs)->composing(), "input files");
    po::options_description all;
    all.add(generic).add(config);
    po::positional_options_description positional;
    // The count -1 sets no limit, so all bare tokens become input values.
    positional.add("input", -1);

    po::variables_map vm;
    // The order of the three store() calls is the priority: command line, then file, then
    // environment.
    po::store(po::command_line_parser(argc, argv).options(all).positional(positional).run(), vm);
    std::istringstream file(config_text);
    po::store(po::parse_config_file(file, config), vm);
    po::store(po::parse_environment(config, "QPOAPP_"), vm);
    // Must come before notify(), which would throw for `prog --help` because no output was given.
    if (vm.count("help")) {
        std::ostringstream help;
        help << all;
        return help.str();
    }
    po::notify(vm);
    return "ran";
}

TEST(Application, FillsOneMapFromThreeSources) {
    setenv("QPOAPP_LOG_LEVEL", "debug", 1);
    setenv("QPOAPP_THREADS", "99", 1);  // the command line gave it first
    char const* argv[] = {"prog", "-v", "-j", "8", "a.txt", "--output=out.bin", "b.txt"};
    settings s;
    // Threads stays 8 since the command line closed it. The file replaces the default ratio 0.5
    // with 0.25 and adds c.txt after the two positional inputs. log_level still holds only its
    // default when the environment is read, so "debug" replaces "warn".
    EXPECT_EQ(run_program(7, argv, "# tuning\nratio = 0.25\ninput = c.txt\n", s), "ran");
    // The variables belong to the process, so they are removed before other tests call
    // run_program.
    unsetenv("QPOAPP_LOG_LEVEL");
    unsetenv("QPOAPP_THREADS");
    EXPECT_TRUE(s.verbose);
    EXPECT_EQ(s.threads, 8);
    EXPECT_EQ(s.output, "out.bin");
    EXPECT_EQ(s.inputs, (std::vector<std::string>{"a.txt", "b.txt", "c.txt"}));
    EXPECT_DOUBLE_EQ(s.ratio, 0.25);
    EXPECT_EQ(s.log_level, "debug");
}

TEST(Application, DefaultsAndMissingRequiredOption) {
    char const* argv[] = {"prog"};
    settings s;
    try {
        run_program(1, argv, "", s);
        FAIL();
    } catch (po::required_option const& e) {
        // The command line's spelling is expected, although the file and the environment were
        // stored after it.
        EXPECT_STREQ(e.what(), "the option '--output' is required but missing");
    }
    settings t;
    // The file alone satisfies the required option, and the remaining settings come from the
    // defaults.
    EXPECT_EQ(run_program(1, argv, "output = x\n", t), "ran");
    EXPECT_EQ(t.threads, 4);
    EXPECT_FALSE(t.verbose);
    EXPECT_DOUBLE_EQ(t.ratio, 0.5);
    EXPECT_EQ(t.log_level, "warn");
}

TEST(Application, HelpText) {
    char const* argv[] = {"prog", "--help"};
    settings s;
    std::string const help = run_program(2, argv, "", s);
    // This call gives no output file, so getting text at all shows that help skips the required
    // check.
    EXPECT_NE(help.find("Generic options:\n  -h [ --help ]"), std::string::npos) << help;
    EXPECT_NE(help.find("  -j [ --threads ] arg (=4)"), std::string::npos) << help;
    EXPECT_NE(help.find("\nConfiguration:\n"), std::string::npos) << help;
}

TEST(Application, ErrorsAnApplicationShows) {
    settings s;
    char const* bad_number[] = {"prog", "-j", "many", "-o", "x"};
    try {
        run_program(5, bad_number, "", s);
        FAIL();
    } catch (po::error const& e) {
        // The message names the long option although the short -j was typed.
        EXPECT_STREQ(e.what(), "the argument ('many') for option '--threads' is invalid");
    }
    char const* unknown[] = {"prog", "--frobnicate"};
    try {
        // An unknown option fails while parsing, before anything is stored.
        run_program(2, unknown, "", s);
        FAIL();
    } catch (po::error const& e) {
        EXPECT_STREQ(e.what(), "unrecognised option '--frobnicate'");
    }
}

}  // namespace
