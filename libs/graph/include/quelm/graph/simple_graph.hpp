#pragma once

// A plain adjacency-list graph with text attributes, and the adaptors that
// read DOT and GraphML into it:
//
//   quelm::graph::simple_graph g(/*directed=*/true);
//   quelm::graph::read_dot(text, g);
//   quelm::graph::read_graphml(stream, g);   // the first top-level graph
//
// Vertices are numbered in the order the reader adds them; edges keep the
// order they were read; parallel edges and self-loops are kept.

#include <cstddef>
#include <cstdint>
#include <istream>
#include <map>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <quelm/graph/graphml.hpp>
#include <quelm/graph/graphviz.hpp>

namespace quelm::graph {

using attributes = std::map<std::string, std::string>;

struct simple_graph {
    explicit simple_graph(bool directed_graph) : directed(directed_graph) {}

    struct vertex {
        std::string name;  // the DOT node name; empty for GraphML
        attributes values;
    };
    struct edge {
        std::size_t source;
        std::size_t target;
        attributes values;
    };

    bool directed;
    std::vector<vertex> vertices;
    std::vector<edge> edges;
    std::vector<std::vector<std::size_t>> out_edges;  // per vertex, indices into edges
    attributes graph_values;

    std::size_t add_vertex(std::string name = std::string()) {
        vertices.push_back({std::move(name), {}});
        out_edges.emplace_back();
        return vertices.size() - 1;
    }
    std::size_t add_edge(std::size_t source, std::size_t target) {
        edges.push_back({source, target, {}});
        out_edges[source].push_back(edges.size() - 1);
        if (!directed && source != target) out_edges[target].push_back(edges.size() - 1);
        return edges.size() - 1;
    }
};

namespace detail {

class dot_adaptor final : public quelm::detail::graph::mutate_graph {
public:
    explicit dot_adaptor(simple_graph& g) : g_(g) {}
    bool is_directed() const override { return g_.directed; }
    void add_node(std::string const& name) override { by_name_[name] = g_.add_vertex(name); }
    void add_edge(int const& index, std::string const& source, std::string const& target) override {
        last_edge_ = g_.add_edge(by_name_.at(source), by_name_.at(target));
        last_index_ = index;
        has_edge_ = true;
    }
    void set_node_attribute(std::string const& key, std::string const& node,
                            std::string const& value) override {
        g_.vertices[by_name_.at(node)].values[key] = value;
    }
    // The reader passes an edge's attributes right after the edge itself.
    void set_edge_attribute(std::string const& key, int const& index, std::string const& value) override {
        if (!has_edge_ || index != last_index_) throw std::out_of_range("edge index not just added");
        g_.edges[last_edge_].values[key] = value;
    }
    void set_graph_attribute(std::string const& key, std::string const& value) override {
        g_.graph_values[key] = value;
    }
    void finish() override {}

private:
    simple_graph& g_;
    std::unordered_map<std::string, std::size_t> by_name_;
    bool has_edge_ = false;
    int last_index_ = 0;
    std::size_t last_edge_ = 0;
};

class graphml_adaptor final : public quelm::mutate_graph {
public:
    explicit graphml_adaptor(simple_graph& g) : g_(g) {}
    bool is_directed() const override { return g_.directed; }
    any add_vertex() override { return any(g_.add_vertex()); }
    std::pair<any, bool> add_edge(any source, any target) override {
        return {any(g_.add_edge(index(source), index(target))), true};
    }
    void set_graph_data(std::string const& name, std::string const& value, std::string const&) override {
        g_.graph_values[name] = value;
    }
    void set_vertex_data(std::string const& name, any v, std::string const& value, std::string const&) override {
        g_.vertices[index(v)].values[name] = value;
    }
    void set_edge_data(std::string const& name, any e, std::string const& value, std::string const&) override {
        g_.edges[index(e)].values[name] = value;
    }

private:
    static std::size_t index(any const& handle) { return *any_cast<std::size_t>(&handle); }
    simple_graph& g_;
};

}  // namespace detail

// Reads DOT text into `g`; throws what quelm::detail::graph::read_graphviz_new throws.
inline void read_dot(std::string const& text, simple_graph& g) {
    detail::dot_adaptor adaptor(g);
    quelm::detail::graph::read_graphviz_new(text, &adaptor);
}

// Reads the graph at `index` (SIZE_MAX: all) of a GraphML document into `g`;
// throws what quelm::read_graphml throws.
inline void read_graphml(std::istream& input, simple_graph& g, std::size_t index = 0) {
    detail::graphml_adaptor adaptor(g);
    quelm::read_graphml(input, adaptor, index);
}

}  // namespace quelm::graph
