/*
 * Builds nodes, edges and attributes from the tokens through methods that choose a branch by
 * peeking at one token. read_graph settles the graph's kind first, since the edge operators and
 * strict merging depend on it; statements then recurse through endpoints into nested subgraphs.
 * current_subgraph_ and current_record_ give the scope being filled, and read_subgraph switches
 * both on entry and puts both back on leaving. An error leaves result_ partly filled, as nothing
 * is undone.
 */
#include "dot_parser.hpp"

#include <quelm/exception/wrapexcept.hpp>
#include <quelm/graph/detail/lexical_text.hpp>
#include <quelm/graph/exception.hpp>

namespace quelm::read_graphviz_detail {

// A known node is returned as it is and defaults is ignored. The reference stays valid while more
// nodes are added, because an unordered_map keeps its elements in place when it rehashes.
attribute_map& dot_parse_result::node(std::string const& name, attribute_map const& defaults) {
    auto const found = nodes.find(name);
    if (found != nodes.end()) return found->second;
    return nodes.emplace(name, defaults).first->second;
}

parser::parser(std::string const& text, dot_parse_result& result)
    : tokens_(text), result_(result), current_subgraph_(root_graph_name) {
    // The pointer can be kept while subgraphs are added, because std::map never moves its
    // elements. read_subgraph relies on this too when it saves and restores it.
    current_record_ = &subgraphs_[root_graph_name];
    result_.graph_attributes[root_graph_name];
}

token const& parser::peek() {
    if (lookahead_.empty()) lookahead_.push_back(tokens_.next_token());
    return lookahead_.front();
}

token parser::get() {
    if (lookahead_.empty()) return tokens_.next_token();
    token t = std::move(lookahead_.front());
    lookahead_.pop_front();
    return t;
}

// Names the next unread token, so a check that wants the offending token in the message must call
// this before consuming it.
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

// Stops at the right brace and leaves it to the caller. A text that ends early cannot loop here,
// as read_statement() refuses eof. One semicolon may follow a statement, so the second one in
// "a;;" is an error.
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
            read_attribute_lists(current_record_->default_node_attributes);
            return;
        case keyword_edge:
            get();
            read_attribute_lists(current_record_->default_edge_attributes);
            return;
        case keyword_subgraph:
        case left_brace:
        case identifier: {
            token t = get();
            // An identifier followed by = is a graph attribute. This is tested before
            // read_endpoint(), which would enter the name as a node.
            if (t.kind == identifier && peek().kind == equal) {
                get();
                token value = expect(identifier, "Wanted identifier as right side of =");
                result_.graph_attributes[current_subgraph_][std::move(t.text)] = std::move(value.text);
                return;
            }
            endpoint e = read_endpoint(std::move(t));
            if (peek().kind == dash_dash || peek().kind == dash_greater) {
                read_edge_chain(std::move(e));
            } else if (e.is_subgraph) {
                current_record_->members.push_back({true, std::move(e.subgraph)});
            } else {
                // read_endpoint() has already entered the node with its defaults, so the list
                // overwrites just the keys it names. With the default color=red, a [shape=box]
                // leaves a new node a with both attributes.
                if (peek().kind == left_bracket) {
                    attribute_map attributes;
                    read_attribute_lists(attributes);
                    attribute_map& node = result_.node(e.node.name, current_record_->default_node_attributes);
                    for (auto& entry : attributes) node[entry.first] = std::move(entry.second);
                }
                current_record_->members.push_back({false, std::move(e.node.name)});
            }
            return;
        }
        default: error("Invalid start token for statement");
    }
}

endpoint parser::read_endpoint(token t) {
    endpoint e;
    if (t.kind == keyword_subgraph || t.kind == left_brace) {
        e.is_subgraph = true;
        e.subgraph = read_subgraph(t);
    } else {
        e.node = read_node_ref(std::move(t));
    }
    return e;
}

node_ref parser::read_node_ref(token t) {
    node_ref n;
    n.name = std::move(t.text);
    // A port and an angle may come in either order, at most one of each. a:p:n gives the parts p
    // and n, and a:(x,y) gives x and y; a further colon is a duplicate.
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
    result_.node(n.name, current_record_->default_node_attributes);
    return n;
}

