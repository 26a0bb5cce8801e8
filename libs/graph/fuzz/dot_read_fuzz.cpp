// Reads fuzzed DOT text. The first byte picks the graph's kind. Only the
// reader's documented errors may come out; the replay must name only nodes
// already added, give each edge one index used for all its calls, and make
// no callback after finish.

#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include <quelm/graph/graphviz.hpp>
#include <quelm/regex/regex_error.hpp>

namespace {

struct checker : quelm::detail::graph::mutate_graph {
    explicit checker(bool directed) : directed(directed) {}
    bool is_directed() const override { return directed; }
    void add_node(std::string const& name) override {
        if (finished || !nodes.insert(name).second) std::abort();
    }
    void add_edge(int const& index, std::string const& source, std::string const& target) override {
        if (finished || !nodes.count(source) || !nodes.count(target)) std::abort();
        if (edges > 0 && index != last_index + 1) std::abort();
        last_index = index;
        if (++edges > 1000000) throw std::runtime_error("too many edges");
    }
    void set_node_attribute(std::string const&, std::string const& node, std::string const&) override {
        if (finished || !nodes.count(node)) std::abort();
    }
    void set_edge_attribute(std::string const&, int const& index, std::string const&) override {
        if (finished || index != last_index) std::abort();
    }
    void set_graph_attribute(std::string const&, std::string const&) override {
        if (finished) std::abort();
    }
    void finish() override {
        if (finished) std::abort();
        finished = true;
    }
    bool directed;
    bool finished = false;
    std::set<std::string> nodes;
    long edges = 0;
    int last_index = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    if (size < 1 || size > 65536) return 0;
    checker g(data[0] & 1);
    std::string const text(reinterpret_cast<char const*>(data + 1), size - 1);
    try {
        quelm::detail::graph::read_graphviz_new(text, &g);
        if (!g.finished) std::abort();
    } catch (quelm::bad_graphviz_syntax const&) {
    } catch (quelm::directed_graph_error const&) {
    } catch (quelm::undirected_graph_error const&) {
    } catch (quelm::regex_error const& e) {
        if (e.code() != 18 && e.code() != 19) std::abort();
    } catch (std::runtime_error const& e) {
        if (std::string(e.what()) != "too many edges") std::abort();
    }
    return 0;
}
