// The GraphML reader: the document is loaded into a property tree, then
// walked: keys, graph selection, nodes, edges. Text (data and key defaults)
// is passed on as written, references decoded.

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

// As desired_idx this value selects each top-level graph instead of the one at that position.
constexpr std::size_t read_all = SIZE_MAX;

}  // namespace

// Holds the state of a single read. The maps, handles and selected graphs are filled by run() and
// never cleared, and selected_graphs_ points into a tree local to run(), so a context serves one
// document.
class graphml_parse_context {
public:
    // The order must match the domains table in run(), which casts a table index straight to this
    // type.
    enum key_domain { graph_key, node_key, edge_key, hyperedge_key, port_key, endpoint_key, all_key, graphml_key };

    explicit graphml_parse_context(mutate_graph& graph) : graph_(graph) {}

    void run(std::istream& input, std::size_t desired_idx);

private:
    void handle_node(std::string const& id);
    void handle_edge(std::string const& source, std::string const& target);
    void collect_graphs(ptree const& root, std::size_t desired);
    void collect_nested_graphs(ptree const& graph);

    // An id that no key element declared yields the empty string, so its data still reaches the
    // graph, with an empty name and type. The reference points into the map or at empty_, hence
    // lives as long as the context.
    std::string const& name_of(std::string const& key) const {
        auto it = key_names_.find(key);
        return it != key_names_.end() ? it->second : empty_;
    }
    std::string const& type_of(std::string const& key) const {
        auto it = key_types_.find(key);
        return it != key_types_.end() ? it->second : empty_;
    }
    // A key default as reported: the key's name, its type and the default.
    struct key_default {
        // These point at strings held by the context's maps; std::map never moves its elements, so
        // later insertions leave them valid.
        std::string const* name;
        std::string const* type;
        std::string const* value;
    };
    void group_defaults();

    mutate_graph& graph_;
    // The four maps are indexed by key id. A repeated id overwrites domain, name and type, but its
    // default only if the later key has one.
    std::map<std::string, key_domain> key_domains_;
    std::map<std::string, std::string> key_names_;
    std::map<std::string, std::string> key_types_;
    std::map<std::string, std::string> key_defaults_;
    // The defaults of the graph, node and edge keys, each in key id order.
    std::vector<key_default> graph_defaults_;
    std::vector<key_default> node_defaults_;
    std::vector<key_default> edge_defaults_;
    // An id is present here exactly when its vertex has been added to the graph; handle_node
    // relies on that to add each vertex once.
    std::map<std::string, any> vertex_handles_;
    std::vector<any> edge_handles_;
    std::vector<ptree const*> selected_graphs_;
    std::string const empty_;
};

