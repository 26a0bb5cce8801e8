// The GraphML reader: the document is loaded into a property tree, then
// walked: keys, graph selection, nodes, edges.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <quelm/exception/wrapexcept.hpp>
#include <quelm/graph/graphml.hpp>
#include <quelm/property_tree/ptree.hpp>
#include <quelm/property_tree/xml_parser.hpp>

namespace quelm {

namespace {

using property_tree::ptree;

constexpr std::size_t read_all = SIZE_MAX;

}  // namespace

class graphml_parse_context {
public:
    enum key_domain { graph_key, node_key, edge_key, hyperedge_key, port_key, endpoint_key, all_key, graphml_key };

    explicit graphml_parse_context(mutate_graph& graph) : graph_(graph) {}

    void run(std::istream& input, std::size_t desired_idx);

private:
    void handle_node(std::string const& id);
    void handle_edge(std::string const& source, std::string const& target);
    void collect_graphs(ptree const& element, std::size_t desired, bool is_root,
                        std::vector<ptree const*>& result);

    std::string const& name_of(std::string const& key) const {
        auto it = key_names_.find(key);
        return it != key_names_.end() ? it->second : empty_;
    }
    std::string const& type_of(std::string const& key) const {
        auto it = key_types_.find(key);
        return it != key_types_.end() ? it->second : empty_;
    }
    template <class Report>
    void for_each_default(key_domain domain, Report&& report) const {
        for (auto const& d : key_defaults_) {
            auto it = key_domains_.find(d.first);
            if (it != key_domains_.end() && it->second == domain) report(d.first, d.second);
        }
    }

    mutate_graph& graph_;
    std::map<std::string, key_domain> key_domains_;
    std::map<std::string, std::string> key_names_;
    std::map<std::string, std::string> key_types_;
    std::map<std::string, std::string> key_defaults_;
    std::map<std::string, any> vertex_handles_;
    std::vector<any> edge_handles_;
    std::vector<ptree const*> selected_graphs_;
    std::string const empty_;
};

void graphml_parse_context::run(std::istream& input, std::size_t desired_idx) {
    ptree tree;
    property_tree::xml_parser::read_xml_internal(
        input, tree, property_tree::xml_parser::skip_comments | property_tree::xml_parser::trim_whitespace,
        std::string());
    ptree const& root = tree.get_child("graphml");

    static char const* const domains[] = {"graph", "node", "edge", "hyperedge", "port", "endpoint", "all", "graphml"};
    for (auto const& child : root) {
        if (child.first != "key") continue;
        ptree const& key = child.second;
        std::string const id = key.get("<xmlattr>/id", "");
        std::string const for_value = key.get("<xmlattr>/for", "");
        std::string const name = key.get("<xmlattr>/attr.name", "");
        std::string const type = key.get("<xmlattr>/attr.type", "");
        int kind = -1;
        for (int k = 0; k < 8; ++k)
            if (for_value == domains[k]) kind = k;
        if (kind < 0) {
            static constexpr source_location location("libs/graph/src/graphml", "run", 115);
            throw_wrapped(parse_error("Attribute for is not valid: " + for_value), location);
        }
        key_domains_[id] = static_cast<key_domain>(kind);
        key_names_[id] = name;
        key_types_[id] = type;
        auto const default_value = key.find("default");
        if (default_value != key.end()) key_defaults_[id] = default_value->second.data();
    }

    for_each_default(graph_key, [this](std::string const& id, std::string const& value) {
        graph_.set_graph_data(name_of(id), value, type_of(id));
    });
    collect_graphs(root, desired_idx, true, selected_graphs_);

    for (ptree const* graph : selected_graphs_) {
        for (auto const& child : *graph) {
            if (child.first != "node") continue;
            std::string const id = child.second.get_child("<xmlattr>/id").data();
            handle_node(id);
            for (auto const& data : child.second) {
                if (data.first != "data") continue;
                std::string const key = data.second.get_child("<xmlattr>/key").data();
                graph_.set_vertex_data(name_of(key), vertex_handles_[id], data.second.data(), type_of(key));
            }
        }
    }

    for (ptree const* graph : selected_graphs_) {
        bool const default_directed = graph->get_child("<xmlattr>/edgedefault").data() == "directed";
        for (auto const& child : *graph) {
            if (child.first != "edge") continue;
            ptree const& edge = child.second;
            std::string const source = edge.get_child("<xmlattr>/source").data();
            std::string const target = edge.get_child("<xmlattr>/target").data();
            std::string const directed_attribute = edge.get("<xmlattr>/directed", "");
            bool const directed =
                directed_attribute.empty() ? default_directed : directed_attribute == "true";
            bool const graph_directed = graph_.is_directed();
            if (directed && !graph_directed) {
                static constexpr source_location location("libs/graph/src/graphml", "run", 174);
                throw_wrapped(directed_graph_error(), location);
            }
            if (!directed && graph_directed) {
                static constexpr source_location location("libs/graph/src/graphml", "run", 178);
                throw_wrapped(undirected_graph_error(), location);
            }
            std::size_t const index = edge_handles_.size();
            handle_edge(source, target);
            for (auto const& data : edge) {
                if (data.first != "data") continue;
                std::string const key = data.second.get_child("<xmlattr>/key").data();
                graph_.set_edge_data(name_of(key), edge_handles_[index], data.second.data(), type_of(key));
            }
        }
    }
}

void graphml_parse_context::collect_graphs(ptree const& element, std::size_t desired, bool is_root,
                                           std::vector<ptree const*>& result) {
    std::size_t counter = 0;
    bool first = is_root;
    for (auto const& child : element) {
        if (child.first != "graph") continue;
        if (counter == desired || desired == read_all) {
            result.push_back(&child.second);
            if (first) {
                for (auto const& data : child.second) {
                    if (data.first != "data") continue;
                    std::string const key = data.second.get_child("<xmlattr>/key").data();
                    graph_.set_graph_data(name_of(key), data.second.data(), type_of(key));
                }
            }
            collect_graphs(child.second, read_all, false, result);
            if (desired != read_all) return;
            first = false;
        }
        ++counter;
    }
}

void graphml_parse_context::handle_node(std::string const& id) {
    if (vertex_handles_.find(id) != vertex_handles_.end()) return;
    any const vertex = graph_.add_vertex();
    vertex_handles_[id] = vertex;
    for_each_default(node_key, [&](std::string const& key, std::string const& value) {
        graph_.set_vertex_data(name_of(key), vertex, value, type_of(key));
    });
}

void graphml_parse_context::handle_edge(std::string const& source, std::string const& target) {
    handle_node(source);
    handle_node(target);
    std::pair<any, bool> const added = graph_.add_edge(vertex_handles_[source], vertex_handles_[target]);
    if (!added.second) {
        static constexpr source_location location("libs/graph/src/graphml", "handle_edge", 248);
        throw_wrapped(bad_parallel_edge(source, target), location);
    }
    edge_handles_.push_back(added.first);
    any const& edge = edge_handles_.back();
    for_each_default(edge_key, [&](std::string const& key, std::string const& value) {
        graph_.set_edge_data(name_of(key), edge, value, type_of(key));
    });
}

void read_graphml(std::istream& input, mutate_graph& graph, std::size_t desired_idx) {
    graphml_parse_context context(graph);
    context.run(input, desired_idx);
}

}  // namespace quelm
