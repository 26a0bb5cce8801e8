// DOT read throughput against the graph-layout toolkit's reader (agmemread)
// on a generated 100k-node / 300k-edge graph with attributes, and on 100k
// edges between 100k nodes named only by the edges, with two attributes per
// edge and with none; GraphML read throughput on the first graph, recorded
// alone (no peer package here).

#include <benchmark/benchmark.h>

#include <graphviz/cgraph.h>

#include <random>
#include <sstream>
#include <string>

#include <quelm/graph/simple_graph.hpp>

namespace {

// Also the modulus for edge ends, so names run from n0 to n99999.
constexpr int node_count = 100000;
constexpr int edge_count = 300000;

// Built on first use and kept, so repeated runs and both readers share one string and its cost is
// paid once. The fixed seed keeps the input the same from run to run.
std::string const& dot_text() {
    static std::string const text = [] {
        std::mt19937 rng(1);
        std::string t = "digraph G {\n  node [shape=box];\n";
        for (int i = 0; i < node_count; ++i)
            t += "  n" + std::to_string(i) + " [label=\"node " + std::to_string(i) + "\"];\n";
        // Ends are drawn independently, so self-loops and parallel edges can occur, but each end
        // was declared by the loop above.
        for (int i = 0; i < edge_count; ++i)
            t += "  n" + std::to_string(rng() % node_count) + " -> n" + std::to_string(rng() % node_count) +
                 " [weight=" + std::to_string(rng() % 100) + "];\n";
        return t + "}\n";
    }();
    return text;
}

// 100k edges whose ends are their only mention, with two attributes each or
// with none.
std::string edge_list_text(bool with_attributes) {
    std::mt19937 rng(2);
    std::string t = "digraph G {\n";
    // Nodes exist only if drawn: 200000 draws from 100000 names leave about 13.5% unnamed, so
    // roughly 86500 distinct nodes are expected.
    for (int i = 0; i < 100000; ++i) {
        t += "  n" + std::to_string(rng() % node_count) + " -> n" + std::to_string(rng() % node_count);
        // The weight takes an extra draw, so the two variants differ in their edges as well as
        // their attributes: the second edge uses draws 4 and 5 with attributes, 3 and 4 without.
        if (with_attributes)
            t += " [weight=" + std::to_string(rng() % 100) + ", label=\"e" + std::to_string(i) + "\"]";
        t += ";\n";
    }
    return t + "}\n";
}

std::string const& edge_attributes_text() {
    static std::string const text = edge_list_text(true);
    return text;
}

std::string const& plain_edges_text() {
    static std::string const text = edge_list_text(false);
    return text;
}

std::string const& graphml_text() {
    static std::string const text = [] {
        // Seed, counts and three draws per edge match dot_text; changing them in one place only
        // would make the two formats describe different graphs.
        std::mt19937 rng(1);
        std::string t =
            "<?xml version=\"1.0\"?>\n<graphml><key id=\"l\" for=\"node\" attr.name=\"label\" attr.type=\"string\"/>"
            "<key id=\"w\" for=\"edge\" attr.name=\"weight\" attr.type=\"int\"/><graph edgedefault=\"directed\">\n";
        for (int i = 0; i < node_count; ++i)
            t += "<node id=\"n" + std::to_string(i) + "\"><data key=\"l\">node " + std::to_string(i) + "</data></node>\n";
        for (int i = 0; i < edge_count; ++i)
            t += "<edge source=\"n" + std::to_string(rng() % node_count) + "\" target=\"n" +
                 std::to_string(rng() % node_count) + "\"><data key=\"w\">" + std::to_string(rng() % 100) +
                 "</data></edge>\n";
        return t + "</graph></graphml>\n";
    }();
    return text;
}

void ours_dot(benchmark::State& state, std::string const& (*make)()) {
    // Fetched before the loop, so generating the text is not timed.
    std::string const& text = make();
    for (auto _ : state) {
        // A fresh graph per iteration keeps edges from piling up; its construction and destruction
        // are part of the measured time.
        quelm::graph::simple_graph g(true);
        quelm::graph::read_dot(text, g);
        benchmark::DoNotOptimize(g.edges.size());
    }
    // Counts input bytes, so the rate is text read per second and can be compared between texts of
    // different size.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void peer_dot(benchmark::State& state, std::string const& (*make)()) {
    std::string const& text = make();
    for (auto _ : state) {
        // Reads up to the terminating NUL; the generated text holds no other, so the whole string
        // is parsed.
        Agraph_t* g = agmemread(text.c_str());
        benchmark::DoNotOptimize(agnedges(g));
        // Frees the graph inside the timed loop, as the destructor does in ours_dot; without it
        // each iteration would leave a whole graph in memory.
        agclose(g);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void ours_graphml(benchmark::State& state) {
    std::string const& text = graphml_text();
    for (auto _ : state) {
        // The stream copies the text on each iteration, so that copy is included in the time.
        std::istringstream in(text);
        quelm::graph::simple_graph g(true);
        quelm::graph::read_graphml(in, g);
        benchmark::DoNotOptimize(g.edges.size());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// Registration only stores the generator's address; the text is made when a benchmark first runs.
// Each ours/peer pair must name the same generator, or the two rates would not be comparable.
BENCHMARK_CAPTURE(ours_dot, graph, dot_text)->Name("ours/dot_read")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(peer_dot, graph, dot_text)->Name("peer/dot_read")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ours_dot, attributes, edge_attributes_text)
    ->Name("ours/dot_read_100k_edges_with_attributes")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(peer_dot, attributes, edge_attributes_text)
    ->Name("peer/dot_read_100k_edges_with_attributes")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ours_dot, plain, plain_edges_text)->Name("ours/dot_read_100k_plain_edges")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(peer_dot, plain, plain_edges_text)->Name("peer/dot_read_100k_plain_edges")->Unit(benchmark::kMillisecond);
BENCHMARK(ours_graphml)->Name("ours/graphml_read")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
