// The DOT entry point: parse everything, then replay into the caller's graph.

#include <algorithm>
#include <atomic>
#include <vector>

#include <quelm/graph/graphviz.hpp>

#include "dot_parser.hpp"

namespace quelm::read_graphviz_detail {

namespace {

// Edge indices are unique in the process: one counter, never reset. Past
// 2147483647 edges it wraps (unsigned arithmetic, no undefined behaviour).
std::atomic<unsigned> edge_counter{0};

}  // namespace

void parse_graphviz_text(std::string const& text, dot_parse_result& result, bool expect_directed) {
    parser p(text, result);
    p.read_graph(expect_directed);
}

void build_graph(dot_parse_result const& result, quelm::detail::graph::mutate_graph* graph) {
    // Nodes in byte order of their names.
    std::vector<std::pair<std::string const, attribute_map> const*> nodes;
    nodes.reserve(result.nodes.size());
    for (auto const& node : result.nodes) nodes.push_back(&node);
    std::sort(nodes.begin(), nodes.end(), [](auto const* a, auto const* b) { return a->first < b->first; });
    for (auto const* node : nodes) {
        graph->add_node(node->first);
        for (auto const& attribute : node->second)
            graph->set_node_attribute(attribute.first, node->first, attribute.second);
    }
    for (auto const& edge : result.edges) {
        int const index = static_cast<int>(edge_counter.fetch_add(1, std::memory_order_relaxed));
        graph->add_edge(index, edge.source.name, edge.target.name);
        for (auto const& attribute : edge.attributes)
            graph->set_edge_attribute(attribute.first, index, attribute.second);
    }
    for (auto const& attribute : result.graph_attributes.at(root_graph_name))
        graph->set_graph_attribute(attribute.first, attribute.second);
    graph->finish();
}

}  // namespace quelm::read_graphviz_detail

namespace quelm::detail::graph {

bool read_graphviz_new(std::string const& text, mutate_graph* graph) {
    read_graphviz_detail::dot_parse_result result;
    bool const directed = graph->is_directed();
    read_graphviz_detail::parse_graphviz_text(text, result, directed);
    read_graphviz_detail::build_graph(result, graph);
    return true;
}

}  // namespace quelm::detail::graph
