// Error codes against the standard library's: making a failed code and
// testing it against a portable condition, and reading a system message.

#include <benchmark/benchmark.h>

#include <cerrno>
#include <system_error>

#include <quelm/system/error_code.hpp>

namespace {

// The barrier on value keeps the compiler from folding the loop to a constant. Windows error 2
// maps to ENOENT in system_to_generic_value, so the comparison succeeds in the first equivalent()
// call and the condition's category is not asked.
void ours_compare_with_condition(benchmark::State& state) {
    int value = 2;
    for (auto _ : state) {
        benchmark::DoNotOptimize(value);
        quelm::system::error_code code(value, quelm::system::system_category());
        bool match = code == std::errc::no_such_file_or_directory;
        benchmark::DoNotOptimize(match);
    }
}

// Starts from ENOENT, the errno value that 2 maps to above, so both loops time a successful match.
void peer_compare_with_condition(benchmark::State& state) {
    int value = ENOENT;
    for (auto _ : state) {
        benchmark::DoNotOptimize(value);
        std::error_code code(value, std::system_category());
        bool match = code == std::errc::no_such_file_or_directory;
        benchmark::DoNotOptimize(match);
    }
}

// Each pass builds and frees a std::string; 5 is the Windows number that maps to EACCES, the value
// used by the peer.
void ours_system_message(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(quelm::system::system_category().message(5));
}

void peer_system_message(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(std::system_category().message(EACCES));
}

}  // namespace

BENCHMARK(ours_compare_with_condition)->Name("ours/compare_with_condition");
BENCHMARK(peer_compare_with_condition)->Name("peer/compare_with_condition");
BENCHMARK(ours_system_message)->Name("ours/system_message");
BENCHMARK(peer_system_message)->Name("peer/system_message");

BENCHMARK_MAIN();
