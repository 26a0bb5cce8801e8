// Reads a fuzzed GraphML document. The first byte picks the graph index (255
// reads all) and bit 0 of the second the graph's kind; the recorder refuses
// every parallel edge. Only the reader's documented errors may come out, and
// every handle it passes must be one the recorder made.

#include <cstdint>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>

#include <quelm/graph/graphml.hpp>
#include <quelm/property_tree/exceptions.hpp>
#include <quelm/property_tree/xml_parser.hpp>

namespace {

struct checker : quelm::mutate_graph {
    explicit checker(bool directed) : directed(directed) {}
    bool is_directed() const override { return directed; }
    quelm::any add_vertex() override { return quelm::any(vertices++); }
    std::pair<quelm::any, bool> add_edge(quelm::any source, quelm::any target) override {
        int const s = vertex(source), t = vertex(target);
        if (!pairs.insert({s, t}).second) return {quelm::any(), false};
        return {quelm::any(edges++), true};
    }
    void set_graph_data(std::string const&, std::string const&, std::string const&) override {}
    void set_vertex_data(std::string const&, quelm::any v, std::string const&, std::string const&) override {
        vertex(v);
    }
    void set_edge_data(std::string const&, quelm::any e, std::string const&, std::string const&) override {
        int const* n = quelm::any_cast<int>(&e);
        if (!n || *n < 0 || *n >= edges) std::abort();
    }
    int vertex(quelm::any const& v) const {
        int const* n = quelm::any_cast<int>(&v);
        if (!n || *n < 0 || *n >= vertices) std::abort();
        return *n;
    }
    bool directed;
    int vertices = 0;
    int edges = 0;
    std::set<std::pair<int, int>> pairs;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    if (size < 2 || size > 65536) return 0;
    std::size_t const index = data[0] == 255 ? SIZE_MAX : data[0];
    checker g(data[1] & 1);
    std::istringstream in(std::string(reinterpret_cast<char const*>(data + 2), size - 2));
    try {
        quelm::read_graphml(in, g, index);
    } catch (quelm::property_tree::xml_parser::xml_parser_error const&) {
    } catch (quelm::property_tree::ptree_bad_path const&) {
    } catch (quelm::parse_error const&) {
    } catch (quelm::directed_graph_error const&) {
    } catch (quelm::undirected_graph_error const&) {
    } catch (quelm::bad_parallel_edge const&) {
    }
    return 0;
}
