/*
 * Stands in for a caller's graph in the DOT reader tests. Each overridden callback appends one
 * piece of text to calls, in the order the reader makes them, and joined() turns the list into the
 * string a test compares. The directedness given at construction is what the reader checks the
 * text against.
 */
#pragma once

// A graph that records the reader's callbacks as one line each.

#include <string>
#include <vector>

#include <quelm/graph/graphviz.hpp>

namespace dot_test {

struct recorder : quelm::detail::graph::mutate_graph {
    explicit recorder(bool directed, bool with_indices = false)
        : directed(directed), with_indices(with_indices) {}
    bool is_directed() const override { return directed; }
    void add_node(std::string const& name) override { calls.push_back("node " + name); }
    void add_edge(int const& index, std::string const& source, std::string const& target) override {
        first_index = calls.empty() || first_index < 0 ? index : first_index;
        calls.push_back("edge " + number(index) + source + " " + target);
    }
    void set_node_attribute(std::string const& key, std::string const& node,
                            std::string const& value) override {
        calls.push_back("nodeattr " + node + " " + key + "=" + value);
    }
    void set_edge_attribute(std::string const& key, int const& index, std::string const& value) override {
        calls.push_back("edgeattr " + number(index) + key + "=" + value);
    }
    void set_graph_attribute(std::string const& key, std::string const& value) override {
        calls.push_back("graphattr " + key + "=" + value);
    }
    void finish() override { calls.push_back("finish"); }

    // Edge indices come from a counter shared by the whole process, so they are left out unless
    // asked for; expected strings then do not depend on earlier reads.
    std::string number(int index) const { return with_indices ? std::to_string(index) + " " : ""; }
    std::string joined() const {
        std::string out;
        // The separator goes in only once out has text, so two calls give "node a; finish" with
        // none at either end.
        for (auto const& c : calls) out += (out.empty() ? "" : "; ") + c;
        return out;
    }

    bool directed;
    bool with_indices;
    int first_index = -1;
    std::vector<std::string> calls;
};

}  // namespace dot_test
