#pragma once

// Reading a GraphML document into a graph of the caller's own type.
//
//   struct my_graph : quelm::mutate_graph { ... };
//   my_graph g;
//   quelm::read_graphml(stream, g, 0);   // the first top-level graph; SIZE_MAX reads all
//
// The library sees only opaque vertex and edge handles (quelm::any) and
// attribute texts, passed as read. Callbacks come in this order: graph-key
// defaults; the data of the first graph read; per node element a new vertex
// with the node defaults, then its data; per edge element is_directed(), new
// end vertices (source first), add_edge(), the edge defaults, then its data.
// Errors are thrown and nothing is rolled back: xml_parser_error for
// unreadable or malformed XML, ptree_bad_path for a missing required element
// or attribute, parse_error for a key whose "for" is not a known domain,
// directed_graph_error / undirected_graph_error for an edge whose direction
// differs from the graph's, bad_parallel_edge when add_edge() refuses an edge.

#include <cstddef>
#include <istream>
#include <string>
#include <utility>

#include <quelm/any.hpp>
#include <quelm/graph/config.hpp>
#include <quelm/graph/exception.hpp>

namespace quelm {

class QUELM_GRAPH_DECL mutate_graph {
public:
    virtual ~mutate_graph() = default;
    virtual bool is_directed() const = 0;
    virtual any add_vertex() = 0;
    virtual std::pair<any, bool> add_edge(any source, any target) = 0;
    virtual void set_graph_data(std::string const& name, std::string const& value,
                                std::string const& value_type) = 0;
    virtual void set_vertex_data(std::string const& name, any vertex, std::string const& value,
                                 std::string const& value_type) = 0;
    virtual void set_edge_data(std::string const& name, any edge, std::string const& value,
                               std::string const& value_type) = 0;
};

QUELM_GRAPH_DECL void read_graphml(std::istream& input, mutate_graph& graph, std::size_t desired_idx);

}  // namespace quelm
