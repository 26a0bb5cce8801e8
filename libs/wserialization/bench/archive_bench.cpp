// The wide text, binary and XML archives beside their narrow twins, on the
// same data: a vector of 200,000 small records (ints, doubles and a short
// string) saved to, or loaded from, a string stream, and for XML also a
// graph of 100,000 objects shared through shared_ptr. No other library has
// wide archives to compare with; the narrow cases show what the wide forms
// cost.

#include <benchmark/benchmark.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <quelm/serialization/binary_iarchive.hpp>
#include <quelm/serialization/binary_oarchive.hpp>
#include <quelm/serialization/nvp.hpp>
#include <quelm/serialization/serialization.hpp>
#include <quelm/serialization/shared_ptr.hpp>
#include <quelm/serialization/string.hpp>
#include <quelm/serialization/text_iarchive.hpp>
#include <quelm/serialization/text_oarchive.hpp>
#include <quelm/serialization/vector.hpp>
#include <quelm/serialization/xml_iarchive.hpp>
#include <quelm/serialization/xml_oarchive.hpp>
#include <quelm/wserialization/binary_wiarchive.hpp>
#include <quelm/wserialization/binary_woarchive.hpp>
#include <quelm/wserialization/text_wiarchive.hpp>
#include <quelm/wserialization/text_woarchive.hpp>
#include <quelm/wserialization/xml_wiarchive.hpp>
#include <quelm/wserialization/xml_woarchive.hpp>

namespace bench {

// Held by value in the vector and never reached through a pointer here, which is why tracking can
// be switched off for it below.
struct record {
    int id = 0;
    int count = 0;
    double x = 0;
    double y = 0;
    std::string name;
    template <class Archive>
    void serialize(Archive& ar, unsigned) {
        // The same function saves and loads, so the order of the members is the order of the
        // stored data. The name-value pairs give the XML archives their element names.
        ar& QUELM_SERIALIZATION_NVP(id) & QUELM_SERIALIZATION_NVP(count) &
            QUELM_SERIALIZATION_NVP(x) & QUELM_SERIALIZATION_NVP(y) & QUELM_SERIALIZATION_NVP(name);
    }
};

// Unlike record, it keeps the default tracking: several links can share one node, and loading has
// to bring that sharing back.
struct node {
    int value = 0;
    std::shared_ptr<node> link;
    template <class Archive>
    void serialize(Archive& ar, unsigned) {
        ar& QUELM_SERIALIZATION_NVP(value) & QUELM_SERIALIZATION_NVP(link);
    }
};

}  // namespace bench

QUELM_CLASS_IMPLEMENTATION(bench::record, object_serializable)
QUELM_CLASS_TRACKING(bench::record, track_never)

