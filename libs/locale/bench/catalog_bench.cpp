// Looking up 10,000 messages in one msgfmt catalog: our facet searching the
// file in place and searching its converted map, against glibc's dgettext on
// the same file.

#include <libintl.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include <quelm/locale/gnu_gettext.hpp>

namespace {

namespace gg = quelm::locale::gnu_gettext;

constexpr int message_count = 10000;

// Builds the catalog on disk and keeps the keys that the benchmarks look up. The process id in
// root keeps simultaneous runs apart, and the destructor removes the whole tree.
struct catalog_fixture {
    std::filesystem::path root;
    std::vector<std::string> keys;

    catalog_fixture() {
        root = std::filesystem::temp_directory_path() / ("quelm_catalog_bench_" + std::to_string(::getpid()));
        std::filesystem::path const dir = root / "C.UTF-8" / "LC_MESSAGES";
        std::filesystem::create_directories(dir);
        std::ofstream po(root / "bench.po");
        // The entry with the empty msgid is the catalog's header. Its charset says how the stored
        // text is encoded.
        po << "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n";
        // One key outside ASCII, so that a Latin-1 key encoding forces the
        // converted map.
        po << "msgid \"caf\xc3\xa9\"\nmsgstr \"Kaffee\"\n\n";
        for (int i = 0; i < message_count; ++i) {
            keys.push_back("Message number " + std::to_string(i) + " of the application");
            po << "msgid \"" << keys.back() << "\"\nmsgstr \"Nachricht Nummer " << i
               << " der Anwendung\"\n\n";
        }
        // Closing writes out the buffered text, so that msgfmt reads a complete file in the next
        // step.
        po.close();
        std::string const cmd = std::string(QUELM_MSGFMT) + " -o " + (dir / "bench.mo").string() +
                                " " + (root / "bench.po").string();
        if (std::system(cmd.c_str()) != 0) std::abort();
        // glibc keeps the output codeset per domain. The same catalog under a second name lets
        // both peer benchmarks run in one process without changing each other's setting.
        std::filesystem::copy_file(dir / "bench.mo", dir / "bench_latin1.mo");
    }
    ~catalog_fixture() { std::filesystem::remove_all(root); }

    std::locale facet(std::string const& domain) const {
        gg::messages_info info;
        info.language = "C.UTF-8";  // the folder msgfmt's file sits in
        info.encoding = "UTF-8";
        info.domains.emplace_back(domain);
        info.paths = {root.string()};
        return std::locale(std::locale::classic(), gg::create_messages_facet<char>(info));
    }
};

// The static is built on the first call and destroyed at exit, so all benchmarks share one set of
// files.
catalog_fixture const& fixture() {
    static catalog_fixture const f;
    return f;
}

void lookup(benchmark::State& state, std::locale const& loc) {
    auto const& f = std::use_facet<quelm::locale::message_format<char>>(loc);
    auto const& keys = fixture().keys;
    // Without this check, a catalog that failed to load would be timed as a run of misses.
    if (!f.get(0, nullptr, keys[0].c_str())) {
        state.SkipWithError("catalog not loaded");
        return;
    }
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(f.get(0, nullptr, keys[i].c_str()));
        if (++i == keys.size()) i = 0;
    }
    state.SetItemsProcessed(state.iterations());
}

// The facet is created while the arguments are evaluated, before the timed loop starts, so its
// creation is not counted.
void ours_in_place(benchmark::State& state) { lookup(state, fixture().facet("bench")); }
void ours_converted(benchmark::State& state) { lookup(state, fixture().facet("bench/ISO-8859-1")); }

// glibc converts a translation to the domain's codeset on first use and
// keeps the result.
void peer_dgettext(benchmark::State& state, char const* domain, char const* codeset) {
    auto const& keys = fixture().keys;
    // In the "C" locale dgettext returns its argument untranslated. The name set here also selects
    // the C.UTF-8 folder under root.
    std::setlocale(LC_ALL, "C.UTF-8");
    bindtextdomain(domain, fixture().root.c_str());
    bind_textdomain_codeset(domain, codeset);
    // When dgettext finds nothing it returns the very pointer it was given, so comparing addresses
    // detects a miss. The call also loads the catalog before the timed loop.
    if (dgettext(domain, keys[0].c_str()) == keys[0].c_str()) {
        state.SkipWithError("glibc found no translation");
        return;
    }
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(dgettext(domain, keys[i].c_str()));
        if (++i == keys.size()) i = 0;
    }
    state.SetItemsProcessed(state.iterations());
}

void peer_in_place(benchmark::State& state) { peer_dgettext(state, "bench", "UTF-8"); }
void peer_converted(benchmark::State& state) { peer_dgettext(state, "bench_latin1", "ISO-8859-1"); }

}  // namespace

BENCHMARK(ours_in_place)->Name("ours/catalog_lookup_in_place");
BENCHMARK(ours_converted)->Name("ours/catalog_lookup_converted");
BENCHMARK(peer_in_place)->Name("peer/catalog_lookup_in_place");
BENCHMARK(peer_converted)->Name("peer/catalog_lookup_converted");

BENCHMARK_MAIN();
