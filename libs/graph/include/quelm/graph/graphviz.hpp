#pragma once

// Reading DOT text into a graph of the caller's own type.
//
//   struct my_graph : quelm::detail::graph::mutate_graph { ... };
//   my_graph g;
//   quelm::detail::graph::read_graphviz_new(text, &g);
//
// The reader asks the graph whether it is directed, parses the whole text,
// and only then replays it through the callbacks: every node once (names in
// byte order, each followed by its attributes in key order), then every edge
// in the order the text makes them (each with an index unique in the process
// and its attributes), then the top-level graph attributes, then finish().
// A text with an error makes no callback but is_directed(): it throws
// bad_graphviz_syntax, or directed_graph_error / undirected_graph_error
// when the text's kind differs from the graph's. An exception thrown by a
// callback passes through; finish() is then not called.
//
// Not passed on: "strict" (it only drops self-loops and merges a repeated
// pair, in either direction when undirected, into the first edge), the
// graph's name, ports and angles of edge ends, subgraphs and the graph
// attributes set inside them.

#include <string>

#include <quelm/graph/config.hpp>
#include <quelm/graph/exception.hpp>

namespace quelm::detail::graph {

class QUELM_GRAPH_DECL mutate_graph {
public:
    virtual ~mutate_graph() = default;
    virtual bool is_directed() const = 0;
    virtual void add_node(std::string const& name) = 0;
    virtual void add_edge(int const& index, std::string const& source, std::string const& target) = 0;
    virtual void set_node_attribute(std::string const& key, std::string const& node,
                                    std::string const& value) = 0;
    virtual void set_edge_attribute(std::string const& key, int const& index,
                                    std::string const& value) = 0;
    virtual void set_graph_attribute(std::string const& key, std::string const& value) = 0;
    virtual void finish() = 0;
};

// Parses `text` and replays it into `graph`. Returns true; every failure throws.
QUELM_GRAPH_DECL bool read_graphviz_new(std::string const& text, mutate_graph* graph);

}  // namespace quelm::detail::graph