namespace {

using namespace quelm::archive;

// Built once, on the first call; later calls return the same constant vector, so the wide and
// narrow cases work on identical data.
std::vector<bench::record> const& records() {
    static std::vector<bench::record> const v = [] {
        std::vector<bench::record> r(200'000);
        for (std::size_t i = 0; i < r.size(); ++i) {
            r[i].id = int(i);
            // Runs from -400 (i = 0) to 576 (i = 976) and then repeats, so both signs and
            // different digit counts occur.
            r[i].count = int(i % 977) - 400;
            // A third has no exact binary or decimal form, so the text and XML archives have to
            // handle long fractions; for i = 1, x is about 0.58333.
            r[i].x = double(i) * 0.25 + 1.0 / 3;
            r[i].y = -double(i) / 7;
            // The names go from item0 to item10006, 5 to 9 characters, and then repeat.
            r[i].name = "item" + std::to_string(i % 10007);
        }
        return r;
    }();
    return v;
}

// Each node links to one made before it, so that saving never recurses
// deeper than one level.
using graph = std::vector<std::shared_ptr<bench::node>>;
graph const& nodes() {
    static graph const v = [] {
        graph g(100'000);
        for (std::size_t i = 0; i < g.size(); ++i) {
            g[i] = std::make_shared<bench::node>();
            g[i]->value = int(i);
            // The first node keeps a null link; the test for i > 0 also keeps the remainder from
            // dividing by zero.
            if (i > 0) g[i]->link = g[(i * 7919) % i];
        }
        return g;
    }();
    return v;
}

// Called without an argument it saves the records; given nodes(), T is deduced as graph.
template <class OArchive, class Char, class T = std::vector<bench::record>>
std::basic_string<Char> save_records(T const& data = records()) {
    std::basic_ostringstream<Char> out;
    {
        // The inner block destroys the archive before out.str() is read, so whatever it writes on
        // destruction is in the result.
        OArchive oa(out);
        oa << quelm::serialization::make_nvp("data", data);
    }
    return out.str();
}

template <class OArchive, class Char>
void run_save(benchmark::State& state) {
    // Each iteration pays for a new stream, a new archive and the string taken from the stream,
    // besides the saving itself.
    for (auto _ : state) benchmark::DoNotOptimize(save_records<OArchive, Char>());
    // Counts records, not runs: 10 iterations report 2,000,000 items, so the rate reads as records
    // per second.
    state.SetItemsProcessed(std::int64_t(state.iterations() * records().size()));
}

template <class OArchive, class IArchive, class Char>
void run_load(benchmark::State& state) {
    // Saved once before the loop, so that only loading is timed.
    std::basic_string<Char> const stored = save_records<OArchive, Char>();
    for (auto _ : state) {
        // A stream that has been read is at its end, so each iteration starts a new one over a
        // copy of the stored text; that copy is timed too.
        std::basic_istringstream<Char> in(stored);
        IArchive ia(in);
        std::vector<bench::record> back;
        ia >> quelm::serialization::make_nvp("data", back);
        benchmark::DoNotOptimize(back.data());
    }
    state.SetItemsProcessed(std::int64_t(state.iterations() * records().size()));
}

template <class OArchive, class IArchive, class Char>
void run_load_graph(benchmark::State& state) {
    std::basic_string<Char> const stored = save_records<OArchive, Char>(nodes());
    for (auto _ : state) {
        std::basic_istringstream<Char> in(stored);
        IArchive ia(in);
        // Declared inside the loop so that each load starts from an empty graph; freeing its nodes
        // therefore counts in the time.
        graph back;
        ia >> quelm::serialization::make_nvp("data", back);
        benchmark::DoNotOptimize(back.data());
    }
    state.SetItemsProcessed(std::int64_t(state.iterations() * nodes().size()));
}

}  // namespace

// Char must be the character type of the archive's stream: wchar_t for the wide archives, char for
// the narrow ones.
BENCHMARK(run_save<text_woarchive, wchar_t>)->Name("ours/wide_text_save")->Unit(benchmark::kMillisecond);
BENCHMARK(run_save<text_oarchive, char>)->Name("ours/narrow_text_save")->Unit(benchmark::kMillisecond);
BENCHMARK(run_load<text_woarchive, text_wiarchive, wchar_t>)
    ->Name("ours/wide_text_load")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(run_load<text_oarchive, text_iarchive, char>)
    ->Name("ours/narrow_text_load")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(run_save<binary_woarchive, wchar_t>)
    ->Name("ours/wide_binary_save")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(run_save<binary_oarchive, char>)
    ->Name("ours/narrow_binary_save")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(run_load<binary_woarchive, binary_wiarchive, wchar_t>)
    ->Name("ours/wide_binary_load")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(run_load<binary_oarchive, binary_iarchive, char>)
    ->Name("ours/narrow_binary_load")
    ->Unit(benchmark::kMillisecond);
// XML is measured on loading only, first with the records and then with the graph.
BENCHMARK(run_load<xml_woarchive, xml_wiarchive, wchar_t>)
    ->Name("ours/wide_xml_load")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(run_load<xml_oarchive, xml_iarchive, char>)
    ->Name("ours/narrow_xml_load")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(run_load_graph<xml_woarchive, xml_wiarchive, wchar_t>)
    ->Name("ours/wide_xml_load_graph")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(run_load_graph<xml_oarchive, xml_iarchive, char>)
    ->Name("ours/narrow_xml_load_graph")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
