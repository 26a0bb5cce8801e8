#include "dot_parser.hpp"

#include <quelm/exception/wrapexcept.hpp>
#include <quelm/graph/detail/lexical_text.hpp>
#include <quelm/graph/exception.hpp>

namespace quelm::read_graphviz_detail {

parser::parser(std::string const& text, dot_parse_result& result)
    : tokens_(text), result_(result), current_subgraph_(root_graph_name) {
    subgraphs_[root_graph_name] = subgraph_record();
    result_.graph_attributes[root_graph_name];
}

token parser::peek() {
    if (lookahead_.empty()) lookahead_.push_back(tokens_.next_token());
    return lookahead_.front();
}

token parser::get() {
    if (lookahead_.empty()) return tokens_.next_token();
    token t = std::move(lookahead_.front());
    lookahead_.pop_front();
    return t;
}

void parser::error(std::string const& message) {
    std::string const named = quelm::detail::lcast::to_text(peek());
    throw_wrapped(bad_graphviz_syntax(message + " (token is \"" + named + "\")"));
}

token parser::expect(token_kind kind, char const* message) {
    if (peek().kind != kind) error(message);
    return get();
}

void parser::read_graph(bool expect_directed) {
    if (peek().kind == keyword_strict) {
        get();
        result_.strict = true;
    }
    switch (peek().kind) {
        case keyword_graph:
            result_.directed = false;
            if (expect_directed) throw_wrapped(undirected_graph_error());
            break;
        case keyword_digraph:
            result_.directed = true;
            if (!expect_directed) throw_wrapped(directed_graph_error());
            break;
        default: error("Wanted \"graph\" or \"digraph\"");
    }
    get();
    if (peek().kind != left_brace) {
        if (peek().kind != identifier) error("Wanted a graph name or left brace");
        get();
    }
    expect(left_brace, "Wanted a left brace to start the graph");
    read_statement_list();
    get();  // the right brace that ended the list
    if (peek().kind != eof) error("Wanted end of file");
}

void parser::read_statement_list() {
    while (peek().kind != right_brace) {
        read_statement();
        if (peek().kind == semicolon) get();
    }
}

void parser::read_statement() {
    switch (peek().kind) {
        case keyword_graph:
            get();
            read_attribute_lists(result_.graph_attributes[current_subgraph_]);
            return;
        case keyword_node:
            get();
            read_attribute_lists(subgraphs_[current_subgraph_].default_node_attributes);
            return;
        case keyword_edge:
            get();
            read_attribute_lists(subgraphs_[current_subgraph_].default_edge_attributes);
            return;
        case keyword_subgraph:
        case left_brace:
        case identifier: {
            token const t = get();
            if (t.kind == identifier && peek().kind == equal) {
                get();
                token const value = expect(identifier, "Wanted identifier as right side of =");
                result_.graph_attributes[current_subgraph_][t.text] = value.text;
                return;
            }
            endpoint const e = read_endpoint(t);
            if (peek().kind == dash_dash || peek().kind == dash_greater) {
                read_edge_chain(e);
            } else if (e.is_subgraph) {
                subgraphs_[current_subgraph_].members.push_back({true, e.subgraph});
            } else {
                attribute_map attributes;
                if (peek().kind == left_bracket) read_attribute_lists(attributes);
                attribute_map& node = result_.nodes[e.node.name];
                for (auto const& entry : attributes) node[entry.first] = entry.second;
                subgraphs_[current_subgraph_].members.push_back({false, e.node.name});
            }
            return;
        }
        default: error("Invalid start token for statement");
    }
}

endpoint parser::read_endpoint(token const& t) {
    endpoint e;
    if (t.kind == keyword_subgraph || t.kind == left_brace) {
        e.is_subgraph = true;
        e.subgraph = read_subgraph(t);
    } else {
        e.node = read_node_ref(t);
    }
    return e;
}

node_ref parser::read_node_ref(token const& t) {
    node_ref n;
    n.name = t.text;
    for (;;) {
        token_kind const k = peek().kind;
        if (k == colon) {
            get();
            if (!n.port_parts.empty()) error("Duplicate port location");
            if (peek().kind == left_paren) {
                get();
                n.port_parts.push_back(
                    expect(identifier, "Wanted identifier as first element of port location").text);
                expect(comma, "Wanted comma between parts of port location");
                n.port_parts.push_back(
                    expect(identifier, "Wanted identifier as second element of port location").text);
                expect(right_paren, "Wanted right parenthesis to close port location");
            } else {
                n.port_parts.push_back(
                    expect(identifier, "Wanted identifier or left parenthesis as start of port location")
                        .text);
                if (peek().kind == colon) {
                    get();
                    n.port_parts.push_back(expect(identifier, "Wanted identifier as port location").text);
                }
            }
        } else if (k == at) {
            get();
            if (peek().kind != identifier) error("Wanted identifier as port angle");
            if (!n.port_angle.empty()) error("Duplicate port angle");
            n.port_angle = get().text;
        } else {
            break;
        }
    }
    // A node takes the defaults in force where it is first named.
    if (result_.nodes.find(n.name) == result_.nodes.end())
        result_.nodes[n.name] = subgraphs_[current_subgraph_].default_node_attributes;
    return n;
}

std::string parser::read_subgraph(token const& t) {
    std::string name;
    auto create = [this](std::string const& n) {
        if (subgraphs_.find(n) != subgraphs_.end()) return;
        subgraph_record record;
        subgraph_record const& parent = subgraphs_[current_subgraph_];
        record.default_node_attributes = parent.default_node_attributes;
        record.default_edge_attributes = parent.default_edge_attributes;
        subgraphs_[n] = std::move(record);
    };
    if (t.kind == keyword_subgraph && peek().kind != left_brace) {
        name = expect(identifier, "Subgraph reference needs a name").text;
        create(name);
        if (peek().kind != left_brace) return name;
    } else {
        ++anonymous_count_;
        char digits[32];
        char* const end = digits + sizeof digits;
        char* const first =
            quelm::detail::lcast::unsigned_to_text(static_cast<std::uint32_t>(anonymous_count_), end, '0');
        name = "___subgraph_";
        name.append(first, static_cast<std::size_t>(end - first));
        create(name);
    }
    std::string const saved = current_subgraph_;
    if (++nesting_depth_ > max_subgraph_nesting) error("Exceeded maximum subgraph nesting level");
    current_subgraph_ = name;
    if (t.kind == keyword_subgraph) get();  // its left brace
    read_statement_list();
    get();  // the right brace
    current_subgraph_ = saved;
    --nesting_depth_;
    return name;
}

void parser::read_edge_chain(endpoint const& first) {
    std::vector<endpoint> chain{first};
    for (;;) {
        token_kind const k = peek().kind;
        if (k != dash_dash && k != dash_greater) break;
        if (k == dash_greater && !result_.directed) error("Using -> in undirected graph");
        if (k == dash_dash && result_.directed) error("Using -- in directed graph");
        get();
        token_kind const next = peek().kind;
        if (next != keyword_subgraph && next != left_brace && next != identifier)
            error("Wanted \"subgraph\", \"{\", or identifier to start node or subgraph");
        token const t = get();
        chain.push_back(read_endpoint(t));
    }
    attribute_map attributes = subgraphs_[current_subgraph_].default_edge_attributes;
    if (peek().kind == left_bracket) read_attribute_lists(attributes);
    for (std::size_t i = 0; i + 1 < chain.size(); ++i) add_edges(chain[i], chain[i + 1], attributes);
}

void parser::add_edges(endpoint const& left, endpoint const& right, attribute_map const& attributes) {
    std::set<node_ref> const sources = collect_members(left);
    std::set<node_ref> const targets = collect_members(right);
    for (auto const& source : sources) {
        for (auto const& target : targets) {
            if (result_.strict) {
                if (source.name == target.name) continue;
                if (!seen_edges_.insert({source.name, target.name}).second) continue;
            }
            result_.edges.push_back(edge_record{source, target, attributes});
        }
    }
}

std::set<node_ref> parser::collect_members(endpoint const& e) {
    std::set<node_ref> members;
    if (!e.is_subgraph) {
        members.insert(e.node);
        return members;
    }
    std::vector<member_ref> work{{true, e.subgraph}};
    std::set<std::string> visited;
    while (!work.empty()) {
        member_ref const m = work.back();
        work.pop_back();
        if (!m.is_subgraph) {
            node_ref n;
            n.name = m.name;
            members.insert(n);
            continue;
        }
        if (!visited.insert(m.name).second) continue;
        for (auto const& member : subgraphs_[m.name].members) work.push_back(member);
    }
    return members;
}

void parser::read_attribute_lists(attribute_map& into) {
    do {
        if (peek().kind != left_bracket) error("Wanted left bracket to start attribute list");
        get();
        while (peek().kind != right_bracket) {
            std::string const name = expect(identifier, "Wanted identifier as name of attribute").text;
            std::string value = "true";
            if (peek().kind == equal) {
                get();
                value = expect(identifier, "Wanted identifier as value of attribute").text;
            }
            into[name] = value;
            token_kind const k = peek().kind;
            if (k == comma || k == semicolon) {
                get();
            } else if (k == right_bracket) {
                break;
            }
        }
        get();  // the right bracket
    } while (peek().kind == left_bracket);
}

}  // namespace quelm::read_graphviz_detail
