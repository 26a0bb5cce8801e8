// Status and directory listing against std::filesystem, over the same trees
// in one fresh temporary directory: status, symlink_status and file_size of
// 10k files by path, one directory of 50k entries asked for each entry's
// status, one directory of 100k entries, and a tree of 100k entries (10 x 10
// directories of 1,000 files). In the listings both sides learn each entry's kind and permissions
// (std::filesystem from an lstat per entry, ours from the listing, which
// makes one fstatat per entry); the "_kind" cases let std::filesystem take
// the kind from the directory alone, which ours cannot (the read-only
// attribute needs the mode).

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <quelm/filesystem/directory.hpp>
#include <quelm/filesystem/file_status.hpp>
#include <quelm/filesystem/operations.hpp>

namespace {

namespace qfs = quelm::filesystem;
namespace sfs = std::filesystem;

// Holds the files and directories that the cases read, built once by the constructor. The cases
// only look at them, so the order in which they run does not change the contents.
struct trees {
    sfs::path root;
    std::vector<std::string> files;  // the 10k files for status
    // The same paths as files, in the same order, with the C: prefix. Converting them ahead keeps
    // that work out of the timed loops.
    std::vector<std::wstring> wide_files;
    std::string flat;                // a directory of 100k entries
    std::string flat50k;             // a directory of 50k entries
    std::string deep;                // a tree of 100k entries

