// An application's own graph type, filled from a DOT text and a GraphML
// document through the installed headers only.
#include <quelm/graph/graphml.hpp>
#include <quelm/graph/graphviz.hpp>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

// Fills one plain graph type from a DOT text and from a GraphML document, with one adapter for
// each reader. The readers call the adapters' overrides, which append to a road_map held by
// reference, so the map must outlive its adapter. A road is a pair of positions in towns, so
// reordering or removing towns would break the roads already stored.
struct road_map {
    std::vector<std::string> towns;
    std::vector<std::pair<std::size_t, std::size_t>> roads;
};

struct dot_filler : quelm::detail::graph::mutate_graph {
    explicit dot_filler(road_map& m) : map(m) {}
    bool is_directed() const override { return false; }
    void add_node(std::string const& name) override {
        // Taken before the push_back, the size is the new town's position: 0 for the first, 1 for
        // the second.
        index[name] = map.towns.size();
        map.towns.push_back(name);
    }
    void add_edge(int const&, std::string const& a, std::string const& b) override {
        // Both names must have been added before, because operator[] would enter an unknown one
        // with position 0, the first town.
        map.roads.push_back({index[a], index[b]});
    }
    void set_node_attribute(std::string const&, std::string const&, std::string const&) override {}
    void set_edge_attribute(std::string const&, int const&, std::string const&) override {}
    void set_graph_attribute(std::string const&, std::string const&) override {}
    void finish() override {}
    road_map& map;
    std::map<std::string, std::size_t> index;
};

struct graphml_filler : quelm::mutate_graph {
    explicit graphml_filler(road_map& m) : map(m) {}
    bool is_directed() const override { return false; }
    quelm::any add_vertex() override {
        map.towns.emplace_back();
        // The handle must hold exactly a std::size_t, since the pointer form of any_cast yields
        // null for another type and the callers dereference it unchecked.
        return quelm::any(map.towns.size() - 1);
    }
    std::pair<quelm::any, bool> add_edge(quelm::any a, quelm::any b) override {
        map.roads.push_back({*quelm::any_cast<std::size_t>(&a), *quelm::any_cast<std::size_t>(&b)});
        return {quelm::any(map.roads.size() - 1), true};
    }
    void set_graph_data(std::string const&, std::string const&, std::string const&) override {}
    void set_vertex_data(std::string const&, quelm::any v, std::string const& value, std::string const&) override {
        // The attribute name is ignored, so a second data key on a node would overwrite its town
        // name.
        map.towns[*quelm::any_cast<std::size_t>(&v)] = value;
    }
    void set_edge_data(std::string const&, quelm::any, std::string const&, std::string const&) override {}
    road_map& map;
};

int main() {
    road_map from_dot;
    dot_filler dot(from_dot);
    // The chain stands for two edges, Ayr to Troon and Troon to Irvine.
    quelm::detail::graph::read_graphviz_new("graph { Ayr -- Troon -- Irvine }", &dot);
    std::printf("dot: %zu towns, %zu roads, first %s\n", from_dot.towns.size(), from_dot.roads.size(),
                from_dot.towns[0].c_str());

    road_map from_graphml;
    graphml_filler graphml(from_graphml);
    std::istringstream document(
        "<graphml><key id='n' for='node' attr.name='name'/><graph edgedefault='undirected'>"
        "<node id='a'><data key='n'>Ayr</data></node><node id='t'><data key='n'>Troon</data></node>"
        "<edge source='a' target='t'/></graph></graphml>");
    quelm::read_graphml(document, graphml, 0);
    std::printf("graphml: %zu towns, %zu roads, first %s\n", from_graphml.towns.size(),
                from_graphml.roads.size(), from_graphml.towns[0].c_str());
    return 0;
}
