#pragma once

// The DOT parser: recursive descent over the tokens with one token of
// lookahead. It checks the text against the kind of graph wanted and fills a
// dot_parse_result (nodes with their attributes, edges with theirs, graph
// attributes per subgraph). Subgraphs only scope attribute defaults and stand
// for node sets at edge ends. In a strict graph a repeated edge (either
// direction when undirected) is the first one again: the attributes written
// on it merge into the first. Errors throw bad_graphviz_syntax,
// directed_graph_error or undirected_graph_error.

#include <cstddef>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "dot_tokenizer.hpp"

namespace quelm::read_graphviz_detail {

using attribute_map = std::map<std::string, std::string>;

struct node_ref {
    std::string name;
    std::string port_angle;
    std::vector<std::string> port_parts;

    friend bool operator<(node_ref const& a, node_ref const& b) {
        if (a.name != b.name) return a.name < b.name;
        if (a.port_angle != b.port_angle) return a.port_angle < b.port_angle;
        return a.port_parts < b.port_parts;
    }
};

struct edge_record {
    node_ref source;
    node_ref target;
    attribute_map attributes;
};

struct dot_parse_result {
    bool directed = false;
    bool strict = false;
    // Every node named, with its attributes (the replay sorts them by name).
    std::unordered_map<std::string, attribute_map> nodes;
    std::vector<edge_record> edges;
    std::map<std::string, attribute_map> graph_attributes;

    // The attributes of the node `name`, entered with a copy of `defaults`
    // when it is new.
    attribute_map& node(std::string const& name, attribute_map const& defaults);
};

struct member_ref {
    bool is_subgraph;
    std::string name;
};

struct subgraph_record {
    attribute_map default_node_attributes;
    attribute_map default_edge_attributes;
    std::vector<member_ref> members;
};

struct endpoint {
    bool is_subgraph = false;
    node_ref node;
    std::string subgraph;
};

inline constexpr char const* root_graph_name = "___root___";
inline constexpr int max_subgraph_nesting = 255;

class parser {
public:
    parser(std::string const& text, dot_parse_result& result);

    void read_graph(bool expect_directed);

private:
    // The names of an edge's two ends; in an undirected graph the pair is
    // ordered, so that both directions are one edge.
    struct edge_key {
        std::string first;
        std::string second;
        friend bool operator==(edge_key const& a, edge_key const& b) {
            return a.first == b.first && a.second == b.second;
        }
    };
    struct edge_key_hash {
        std::size_t operator()(edge_key const& k) const noexcept {
            std::hash<std::string_view> h;
            return h(k.first) * 31 + h(k.second);
        }
    };

    token const& peek();
    token get();
    [[noreturn]] void error(std::string const& message);

    void read_statement_list();
    void read_statement();
    endpoint read_endpoint(token t);
    node_ref read_node_ref(token t);
    std::string read_subgraph(token const& t);
    void read_edge_chain(endpoint first);
    void add_edges(endpoint const& left, endpoint const& right, attribute_map& attributes,
                   attribute_map const& own_attributes, bool last);
    void add_edge(node_ref const& source, node_ref const& target, attribute_map& attributes,
                  attribute_map const& own_attributes, bool move_attributes);
    std::set<node_ref> collect_members(endpoint const& e);
    void read_attribute_lists(attribute_map& into);
    token expect(token_kind kind, char const* message);

    tokenizer tokens_;
    std::deque<token> lookahead_;
    dot_parse_result& result_;
    std::map<std::string, subgraph_record> subgraphs_;
    std::string current_subgraph_;
    subgraph_record* current_record_;
    int anonymous_count_ = 0;
    int nesting_depth_ = 0;
    // Strict graphs: each edge made so far, by its key, to its place in edges.
    std::unordered_map<edge_key, std::size_t, edge_key_hash> seen_edges_;
};

}  // namespace quelm::read_graphviz_detail