std::string parser::read_subgraph(token const& t) {
    std::string name;
    auto create = [this](std::string const& n) {
        // A name seen before keeps its record, so a second body adds members and starts from the
        // defaults the first one left. A new record copies the parent's defaults, so later changes
        // on either side stay apart.
        if (subgraphs_.find(n) != subgraphs_.end()) return;
        subgraph_record record;
        subgraph_record const& parent = *current_record_;
        record.default_node_attributes = parent.default_node_attributes;
        record.default_edge_attributes = parent.default_edge_attributes;
        subgraphs_[n] = std::move(record);
    };
    if (t.kind == keyword_subgraph && peek().kind != left_brace) {
        name = expect(identifier, "Subgraph reference needs a name").text;
        create(name);
        // Without a body this is a reference, as in subgraph x -> b; a new x is entered without
        // members.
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
    subgraph_record* const saved_record = current_record_;
    // Bounds the recursion through read_statement_list(), and with it the stack: 255 levels pass
    // and the 256th throws.
    if (++nesting_depth_ > max_subgraph_nesting) error("Exceeded maximum subgraph nesting level");
    current_subgraph_ = name;
    current_record_ = &subgraphs_[name];
    if (t.kind == keyword_subgraph) get();  // its left brace
    read_statement_list();
    get();  // the right brace
    current_subgraph_ = saved;
    current_record_ = saved_record;
    --nesting_depth_;
    return name;
}

// The caller has read first and seen an edge operator. The whole chain is collected before edges
// are made, since the attribute list for all of them comes last: a -> b -> c [w=1] gives two
// edges, both with w=1.
void parser::read_edge_chain(endpoint first) {
    std::vector<endpoint> chain;
    chain.reserve(2);
    chain.push_back(std::move(first));
    for (;;) {
        token_kind const k = peek().kind;
        if (k != dash_dash && k != dash_greater) break;
        if (k == dash_greater && !result_.directed) error("Using -> in undirected graph");
        if (k == dash_dash && result_.directed) error("Using -- in directed graph");
        get();
        token_kind const next = peek().kind;
        if (next != keyword_subgraph && next != left_brace && next != identifier)
            error("Wanted \"subgraph\", \"{\", or identifier to start node or subgraph");
        chain.push_back(read_endpoint(get()));
    }
    // The statement's own list overrides the defaults; a repeated edge of a
    // strict graph takes the own list alone.
    attribute_map attributes = current_record_->default_edge_attributes;
    attribute_map own;
    if (peek().kind == left_bracket) {
        if (result_.strict) {
            read_attribute_lists(own);
            for (auto const& entry : own) attributes[entry.first] = entry.second;
        } else {
            read_attribute_lists(attributes);
        }
    }
    // The last pair is flagged so that it may take the map instead of a copy: with three endpoints
    // that is i = 1, as 1 + 2 == 3.
    for (std::size_t i = 0; i + 1 < chain.size(); ++i)
        add_edges(chain[i], chain[i + 1], attributes, own, i + 2 == chain.size());
}

void parser::add_edges(endpoint const& left, endpoint const& right, attribute_map& attributes,
                       attribute_map const& own_attributes, bool last) {
    if (!left.is_subgraph && !right.is_subgraph) {
        add_edge(left.node, right.node, attributes, own_attributes, last);
        return;
    }
    // Pairs every source with every target in node_ref order, so {b a} -> {d c} makes a-c, a-d,
    // b-c and b-d. If either set is empty, no edge is made. The flag is false because the next
    // pair still needs the map.
    std::set<node_ref> const sources = collect_members(left);
    std::set<node_ref> const targets = collect_members(right);
    for (auto const& source : sources)
        for (auto const& target : targets) add_edge(source, target, attributes, own_attributes, false);
}

// `move_attributes`: this is the last edge of the statement, which may take
// the attribute map itself.
void parser::add_edge(node_ref const& source, node_ref const& target, attribute_map& attributes,
                      attribute_map const& own_attributes, bool move_attributes) {
    if (result_.strict) {
        if (source.name == target.name) return;
        // Keys hold names alone, so edges that differ just in their ports count as the same. An
        // undirected b -- a is looked up as (a, b), while the stored edge keeps the order written.
        bool const swap = !result_.directed && target.name < source.name;
        edge_key key{swap ? target.name : source.name, swap ? source.name : target.name};
        // The value is the index this edge gets when it is pushed below, so nothing may be added
        // to edges in between. For a repeat, emplace() changes nothing and yields the first edge's
        // index.
        auto const seen = seen_edges_.emplace(std::move(key), result_.edges.size());
        if (!seen.second) {
            // Defaults are left out of the merge: after a -> b [w=1], then edge [color=red], then
            // a -> b [x=2], the edge has w=1 and x=2 but no color.
            attribute_map& merged = result_.edges[seen.first->second].attributes;
            for (auto const& entry : own_attributes) merged[entry.first] = entry.second;
            return;
        }
    }
    if (move_attributes)
        result_.edges.push_back(
            edge_record{source, target, std::move(attributes)});
    else
        result_.edges.push_back(edge_record{source, target, attributes});
}

std::set<node_ref> parser::collect_members(endpoint const& e) {
    std::set<node_ref> members;
    if (!e.is_subgraph) {
        members.insert(e.node);
        return members;
    }
    // An explicit stack walks the nested subgraphs, and visited skips those already expanded, so a
    // subgraph that refers to itself cannot loop forever.
    std::vector<member_ref> work{{true, e.subgraph}};
    std::set<std::string> visited;
    while (!work.empty()) {
        // This must be a copy, because pop_back() destroys the element.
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

// Needs at least one list and reads on through those that directly follow. [a=1, b][a=2] leaves
// a=2 and b=true: a name without = gets the value true, and a later entry replaces an earlier one,
// including what the map held before the call.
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
