// The lexical algorithms against std::filesystem::path, over the same 10k
// mixed paths (forward slashes, so that both parse them alike; std's path
// holds narrow text here, ours wide).

#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <quelm/filesystem/path.hpp>

namespace {

// Builds the shared input once: the static local is filled by the lambda on the first call, and
// later calls return the same vector. Both sides are therefore measured over identical text in
// identical order.
std::vector<std::string> const& mixed_paths() {
    static std::vector<std::string> const paths = [] {
        char const* const names[] = {"usr",    "local", "lib",     "libfoo.so.1", "a",      "bb",
                                     "report.txt", "..", ".",      "src",         "include", ".profile",
                                     "archive.tar.gz", "x", "data", "2026-12-22", "very_long_directory_name"};
        char const* const heads[] = {"/", "", "./", "../", "C:/", "//server/share/"};
        // The constant seed and plain remainders make the sequence repeat from run to run, since
        // the standard fixes what mt19937 yields. Adding, removing or reordering a draw changes
        // the paths after it, so timings are no longer comparable with earlier ones.
        std::mt19937 random(12);
        std::vector<std::string> out;
        for (int i = 0; i < 10000; ++i) {
            // The divisors here and at the name pick must match the array lengths, 6 heads and 17
            // names; an entry added without raising its divisor is not picked.
            std::string p = heads[random() % 6];
            int const depth = 1 + static_cast<int>(random() % 6);
            for (int d = 0; d < depth; ++d) {
                // About one separator in eight is doubled, so the parsers also meet runs. Head "/"
                // with names usr and lib gives "/usr/lib" or "/usr//lib".
                if (d != 0) p += random() % 8 == 0 ? "//" : "/";
                p += names[random() % 17];
            }
            if (random() % 10 == 0) p += '/';
            out.push_back(p);
        }
        return out;
    }();
    return paths;
}

std::vector<quelm::filesystem::path> ours() {
    std::vector<quelm::filesystem::path> out;
    // Widens char by char, which is enough because the names and heads are plain ASCII.
    for (auto const& s : mixed_paths()) out.emplace_back(std::wstring(s.begin(), s.end()));
    return out;
}

std::vector<std::filesystem::path> peers() {
    std::vector<std::filesystem::path> out;
    for (auto const& s : mixed_paths()) out.emplace_back(s);
    return out;
}

template <class Path>
void decomposition(benchmark::State& state, std::vector<Path> const& paths) {
    // The paths were built by the caller before this loop, so only the decomposition is timed.
    for (auto _ : state) {
        std::size_t total = 0;
        for (auto const& p : paths)
            total += p.filename().native().size() + p.parent_path().native().size() +
                     p.extension().native().size();
        // Uses the sum so that the compiler cannot drop the calls that produced it.
        benchmark::DoNotOptimize(total);
    }
    // Counts one item per path, 10000 per iteration, so the reported rate reads as paths per
    // second.
    state.SetItemsProcessed(state.iterations() * static_cast<long>(paths.size()));
}

template <class Path>
void iteration(benchmark::State& state, std::vector<Path> const& paths) {
    for (auto _ : state) {
        std::size_t total = 0;
        for (auto const& p : paths)
            for (auto const& element : p) total += element.native().size();
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<long>(paths.size()));
}

template <class Path>
void normal(benchmark::State& state, std::vector<Path> const& paths) {
    for (auto _ : state) {
        std::size_t total = 0;
        // The time includes building and destroying each normalized result.
        for (auto const& p : paths) total += p.lexically_normal().native().size();
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<long>(paths.size()));
}

template <class Path, class Name>
void append(benchmark::State& state, std::vector<Path> const& paths, Name const& name) {
    for (auto _ : state) {
        std::size_t total = 0;
        for (auto const& p : paths) {
            // Appending changes the path, so each round starts from a fresh copy; the cost of that
            // copy is part of the time on both sides.
            Path joined = p;
            joined /= name;
            total += joined.native().size();
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<long>(paths.size()));
}

// Paths are most often built from text and then taken apart once.
template <class Path, class Text>
void construct_and_iterate(benchmark::State& state, std::vector<Text> const& texts) {
    for (auto _ : state) {
        std::size_t total = 0;
        for (auto const& t : texts) {
            // Construction belongs inside the loop here, unlike in the other benchmarks, so
            // parsing or copying done by the constructor is counted.
            Path const p(t);
            for (auto const& element : p) total += element.native().size();
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<long>(texts.size()));
}

// Widens the texts ahead of time, so that our side is not charged for a conversion the peer does
// not need.
std::vector<std::wstring> wide_texts() {
    std::vector<std::wstring> out;
    for (auto const& s : mixed_paths()) out.emplace_back(s.begin(), s.end());
    return out;
}

void ours_decomposition(benchmark::State& s) { decomposition(s, ours()); }
void peer_decomposition(benchmark::State& s) { decomposition(s, peers()); }
void ours_iteration(benchmark::State& s) { iteration(s, ours()); }
void peer_iteration(benchmark::State& s) { iteration(s, peers()); }
void ours_lexically_normal(benchmark::State& s) { normal(s, ours()); }
void peer_lexically_normal(benchmark::State& s) { normal(s, peers()); }
void ours_append(benchmark::State& s) { append(s, ours(), quelm::filesystem::path(L"name.txt")); }
void peer_append(benchmark::State& s) { append(s, peers(), std::filesystem::path("name.txt")); }
void ours_construct_and_iterate(benchmark::State& s) {
    // Path appears in no parameter and must be named; Text is deduced from the vector.
    construct_and_iterate<quelm::filesystem::path>(s, wide_texts());
}
void peer_construct_and_iterate(benchmark::State& s) {
    construct_and_iterate<std::filesystem::path>(s, mixed_paths());
}

}  // namespace

// The shared suffix after "ours/" and "peer/" pairs the two results and lets a name filter select
// one side or one operation.
BENCHMARK(ours_decomposition)->Name("ours/decomposition");
BENCHMARK(peer_decomposition)->Name("peer/decomposition");
BENCHMARK(ours_iteration)->Name("ours/iteration");
BENCHMARK(peer_iteration)->Name("peer/iteration");
BENCHMARK(ours_lexically_normal)->Name("ours/lexically_normal");
BENCHMARK(peer_lexically_normal)->Name("peer/lexically_normal");
BENCHMARK(ours_append)->Name("ours/append");
BENCHMARK(peer_append)->Name("peer/append");
BENCHMARK(ours_construct_and_iterate)->Name("ours/construct_and_iterate");
BENCHMARK(peer_construct_and_iterate)->Name("peer/construct_and_iterate");

BENCHMARK_MAIN();
