// Removing and copying against std::filesystem over the same trees in one
// fresh temporary directory: remove_all of a tree of 10k files (100
// directories of 100), a recursive copy of that tree, and copy_file of a
// 256 MiB file. Each iteration rebuilds what the last one used up, outside
// the timing.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <quelm/filesystem/operations.hpp>

namespace {

namespace qfs = quelm::filesystem;
namespace sfs = std::filesystem;

// Turns a native path into the drive-letter form passed to the quelm functions: /tmp/x becomes
// C:/tmp/x. Bytes are widened one at a time, which suits ASCII paths only.
std::wstring wide(sfs::path const& p) {
    std::string const s = p.string();
    return L"C:" + std::wstring(s.begin(), s.end());
}

// Owns the temporary directory and the 256 MiB source file. The constructor makes both or aborts,
// and the destructor removes the directory with whatever the cases left in it.
struct scratch {
    sfs::path root;
    sfs::path big;
    scratch() {
        char const* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/quelm-bench-XXXXXX";
        // mkdtemp writes the chosen name over the X characters, so it needs the string's own
        // writable buffer.
        if (!::mkdtemp(&pattern[0])) std::abort();
        root = pattern;
        big = root / "big";
        int fd = ::open(big.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        std::vector<char> block(1 << 20, 'x');
        // 256 writes of 1 << 20 bytes make 268,435,456 bytes. A short write aborts, and so does a
        // failed open, since writing to -1 fails.
        for (int i = 0; i < 256; ++i)
            if (::write(fd, block.data(), block.size()) != static_cast<ssize_t>(block.size())) std::abort();
        ::close(fd);
    }
    ~scratch() {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        sfs::remove_all(root, ec);
    }
    // Makes 100 directories of 100 four-byte files below root / name. create_directories also
    // makes the top directory, so this works again after an iteration has removed it.
    sfs::path make_tree(char const* name) const {
        sfs::path const top = root / name;
        for (int d = 0; d < 100; ++d) {
            sfs::path const dir = top / ("d" + std::to_string(d));
            sfs::create_directories(dir);
            for (int f = 0; f < 100; ++f) std::ofstream(dir / ("f" + std::to_string(f))) << "data";
        }
        return top;
    }
};

scratch& shared() {
    static scratch s;
    return s;
}

void ours_remove_all(benchmark::State& state) {
    for (auto _ : state) {
        // Each removal uses up the tree, so the rebuild and the path conversion run with the clock
        // stopped.
        state.PauseTiming();
        sfs::path const tree = shared().make_tree("remove");
        std::wstring const w = wide(tree);
        state.ResumeTiming();
        benchmark::DoNotOptimize(qfs::remove_all(w));
    }
}
void peer_remove_all(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        sfs::path const tree = shared().make_tree("remove");
        state.ResumeTiming();
        benchmark::DoNotOptimize(sfs::remove_all(tree));
    }
}

void ours_copy_tree(benchmark::State& state) {
    // The copy only reads the source, so one tree serves the whole run; the target is removed
    // after each pass so that the next copy starts with none.
    sfs::path const tree = shared().make_tree("copy_source");
    for (auto _ : state) {
        sfs::path const to = shared().root / "copy_target";
        qfs::copy(wide(tree), wide(to), qfs::copy_options::recursive);
        state.PauseTiming();
        sfs::remove_all(to);
        state.ResumeTiming();
    }
}
void peer_copy_tree(benchmark::State& state) {
    sfs::path const tree = shared().make_tree("copy_source");
    for (auto _ : state) {
        sfs::path const to = shared().root / "copy_target";
        sfs::copy(tree, to, sfs::copy_options::recursive);
        state.PauseTiming();
        sfs::remove_all(to);
        state.ResumeTiming();
    }
}

// From the second pass on the target exists, hence overwrite_existing. The peer case writes to the
// same big_copy.
void ours_copy_file(benchmark::State& state) {
    std::wstring const from = wide(shared().big);
    std::wstring const to = wide(shared().root / "big_copy");
    for (auto _ : state) benchmark::DoNotOptimize(qfs::copy_file(from, to, qfs::copy_options::overwrite_existing));
}
void peer_copy_file(benchmark::State& state) {
    sfs::path const to = shared().root / "big_copy";
    for (auto _ : state)
        benchmark::DoNotOptimize(sfs::copy_file(shared().big, to, sfs::copy_options::overwrite_existing));
}

}  // namespace

// A fixed count of 5 bounds the untimed setup: paused time does not count when the library picks
// the number of iterations itself, so it could repeat the rebuild many times.
BENCHMARK(ours_remove_all)->Name("ours/remove_all_10k")->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(peer_remove_all)->Name("peer/remove_all_10k")->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(ours_copy_tree)->Name("ours/copy_recursive_10k")->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(peer_copy_tree)->Name("peer/copy_recursive_10k")->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(ours_copy_file)->Name("ours/copy_file_256MiB")->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(peer_copy_file)->Name("peer/copy_file_256MiB")->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_MAIN();
