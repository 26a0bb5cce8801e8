// Against cxxopts and CLI11, side by side with the same options and inputs:
// building a 200-option description, and parsing a 400-token command line
// against it into values the program can read.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include <CLI/CLI.hpp>
#include <cxxopts.hpp>

#include <quelm/program_options.hpp>

namespace po = quelm::program_options;

namespace {

// The parse benchmarks look up "option199" and `values[199]`, and the registered names say 200 and
// 400, so these have to change along with this count.
constexpr int option_count = 200;

// option0 .. option199, each taking an int; the long names and their help.
struct names {
    // Three parallel lists with one index per option. The dashed form serves CLI11 and the command
    // line; the other two libraries are given the plain name.
    std::vector<std::string> plain, dashed, help;
    names() {
        for (int i = 0; i < option_count; ++i) {
            plain.push_back("option" + std::to_string(i));
            dashed.push_back("--" + plain.back());
            help.push_back("the option number " + std::to_string(i));
        }
    }
};

// Built on the first call and kept until exit, so the libraries all describe the same strings and
// references to them stay valid.
names const& option_names() {
    static names const n;
    return n;
}

// "--optionN" "N" for every option: 400 tokens, as argv.
struct command_line {
    std::vector<std::string> tokens;
    // Points into the strings of `tokens`. A copy of this object would still point into the
    // original, which is why callers take the shared one by reference.
    std::vector<char const*> argv;
    command_line() {
        tokens.push_back("prog");
        for (int i = 0; i < option_count; ++i) {
            tokens.push_back(option_names().dashed[i]);
            tokens.push_back(std::to_string(i));
        }
        // Done only once `tokens` is complete: a growing vector moves its strings, and a short
        // string keeps its characters inside itself, so pointers taken earlier could dangle.
        for (auto const& t : tokens) argv.push_back(t.c_str());
    }
    // 401 in all: the program name and 400 option tokens.
    int argc() const { return static_cast<int>(argv.size()); }
};

command_line const& the_command_line() {
    static command_line const c;
    return c;
}

// The rate is options times iterations over elapsed time, and inverting it gives time per option:
// an iteration of 20 microseconds over 200 options shows as 100 nanoseconds.
void count_options(benchmark::State& state) {
    state.counters["per_option"] = benchmark::Counter(
        option_count, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Building the description.

po::options_description ours_description() {
    names const& n = option_names();
    po::options_description desc("Options");
    auto add = desc.add_options();
    for (int i = 0; i < option_count; ++i)
        add(n.plain[i].c_str(), po::value<int>(), n.help[i].c_str());
    return desc;
}

void cxxopts_describe(cxxopts::Options& options) {
    names const& n = option_names();
    auto add = options.add_options();
    for (int i = 0; i < option_count; ++i) add(n.plain[i], n.help[i], cxxopts::value<int>());
}

// CLI11 binds each option to a variable by reference. `values` is therefore brought to its full
// size before the first option is added, and it must neither be resized nor die while `app` is in
// use.
void cli11_describe(CLI::App& app, std::vector<int>& values) {
    names const& n = option_names();
    values.assign(option_count, 0);
    for (int i = 0; i < option_count; ++i) app.add_option(n.dashed[i], values[i], n.help[i]);
}

void BM_ours_describe(benchmark::State& state) {
    for (auto _ : state) {
        // Made inside the loop, so the time covers destroying the description as well as building
        // it.
        po::options_description desc = ours_description();
        benchmark::DoNotOptimize(desc.options().size());
    }
    count_options(state);
}

void BM_cxxopts_describe(benchmark::State& state) {
    for (auto _ : state) {
        cxxopts::Options options("prog", "a program");
        cxxopts_describe(options);
        benchmark::DoNotOptimize(&options);
    }
    count_options(state);
}

void BM_cli11_describe(benchmark::State& state) {
    // Kept outside the loop so that its storage is reused: from the second iteration on, `assign`
    // only resets the 200 integers. The app bound to them is gone by then.
    std::vector<int> values;
    for (auto _ : state) {
        CLI::App app("a program", "prog");
        cli11_describe(app, values);
        benchmark::DoNotOptimize(&app);
    }
    count_options(state);
}

// Parsing; each checks one value so that a wrong parse shows.

void BM_ours_parse(benchmark::State& state) {
    // Built before the loop, which leaves parsing, storing and one lookup as the timed work.
    po::options_description const desc = ours_description();
    command_line const& c = the_command_line();
    for (auto _ : state) {
        po::variables_map vm;
        po::store(po::parse_command_line(c.argc(), c.argv.data(), desc), vm);
        // The last option on the line is the one checked, so a parse that stops early is reported
        // as an error instead of as a good time.
        if (vm["option199"].as<int>() != 199) state.SkipWithError("wrong value");
        benchmark::DoNotOptimize(vm.size());
    }
    count_options(state);
}

void BM_cxxopts_parse(benchmark::State& state) {
    cxxopts::Options options("prog", "a program");
    cxxopts_describe(options);
    command_line const& c = the_command_line();
    for (auto _ : state) {
        cxxopts::ParseResult const result = options.parse(c.argc(), c.argv.data());
        if (result["option199"].as<int>() != 199) state.SkipWithError("wrong value");
        benchmark::DoNotOptimize(result.arguments().size());
    }
    count_options(state);
}

// There is no result object here: `parse` writes through the bound references into `values`, so
// the app and the vector both live across iterations.
void BM_cli11_parse(benchmark::State& state) {
    CLI::App app("a program", "prog");
    std::vector<int> values;
    cli11_describe(app, values);
    command_line const& c = the_command_line();
    for (auto _ : state) {
        app.parse(c.argc(), c.argv.data());
        if (values[199] != 199) state.SkipWithError("wrong value");
        benchmark::DoNotOptimize(values.data());
    }
    count_options(state);
}

}  // namespace

// The endings are shared between libraries, so a filter on "describe_200" or "parse_400_tokens"
// runs one step for all three.
BENCHMARK(BM_ours_describe)->Name("ours/describe_200");
BENCHMARK(BM_cxxopts_describe)->Name("peer/cxxopts/describe_200");
BENCHMARK(BM_cli11_describe)->Name("peer/cli11/describe_200");
BENCHMARK(BM_ours_parse)->Name("ours/parse_400_tokens");
BENCHMARK(BM_cxxopts_parse)->Name("peer/cxxopts/parse_400_tokens");
BENCHMARK(BM_cli11_parse)->Name("peer/cli11/parse_400_tokens");
