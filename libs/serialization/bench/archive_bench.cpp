// Our text, binary and XML archives against cereal's JSON, binary and XML
// archives (cereal 1.3.2), on the same data: a vector of one million small
// records (ints, doubles and a short string) and a graph of 100,000 objects
// shared through shared_ptr. Each case saves to, or loads from, a string stream.

#include <benchmark/benchmark.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <cereal/archives/binary.hpp>
#include <cereal/archives/json.hpp>
#include <cereal/archives/xml.hpp>
#include <cereal/types/memory.hpp>
#include <cereal/types/string.hpp>
#include <cereal/types/vector.hpp>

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

namespace bench {

// The same fields twice: one type for each library's serialize protocol.
struct record {
    int id = 0;
    int count = 0;
    double x = 0;
    double y = 0;
    std::string name;
    template <class Archive>
    void serialize(Archive& ar, unsigned) {
        // The same function saves and loads, so the order of the fields is the format. Each value
        // is passed with its name, which the XML archive needs for its elements.
        ar& QUELM_SERIALIZATION_NVP(id) & QUELM_SERIALIZATION_NVP(count) &
            QUELM_SERIALIZATION_NVP(x) & QUELM_SERIALIZATION_NVP(y) & QUELM_SERIALIZATION_NVP(name);
    }
};
struct peer_record {
    int id = 0;
    int count = 0;
    double x = 0;
    double y = 0;
    std::string name;
    template <class Archive>
    void serialize(Archive& ar) {
        // The fields come in the same order as in record, so both libraries do the same work. The
        // values are passed without names.
        ar(id, count, x, y, name);
    }
};

struct node {
    int value = 0;
    // Many nodes can point to the same one, so the archive has to recognise an object it has
    // already written and restore the sharing on load.
    std::shared_ptr<node> link;
    template <class Archive>
    void serialize(Archive& ar, unsigned) {
        // The link leads to another node and so back into this function, which makes the depth of
        // the links the depth of the recursion.
        ar& QUELM_SERIALIZATION_NVP(value) & QUELM_SERIALIZATION_NVP(link);
    }
};
struct peer_node {
    int value = 0;
    // The pointer names its own type, so the whole graph stays within one library's protocol.
    std::shared_ptr<peer_node> link;
    template <class Archive>
    void serialize(Archive& ar) {
        ar(value, link);
    }
};

}  // namespace bench

// Records are values, as cereal stores them: no class information per
// archive, no tracking.
QUELM_CLASS_IMPLEMENTATION(bench::record, object_serializable)
QUELM_CLASS_TRACKING(bench::record, track_never)