// Keys come first because the data elements refer to them by id. Calls go to the graph as the walk
// proceeds, so an exception thrown at an edge leaves the vertices and edges added so far in place;
// a bad key domain throws before the graph is touched.
void graphml_parse_context::run(std::istream& input, std::size_t desired_idx) {
    ptree tree;
    property_tree::xml_parser::read_xml_internal(
        input, tree, property_tree::xml_parser::skip_comments, std::string());
    ptree const& root = tree.get_child("graphml");

    static char const* const domains[] = {"graph", "node", "edge", "hyperedge", "port", "endpoint", "all", "graphml"};
    for (auto const& child : root) {
        if (child.first != "key") continue;
        ptree const& key = child.second;
        std::string const id = key.get("<xmlattr>/id", "");
        std::string const for_value = key.get("<xmlattr>/for", "");
        // The slash separates the steps of the path, which leaves the dot in attr.name as part of
        // the attribute's own name.
        std::string const name = key.get("<xmlattr>/attr.name", "");
        std::string const type = key.get("<xmlattr>/attr.type", "");
        // Stays -1 when nothing matches, which includes a missing for attribute, read as the empty
        // string. For "node" the loop stops matching at index 1, and the cast below makes that
        // node_key.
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
        // An empty default element is still recorded, as an empty string; only a key without one
        // gets no entry.
        if (default_value != key.end()) key_defaults_[id] = default_value->second.data();
    }

    group_defaults();
    // Graph defaults are reported before collect_graphs reports the graph's own data, so for the
    // same key the document's explicit value is the later call.
    for (key_default const& d : graph_defaults_) graph_.set_graph_data(*d.name, *d.value, *d.type);
    collect_graphs(root, desired_idx);

    // The vertices of all selected graphs are added before the first edge, so declared nodes keep
    // document order and handle_edge creates only endpoints that were not declared.
    for (ptree const* graph : selected_graphs_) {
        for (auto const& child : *graph) {
            if (child.first != "node") continue;
            std::string const id = child.second.get_child("<xmlattr>/id").data();
            // Sets the node defaults on a new vertex, so the data below follows them. For a
            // repeated id it does nothing, and the data goes to the existing vertex.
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
            // The edge's own attribute wins over edgedefault: with edgedefault "directed", an edge
            // marked directed="false" is undirected. Only the exact text "true" makes a marked
            // edge directed.
            bool const directed =
                directed_attribute.empty() ? default_directed : directed_attribute == "true";
            // The direction must agree with the target graph both ways; the check precedes
            // handle_edge, so a rejected edge adds neither endpoints nor itself.
            bool const graph_directed = graph_.is_directed();
            if (directed && !graph_directed) {
                static constexpr source_location location("libs/graph/src/graphml", "run", 174);
                throw_wrapped(directed_graph_error(), location);
            }
            if (!directed && graph_directed) {
                static constexpr source_location location("libs/graph/src/graphml", "run", 178);
                throw_wrapped(undirected_graph_error(), location);
            }
            // handle_edge appends exactly one handle or throws, so the size taken beforehand is
            // the new edge's index.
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

// Groups the key defaults by domain once, so that a vertex or an edge costs
// only the defaults of its own domain.
void graphml_parse_context::group_defaults() {
    // The map iterates in id order, which gives each of the three lists that order.
    for (auto const& d : key_defaults_) {
        auto const domain = key_domains_.find(d.first);
        if (domain == key_domains_.end()) continue;
        key_default const entry{&name_of(d.first), &type_of(d.first), &d.second};
        switch (domain->second) {
            case graph_key: graph_defaults_.push_back(entry); break;
            case node_key: node_defaults_.push_back(entry); break;
            case edge_key: edge_defaults_.push_back(entry); break;
            default: break;
        }
    }
}

// The selected top-level graph (or each of them, for read_all), each followed
// at once by the graphs nested in it, depth first; only the first one
// collected reports its data.
void graphml_parse_context::collect_graphs(ptree const& root, std::size_t desired) {
    // Counts top-level graph elements only, so keys between them do not shift the index. With
    // desired 1 and three graphs, the first is passed over, the second is taken with its nested
    // graphs, and the return skips the third. An index past the last graph selects nothing.
    std::size_t counter = 0;
    bool first = true;
    for (auto const& child : root) {
        if (child.first != "graph") continue;
        if (counter == desired || desired == read_all) {
            selected_graphs_.push_back(&child.second);
            if (first) {
                for (auto const& data : child.second) {
                    if (data.first != "data") continue;
                    std::string const key = data.second.get_child("<xmlattr>/key").data();
                    graph_.set_graph_data(name_of(key), data.second.data(), type_of(key));
                }
            }
            collect_nested_graphs(child.second);
            if (desired != read_all) return;
            first = false;
        }
        ++counter;
    }
}

// Walks with a stack of its own: nesting is bounded only by the document.
void graphml_parse_context::collect_nested_graphs(ptree const& graph) {
    // Each entry is the next child to visit and the end of its level; the vector plays the part of
    // the call stack.
    std::vector<std::pair<ptree::const_iterator, ptree::const_iterator>> open;
    open.emplace_back(graph.begin(), graph.end());
    while (!open.empty()) {
        auto& level = open.back();
        if (level.first == level.second) {
            open.pop_back();
            continue;
        }
        // Advance before descending: the emplace_back below may reallocate and leave level
        // dangling, while child refers to the tree and stays valid. If A holds B and D, and B
        // holds C, the walk from A appends B, C, D.
        auto const& child = *level.first++;
        if (child.first != "graph") continue;
        selected_graphs_.push_back(&child.second);
        open.emplace_back(child.second.begin(), child.second.end());
    }
}

void graphml_parse_context::handle_node(std::string const& id) {
    if (vertex_handles_.find(id) != vertex_handles_.end()) return;
    any const vertex = graph_.add_vertex();
    vertex_handles_[id] = vertex;
    for (key_default const& d : node_defaults_) graph_.set_vertex_data(*d.name, vertex, *d.value, *d.type);
}

void graphml_parse_context::handle_edge(std::string const& source, std::string const& target) {
    // Endpoints without a node element in the selected graphs become vertices here, with the node
    // defaults. For a self-loop the second call finds the id and returns.
    handle_node(source);
    handle_node(target);
    std::pair<any, bool> const added = graph_.add_edge(vertex_handles_[source], vertex_handles_[target]);
    // A false second member means the graph refused the edge, which is reported as a parallel one;
    // the endpoints have been added by then.
    if (!added.second) {
        static constexpr source_location location("libs/graph/src/graphml", "handle_edge", 248);
        throw_wrapped(bad_parallel_edge(source, target), location);
    }
    edge_handles_.push_back(added.first);
    // The reference into the vector holds because nothing is appended during the loop.
    any const& edge = edge_handles_.back();
    for (key_default const& d : edge_defaults_) graph_.set_edge_data(*d.name, edge, *d.value, *d.type);
}

void read_graphml(std::istream& input, mutate_graph& graph, std::size_t desired_idx) {
    graphml_parse_context context(graph);
    context.run(input, desired_idx);
}

}  // namespace quelm
