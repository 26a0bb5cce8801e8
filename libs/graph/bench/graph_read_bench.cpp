// DOT read throughput against the graph-layout toolkit's reader (agmemread)
// on a generated 100k-node / 300k-edge graph with attributes; GraphML read
// throughput on the same graph, recorded alone (no peer package here).

#include <benchmark/benchmark.h>

#include <graphviz/cgraph.h>

#include <random>
#include <sstream>
#include <string>

#include <quelm/graph/simple_graph.hpp>

namespace {

constexpr int node_count = 100000;
constexpr int edge_count = 300000;

std::string const& dot_text() {
    static std::string const text = [] {
        std::mt19937 rng(1);
        std::string t = "digraph G {\n  node [shape=box];\n";
        for (int i = 0; i < node_count; ++i)
            t += "  n" + std::to_string(i) + " [label=\"node " + std::to_string(i) + "\"];\n";
        for (int i = 0; i < edge_count; ++i)
            t += "  n" + std::to_string(rng() % node_count) + " -> n" + std::to_string(rng() % node_count) +
                 " [weight=" + std::to_string(rng() % 100) + "];\n";
        return t + "}\n";
    }();
    return text;
}

std::string const& graphml_text() {
    static std::string const text = [] {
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

void ours_dot(benchmark::State& state) {
    std::string const& text = dot_text();
    for (auto _ : state) {
        quelm::graph::simple_graph g(true);
        quelm::graph::read_dot(text, g);
        benchmark::DoNotOptimize(g.edges.size());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void peer_dot(benchmark::State& state) {
    std::string const& text = dot_text();
    for (auto _ : state) {
        Agraph_t* g = agmemread(text.c_str());
        benchmark::DoNotOptimize(agnedges(g));
        agclose(g);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void ours_graphml(benchmark::State& state) {
    std::string const& text = graphml_text();
    for (auto _ : state) {
        std::istringstream in(text);
        quelm::graph::simple_graph g(true);
        quelm::graph::read_graphml(in, g);
        benchmark::DoNotOptimize(g.edges.size());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

BENCHMARK(ours_dot)->Name("ours/dot_read")->Unit(benchmark::kMillisecond);
BENCHMARK(peer_dot)->Name("peer/dot_read")->Unit(benchmark::kMillisecond);
BENCHMARK(ours_graphml)->Name("ours/graphml_read")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