    trees() {
        // An unset or an empty TMPDIR falls back to /tmp.
        char const* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/quelm-bench-XXXXXX";
        if (!::mkdtemp(&pattern[0])) std::abort();
        root = pattern;
        sfs::create_directory(root / "status");
        for (int i = 0; i < 10000; ++i) {
            std::string p = (root / "status" / ("file" + std::to_string(i))).string();
            std::ofstream(p) << "x";
            files.push_back(p);
            wide_files.push_back(L"C:" + std::wstring(p.begin(), p.end()));
        }
        flat = (root / "flat").string();
        sfs::create_directory(flat);
        // Opening an ofstream creates the file and the temporary closes it at once, so these
        // entries are empty.
        for (int i = 0; i < 100000; ++i) std::ofstream(flat + "/entry" + std::to_string(i));
        flat50k = (root / "flat50k").string();
        sfs::create_directory(flat50k);
        for (int i = 0; i < 50000; ++i) std::ofstream(flat50k + "/entry" + std::to_string(i));
        deep = (root / "deep").string();
        for (int a = 0; a < 10; ++a)
            for (int b = 0; b < 10; ++b) {
                std::string dir = deep + "/a" + std::to_string(a) + "/b" + std::to_string(b);
                sfs::create_directories(dir);
                // 999 files plus the b directory itself make 1,000 entries per leaf, so the 10 *
                // 10 leaves give 100,000. The ten a directories come on top and are not in the
                // item count of the recursive cases.
                for (int i = 0; i < 1000 - 1; ++i) std::ofstream(dir + "/f" + std::to_string(i));
            }
    }
    ~trees() {
        std::error_code ec;
        sfs::remove_all(root, ec);
    }
};

// Built by the first case that calls it. The cases call it ahead of their loop, so the setup is
// not timed, and the static's destructor clears the directory at exit.
trees& the_trees() {
    static trees t;
    return t;
}

// Adds the drive prefix that the quelm functions are given here and widens byte by byte, so only
// ASCII paths come through unchanged.
std::wstring wide(std::string const& s) { return L"C:" + std::wstring(s.begin(), s.end()); }

// One iteration is a pass over the 10,000 files, so the time shown is for the pass, and
// SetItemsProcessed turns it into a rate per file.
void ours_status(benchmark::State& state) {
    auto const& files = the_trees().wide_files;
    for (auto _ : state)
        for (auto const& f : files) benchmark::DoNotOptimize(qfs::status(f).type());
    state.SetItemsProcessed(state.iterations() * files.size());
}

void peer_status(benchmark::State& state) {
    auto const& files = the_trees().files;
    for (auto _ : state)
        for (auto const& f : files) benchmark::DoNotOptimize(sfs::status(f).type());
    state.SetItemsProcessed(state.iterations() * files.size());
}

// These are regular files, not links, so the kind found is the same as with status; only the call
// differs.
void ours_symlink_status(benchmark::State& state) {
    auto const& files = the_trees().wide_files;
    for (auto _ : state)
        for (auto const& f : files) benchmark::DoNotOptimize(qfs::symlink_status(f).type());
    state.SetItemsProcessed(state.iterations() * files.size());
}

void peer_symlink_status(benchmark::State& state) {
    auto const& files = the_trees().files;
    for (auto _ : state)
        for (auto const& f : files) benchmark::DoNotOptimize(sfs::symlink_status(f).type());
    state.SetItemsProcessed(state.iterations() * files.size());
}

void ours_file_size(benchmark::State& state) {
    auto const& files = the_trees().wide_files;
    for (auto _ : state)
        for (auto const& f : files) benchmark::DoNotOptimize(qfs::file_size(f));
    state.SetItemsProcessed(state.iterations() * files.size());
}

void peer_file_size(benchmark::State& state) {
    auto const& files = the_trees().files;
    for (auto _ : state)
        for (auto const& f : files) benchmark::DoNotOptimize(sfs::file_size(f));
    state.SetItemsProcessed(state.iterations() * files.size());
}

// Each entry asked whether it is a regular file, through its status.
void ours_entry_status(benchmark::State& state) {
    std::wstring const dir = wide(the_trees().flat50k);
    // Adds up over the iterations and goes to DoNotOptimize after the loop, so the status calls
    // have a result that is used and cannot be dropped.
    std::size_t n = 0;
    for (auto _ : state)
        for (qfs::directory_entry const& e : qfs::directory_iterator(dir)) n += qfs::is_regular_file(e.status());
    benchmark::DoNotOptimize(n);
    // The 50000 repeats the count in the constructor; change both together or the rate is wrong.
    state.SetItemsProcessed(state.iterations() * 50000);
}

// status() follows links, unlike the symlink_status() in peer_directory; the entries are plain
// files, so both find the same kind.
void peer_entry_status(benchmark::State& state) {
    std::string const dir = the_trees().flat50k;
    std::size_t n = 0;
    for (auto _ : state)
        for (sfs::directory_entry const& e : sfs::directory_iterator(dir)) n += sfs::is_regular_file(e.status());
    benchmark::DoNotOptimize(n);
    state.SetItemsProcessed(state.iterations() * 50000);
}

void ours_directory(benchmark::State& state) {
    std::wstring const dir = wide(the_trees().flat);
    std::size_t n = 0;
    // Each pass makes a new directory_iterator, so opening the directory is timed along with
    // reading it.
    for (auto _ : state)
        for (qfs::directory_entry const& e : qfs::directory_iterator(dir)) {
            qfs::file_status const s = e.status();
            // Adding the two tests makes both the kind and the permissions count: a regular file
            // with some permission adds 1, one with none adds 2.
            n += qfs::is_regular_file(s) + (s.permissions() == qfs::perms::no_perms);
        }
    benchmark::DoNotOptimize(n);
    state.SetItemsProcessed(state.iterations() * 100000);
}

void peer_directory(benchmark::State& state) {
    std::string const dir = the_trees().flat;
    std::size_t n = 0;
    for (auto _ : state)
        for (sfs::directory_entry const& e : sfs::directory_iterator(dir)) {
            // symlink_status() yields kind and permissions together, the same two facts that
            // ours_directory reads from status().
            sfs::file_status const s = e.symlink_status();
            n += sfs::is_regular_file(s) + (s.permissions() == sfs::perms::none);
        }
    benchmark::DoNotOptimize(n);
    state.SetItemsProcessed(state.iterations() * 100000);
}

// Asks for the kind only, so the entry can answer from what the directory listing supplied.
void peer_directory_kind(benchmark::State& state) {
    std::string const dir = the_trees().flat;
    std::size_t n = 0;
    for (auto _ : state)
        for (sfs::directory_entry const& e : sfs::directory_iterator(dir)) n += e.is_regular_file();
    benchmark::DoNotOptimize(n);
    state.SetItemsProcessed(state.iterations() * 100000);
}

void ours_recursive(benchmark::State& state) {
    std::wstring const dir = wide(the_trees().deep);
    std::size_t n = 0;
    // A default-constructed iterator marks the end. The a and b directories are visited as entries
    // too, but add nothing in the regular-file test.
    for (auto _ : state)
        for (qfs::recursive_directory_iterator it(dir), end; it != end; ++it) {
            qfs::file_status const s = it->status();
            n += qfs::is_regular_file(s) + (s.permissions() == qfs::perms::no_perms);
        }
    benchmark::DoNotOptimize(n);
    state.SetItemsProcessed(state.iterations() * 100000);
}

// Reads kind and permissions as peer_directory does, but over the nested tree, so descending into
// its 10 + 100 directories is part of the time.
void peer_recursive(benchmark::State& state) {
    std::string const dir = the_trees().deep;
    std::size_t n = 0;
    for (auto _ : state)
        for (sfs::recursive_directory_iterator it(dir), end; it != end; ++it) {
            sfs::file_status const s = it->symlink_status();
            n += sfs::is_regular_file(s) + (s.permissions() == sfs::perms::none);
        }
    benchmark::DoNotOptimize(n);
    state.SetItemsProcessed(state.iterations() * 100000);
}

// Takes the kind alone, so set against peer_recursive it shows what reading the permissions costs.
void peer_recursive_kind(benchmark::State& state) {
    std::string const dir = the_trees().deep;
    std::size_t n = 0;
    for (auto _ : state)
        for (sfs::recursive_directory_iterator it(dir), end; it != end; ++it) n += it->is_regular_file();
    benchmark::DoNotOptimize(n);
    state.SetItemsProcessed(state.iterations() * 100000);
}

}  // namespace

