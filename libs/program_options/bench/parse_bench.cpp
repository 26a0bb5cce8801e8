// Parsing cost per option: a command line and a configuration file, each
// storing into a variables map, at several sizes. The complexity fit shows
// whether the cost grows linearly with the input.

#include <benchmark/benchmark.h>

#include <sstream>
#include <string>
#include <vector>

#include <quelm/program_options.hpp>

namespace po = quelm::program_options;

namespace {

// `n` options named option0 .. option<n-1>, each taking an int.
po::options_description make_description(int n) {
    po::options_description desc;
    for (int i = 0; i < n; ++i) {
        std::string const name = "option" + std::to_string(i);
        desc.add_options()(name.c_str(), po::value<int>(), "an option");
    }
    return desc;
}

void per_option(benchmark::State& state, int n) {
    state.SetComplexityN(n);
    state.counters["per_option"] =
        benchmark::Counter(n, benchmark::Counter::kIsIterationInvariantRate |
                                  benchmark::Counter::kInvert);
}

// Every option once, half as --name=value, half as --name value.
void BM_command_line(benchmark::State& state) {
    int const n = static_cast<int>(state.range(0));
    po::options_description const desc = make_description(n);
    std::vector<std::string> tokens;
    for (int i = 0; i < n; ++i) {
        std::string const name = "--option" + std::to_string(i);
        if (i % 2) {
            tokens.push_back(name + "=" + std::to_string(i));
        } else {
            tokens.push_back(name);
            tokens.push_back(std::to_string(i));
        }
    }
    for (auto _ : state) {
        po::variables_map vm;
        po::store(po::command_line_parser(tokens).options(desc).run(), vm);
        benchmark::DoNotOptimize(vm.size());
    }
    per_option(state, n);
}

// One line per option, in sections of ten names.
void BM_config_file(benchmark::State& state) {
    int const n = static_cast<int>(state.range(0));
    po::options_description desc;
    std::string text = "# generated\n";
    for (int i = 0; i < n; ++i) {
        if (i % 10 == 0) text += "\n[s" + std::to_string(i / 10) + "]\n";
        std::string const key = "k" + std::to_string(i % 10);
        std::string const full = "s" + std::to_string(i / 10) + "." + key;
        desc.add_options()(full.c_str(), po::value<int>(), "");
        text += key + " = " + std::to_string(i) + "  # value\n";
    }
    for (auto _ : state) {
        std::istringstream in(text);
        po::variables_map vm;
        po::store(po::parse_config_file(in, desc), vm);
        benchmark::DoNotOptimize(vm.size());
    }
    per_option(state, n);
}

}  // namespace

// 200 options on a command line and a 10,000-line file, with sizes around
// them for the complexity fit.
BENCHMARK(BM_command_line)
    ->Name("ours/command_line")
    ->Arg(50)->Arg(100)->Arg(200)->Arg(400)->Arg(800)->Arg(1600)->Arg(3200)
    ->Complexity();
BENCHMARK(BM_config_file)
    ->Name("ours/config_file")
    ->Arg(1250)->Arg(2500)->Arg(5000)->Arg(10000)->Arg(20000)
    ->Complexity();

BENCHMARK_MAIN();