namespace {

constexpr std::size_t record_count = 1'000'000;
constexpr std::size_t node_count = 100'000;

// The values depend only on the index, so both record types receive identical data and every run
// repeats the same work.
template <class R>
std::vector<R> make_records() {
    // The vector is created at full size and filled in place, so it never has to grow.
    std::vector<R> v(record_count);
    for (std::size_t i = 0; i < v.size(); ++i) {
        v[i].id = int(i);
        // The remainder runs from 0 to 976, so the counts lie between -400 and 576 and include
        // negative numbers.
        v[i].count = int(i % 977) - 400;
        // Adding a third gives values with no short decimal form, which makes the text formats
        // print and parse many digits.
        v[i].x = double(i) * 0.25 + 1.0 / 3;
        v[i].y = -double(i) / 7;
        // There are 10,007 different names, from item0 to item10006, so the strings repeat but
        // vary in length.
        v[i].name = "item" + std::to_string(i % 10007);
    }
    return v;
}

// Each node links to one made before it, so that saving never recurses
// deeper than one level.
template <class N>
std::vector<std::shared_ptr<N>> make_graph() {
    std::vector<std::shared_ptr<N>> v(node_count);
    for (std::size_t i = 0; i < v.size(); ++i) {
        v[i] = std::make_shared<N>();
        v[i]->value = int(i);
        // The first node has no predecessor, and a remainder by zero would be undefined, so its
        // link stays null.
        if (i > 0) v[i]->link = v[(i * 7919) % i];
    }
    return v;
}

// How each library hands a value to an archive.
struct ours {
    // The reference also binds to a const value, so this one function serves both saving and
    // loading.
    template <class Archive, class T>
    static void apply(Archive& ar, T& value) {
        ar& quelm::serialization::make_nvp("data", value);
    }
};
struct peer {
    template <class Archive, class T>
    static void apply(Archive& ar, T& value) {
        ar(value);
    }
};

// The result is returned as a string so that it can serve both as the measured product and as the
// input of the load cases.
template <class Side, class OArchive, class T>
std::string save(T const& value) {
    std::ostringstream out;
    {
        // The archive has its own scope because some archives write their closing text in the
        // destructor. Reading the stream before that could give an incomplete document.
        OArchive oa(out);
        Side::apply(oa, value);
    }
    return out.str();
}

template <class Side, class OArchive, class T, class Make>
void run_save(benchmark::State& state, Make make) {
    // The data is built before the timed loop, so its cost is not measured.
    T const data = make();
    // The result is handed to DoNotOptimize, as otherwise the compiler could drop work whose
    // result is unused.
    for (auto _ : state) benchmark::DoNotOptimize(save<Side, OArchive>(data));
}

template <class Side, class OArchive, class IArchive, class T, class Make>
void run_load(benchmark::State& state, Make make) {
    // Each side loads what it saved itself, as the formats are not interchangeable. The source
    // data is a temporary and is gone before the timing starts.
    std::string const bytes = save<Side, OArchive>(make());
    for (auto _ : state) {
        // The stream copies the input, and this is inside the measured loop, as are the creation
        // and destruction of the loaded data. Both sides carry the same overhead.
        std::istringstream in(bytes);
        // A new empty container for every pass keeps a load from reusing memory left by the one
        // before.
        T back;
        {
            IArchive ia(in);
            Side::apply(ia, back);
        }
        benchmark::DoNotOptimize(back.data());
    }
    // The size is reported next to the time, because a format can be faster simply by writing
    // less.
    state.counters["bytes"] = double(bytes.size());
}

using records = std::vector<bench::record>;
using peer_records = std::vector<bench::peer_record>;
using graph = std::vector<std::shared_ptr<bench::node>>;
using peer_graph = std::vector<std::shared_ptr<bench::peer_node>>;

// One format: ours against the peer's, records and graph, save and load.
template <class OA, class IA, class PeerOA, class PeerIA>
void register_format(std::string const& format) {
    // The parameter is a plain function pointer, so the lambdas passed to it cannot capture
    // anything. All that varies has to be in the template arguments.
    auto reg = [&format](char const* side, char const* what, void (*fn)(benchmark::State&)) {
        // For the binary format this gives names such as ours/binary_save_records, which a filter
        // on the command line can select by side, format or case.
        std::string const name = std::string(side) + "/" + format + "_" + what;
        // A minimum of one second per case lets the faster ones repeat often enough for a steady
        // average.
        benchmark::RegisterBenchmark(name.c_str(), fn)->Unit(benchmark::kMillisecond)->MinTime(1.0);
    };
    // The maker is passed as a function and not called here, so no data is built until the case
    // runs.
    reg("ours", "save_records",
        [](benchmark::State& s) { run_save<ours, OA, records>(s, make_records<bench::record>); });
    reg("peer", "save_records", [](benchmark::State& s) {
        run_save<peer, PeerOA, peer_records>(s, make_records<bench::peer_record>);
    });
    // Loading needs both archive types, since the input is first produced by the matching output
    // archive.
    reg("ours", "load_records", [](benchmark::State& s) {
        run_load<ours, OA, IA, records>(s, make_records<bench::record>);
    });
    reg("peer", "load_records", [](benchmark::State& s) {
        run_load<peer, PeerOA, PeerIA, peer_records>(s, make_records<bench::peer_record>);
    });
    reg("ours", "save_graph",
        [](benchmark::State& s) { run_save<ours, OA, graph>(s, make_graph<bench::node>); });
    reg("peer", "save_graph", [](benchmark::State& s) {
        run_save<peer, PeerOA, peer_graph>(s, make_graph<bench::peer_node>);
    });
    // The graph is loaded into an empty vector, so the nodes and the sharing between them are
    // rebuilt in every pass.
    reg("ours", "load_graph",
        [](benchmark::State& s) { run_load<ours, OA, IA, graph>(s, make_graph<bench::node>); });
    reg("peer", "load_graph", [](benchmark::State& s) {
        run_load<peer, PeerOA, PeerIA, peer_graph>(s, make_graph<bench::peer_node>);
    });
}

}  // namespace

// Registration happens at run time, before the benchmarks are run, because the cases come from a
// template and not from the usual macros. Three formats with eight cases each give 24 benchmarks.
int main(int argc, char** argv) {
    namespace qa = quelm::archive;
    register_format<qa::binary_oarchive, qa::binary_iarchive, cereal::BinaryOutputArchive,
                    cereal::BinaryInputArchive>("binary");
    // Our text archive against cereal's JSON.
    register_format<qa::text_oarchive, qa::text_iarchive, cereal::JSONOutputArchive,
                    cereal::JSONInputArchive>("text");
    register_format<qa::xml_oarchive, qa::xml_iarchive, cereal::XMLOutputArchive,
                    cereal::XMLInputArchive>("xml");
    benchmark::Initialize(&argc, argv);
    // The options read by Initialize, such as a filter, decide which of the registered cases run
    // here.
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