// Cases are registered in pairs: the same name after ours/ and peer/ marks two timings over the
// same entries.
BENCHMARK(ours_status)->Name("ours/status_10k")->Unit(benchmark::kMillisecond);
BENCHMARK(peer_status)->Name("peer/status_10k")->Unit(benchmark::kMillisecond);
BENCHMARK(ours_symlink_status)->Name("ours/symlink_status_10k")->Unit(benchmark::kMillisecond);
BENCHMARK(peer_symlink_status)->Name("peer/symlink_status_10k")->Unit(benchmark::kMillisecond);
BENCHMARK(ours_file_size)->Name("ours/file_size_10k")->Unit(benchmark::kMillisecond);
BENCHMARK(peer_file_size)->Name("peer/file_size_10k")->Unit(benchmark::kMillisecond);
BENCHMARK(ours_entry_status)->Name("ours/directory_50k_entry_status")->Unit(benchmark::kMillisecond);
BENCHMARK(peer_entry_status)->Name("peer/directory_50k_entry_status")->Unit(benchmark::kMillisecond);
BENCHMARK(ours_directory)->Name("ours/directory_100k")->Unit(benchmark::kMillisecond);
BENCHMARK(peer_directory)->Name("peer/directory_100k")->Unit(benchmark::kMillisecond);
BENCHMARK(ours_recursive)->Name("ours/recursive_100k")->Unit(benchmark::kMillisecond);
BENCHMARK(peer_recursive)->Name("peer/recursive_100k")->Unit(benchmark::kMillisecond);
// ours_directory is registered a second time so that the kind-only peer has a partner under the
// same name; it still reads the permissions as well.
BENCHMARK(ours_directory)->Name("ours/directory_100k_kind")->Unit(benchmark::kMillisecond);
BENCHMARK(peer_directory_kind)->Name("peer/directory_100k_kind")->Unit(benchmark::kMillisecond);
// Likewise the full recursive listing stands against the peer that asks for the kind only.
BENCHMARK(ours_recursive)->Name("ours/recursive_100k_kind")->Unit(benchmark::kMillisecond);
BENCHMARK(peer_recursive_kind)->Name("peer/recursive_100k_kind")->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
