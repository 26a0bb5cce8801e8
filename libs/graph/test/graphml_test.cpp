// The GraphML reader through a recording graph: the exact callback sequence
// for each case, and the errors.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include <quelm/graph/graphml.hpp>
#include <quelm/property_tree/exceptions.hpp>
#include <quelm/property_tree/xml_parser.hpp>

namespace {

// Vertices are v0, v1, ...; edges e0, e1, ... (handles hold the numbers).
struct recorder : quelm::mutate_graph {
    // refuse_after is the number of edges accepted before add_edge starts to refuse; any negative
    // value accepts them all.
    explicit recorder(bool directed, int refuse_after = -1) : directed(directed), refuse_after(refuse_after) {}
    bool is_directed() const override { return directed; }
    quelm::any add_vertex() override {
        // The number is logged before it is raised, so the text and the returned handle agree: the
        // first vertex is logged as v0 and its handle holds 0.
        calls.push_back("vertex v" + std::to_string(vertices));
        return quelm::any(vertices++);
    }
    std::pair<quelm::any, bool> add_edge(quelm::any source, quelm::any target) override {
        // A refusal leaves no trace in calls and does not use up an edge number. The reader
        // answers the false with bad_parallel_edge, as the Errors test shows.
        if (refuse_after >= 0 && edges >= refuse_after) return {quelm::any(), false};
        calls.push_back("edge e" + std::to_string(edges) + " v" + num(source) + " v" + num(target));
        return {quelm::any(edges++), true};
    }
    void set_graph_data(std::string const& name, std::string const& value, std::string const& type) override {
        calls.push_back("graph " + name + "=" + value + ":" + type);
    }
    void set_vertex_data(std::string const& name, quelm::any vertex, std::string const& value,
                         std::string const& type) override {
        calls.push_back("v" + num(vertex) + " " + name + "=" + value + ":" + type);
    }
    void set_edge_data(std::string const& name, quelm::any edge, std::string const& value,
                       std::string const& type) override {
        calls.push_back("e" + num(edge) + " " + name + "=" + value + ":" + type);
    }
    static std::string num(quelm::any const& handle) {
        // The pointer form of any_cast gives null for another type, so this works only for handles
        // that hold an int, as those from add_vertex and add_edge do.
        return std::to_string(*quelm::any_cast<int>(&handle));
    }
    bool directed;
    int refuse_after;
    int vertices = 0;
    int edges = 0;
    // One entry per callback in the order of arrival; the tests compare this order as well as the
    // contents.
    std::vector<std::string> calls;
};

// Flattens one run into a single string: the calls joined by "; ", then " | " and the error if one
// was thrown. The recorder lives outside the try block, so calls made before the error stay
// visible, as in "vertex v0 | No such node (<xmlattr>/edgedefault)". Exceptions without a handler
// here pass on to the test.
std::string read(std::string const& document, bool directed = true, std::size_t index = 0,
                 int refuse_after = -1) {
    recorder g(directed, refuse_after);
    std::istringstream in(document);
    std::string outcome;
    try {
        quelm::read_graphml(in, g, index);
    } catch (quelm::parse_error const& e) {
        outcome = std::string(" | ") + e.what();
    } catch (quelm::property_tree::ptree_bad_path const& e) {
        outcome = std::string(" | ") + e.what();
    } catch (quelm::directed_graph_error const&) {
        outcome = " | directed_graph_error";
    } catch (quelm::undirected_graph_error const&) {
        outcome = " | undirected_graph_error";
    } catch (quelm::bad_parallel_edge const& e) {
        outcome = std::string(" | ") + e.what();
    }
    std::string out;
    for (auto const& c : g.calls) out += (out.empty() ? "" : "; ") + c;
    return out + outcome;
}

// One key for each domain, each with a default. The expected strings contain no any=9: the default
// of the for='all' key is not delivered to a graph, node or edge, while explicit data under that
// key is, as in "v0 any=1:int".
std::string const keys =
    "<key id='w' for='edge' attr.name='weight' attr.type='double'><default>1.5</default></key>"
    "<key id='c' for='node' attr.name='color' attr.type='string'><default>red</default></key>"
    "<key id='g' for='graph' attr.name='title' attr.type='string'><default>untitled</default></key>"
    "<key id='a' for='all' attr.name='any' attr.type='int'><default>9</default></key>";

std::string doc(std::string const& body) { return "<graphml>" + keys + body + "</graphml>"; }

TEST(GraphmlReader, CallbackSequences) {
    // index picks the graph to read, counted from 0, and SIZE_MAX asks for all of them. directed
    // is what the receiving graph says of itself; a conflict with the direction of an edge ends in
    // an error.
    struct row {
        std::string document;
        bool directed;
        std::size_t index;
        char const* calls;
    };
    // Defaults come before an element's own data. In the first row v1 gets color=red and then
    // color=blue, so a receiver that overwrites ends up with blue. Data whose key was not
    // declared, such as zz, still arrives, with an empty name and type: "v0 =2:". The direction is
    // checked per edge and before its endpoints are created, so the rows with a direction error
    // list no vertex.
    row const rows[] = {
        {doc("<graph edgedefault='directed'><node id='n1'/><node id='n2'><data key='c'>blue</data></node>"
             "<edge source='n1' target='n2'><data key='w'>2</data></edge></graph>"),
         true, 0,
         "graph title=untitled:string; vertex v0; v0 color=red:string; vertex v1; v1 color=red:string; "
         "v1 color=blue:string; edge e0 v0 v1; e0 weight=1.5:double; e0 weight=2:double"},
        // Undeclared endpoints become vertices, source first, just before the edge.
        {doc("<graph edgedefault='undirected'><edge source='b' target='a'/></graph>"), false, 0,
         "graph title=untitled:string; vertex v0; v0 color=red:string; vertex v1; v1 color=red:string; "
         "edge e0 v0 v1; e0 weight=1.5:double"},
        // One vertex for a repeated id, defaults once, data of both.
        {doc("<graph edgedefault='directed'><node id='x'><data key='a'>1</data></node>"
             "<node id='x'><data key='zz'>2</data></node></graph>"),
         true, 0, "graph title=untitled:string; vertex v0; v0 color=red:string; v0 any=1:int; v0 =2:"},
        // An index past the graphs: only the graph defaults.
        {doc("<graph edgedefault='directed'><node id='x'/></graph>"), true, 5, "graph title=untitled:string"},
        // All graphs: G1, its nested graph, then G2; only G1 reports its data.
        {doc("<graph id='G1' edgedefault='directed'><data key='g'>one</data><node id='a'/>"
             "<graph id='G1a' edgedefault='directed'><data key='g'>inner</data><node id='b'/></graph></graph>"
             "<graph id='G2' edgedefault='directed'><data key='g'>two</data><node id='c'/></graph>"),
         true, SIZE_MAX,
         "graph title=untitled:string; graph title=one:string; vertex v0; v0 color=red:string; "
         "vertex v1; v1 color=red:string; vertex v2; v2 color=red:string"},
        {doc("<graph edgedefault='directed'/><graph edgedefault='directed'><data key='g'>second</data>"
             "<node id='q'/></graph>"),
         true, 1, "graph title=untitled:string; graph title=second:string; vertex v0; v0 color=red:string"},
        // An edge's own direction beats the default; "TRUE" is not "true".
        {doc("<graph edgedefault='undirected'><edge source='a' target='b' directed='true'/></graph>"), true, 0,
         "graph title=untitled:string; vertex v0; v0 color=red:string; vertex v1; v1 color=red:string; "
         "edge e0 v0 v1; e0 weight=1.5:double"},
        {doc("<graph edgedefault='directed'><edge source='a' target='b' directed='TRUE'/></graph>"), true, 0,
         "graph title=untitled:string | undirected_graph_error"},
        {doc("<graph edgedefault='Directed'><edge source='a' target='b'/></graph>"), true, 0,
         "graph title=untitled:string | undirected_graph_error"},
        {doc("<graph edgedefault='directed'><edge source='a' target='b'/></graph>"), false, 0,
         "graph title=untitled:string | directed_graph_error"},
        // Text arrives as written, references decoded; comments are ignored.
        {doc("<graph edgedefault='directed'><!-- c --><node id='n'><data key='c'>  dark \n  red </data></node>"
             "<node id='m'><data key='c'>&lt;a&gt;&#32;&amp; <!-- c -->b\t</data><data key='c'></data></node>"
             "</graph>"),
         true, 0,
         "graph title=untitled:string; vertex v0; v0 color=red:string; v0 color=  dark \n  red :string; "
         "vertex v1; v1 color=red:string; v1 color=<a> & b\t:string; v1 color=:string"},
        {"<graphml><key id='k' for='node' attr.name='n'><default> two  words\n</default></key>"
         "<graph edgedefault='directed'><node id='a'/></graph></graphml>",
         true, 0, "vertex v0; v0 n= two  words\n:"},
        // A key inside a graph element is no key.
        {doc("<graph edgedefault='directed'><key id='k' for='node' attr.name='inner'/>"
             "<node id='n'><data key='k'>v</data></node></graph>"),
         true, 0, "graph title=untitled:string; vertex v0; v0 color=red:string; v0 =v:"},
    };
    // The document is printed on a mismatch, because the rows carry no name of their own.
    for (auto const& r : rows) EXPECT_EQ(read(r.document, r.directed, r.index), r.calls) << r.document;
}

TEST(GraphmlReader, KeyDefaultsFollowIdOrderAndTheLastDeclaration) {
    // z is declared first but reported last, since defaults go out in the order of the ids. The
    // second b replaces name and type; it has no default element, so the 2 of the first one stays,
    // giving "renamed=2:int". z has no attr.type, hence the empty text after its colon.
    std::string const d =
        "<graphml><key id='z' for='graph' attr.name='last'><default>1</default></key>"
        "<key id='b' for='graph' attr.name='first'><default>2</default></key>"
        "<key id='b' for='graph' attr.name='renamed' attr.type='int'/>"
        "<graph edgedefault='directed'/></graphml>";
    EXPECT_EQ(read(d), "graph renamed=2:int; graph last=1:");
}

TEST(GraphmlReader, DeeplyNestedGraphsAreCollected) {
    // A walk that called itself for each level would need 40000 nested frames here and could
    // exhaust the stack.
    constexpr int depth = 40000;
    std::string d = "<graphml>";
    for (int i = 0; i < depth; ++i) d += "<graph edgedefault='directed'>";
    // Both elements sit in the innermost graph and are still reported for index 0. The edge finds
    // "deep" as v0, while the undeclared "x" becomes v1.
    d += "<node id='deep'/><edge source='deep' target='x'/>";
    for (int i = 0; i < depth; ++i) d += "</graph>";
    d += "</graphml>";
    EXPECT_EQ(read(d), "vertex v0; vertex v1; edge e0 v0 v1");
}

// Each element receives the defaults of its own domain only, so the work is
// linear in keys + elements: many edge keys cost a node nothing.
TEST(GraphmlReader, KeyDefaultsCostOnlyTheirOwnDomain) {
    // If each node looked through all the keys, 20000 nodes and 10000 edge keys would make 200
    // million steps. Sorted by domain, the nodes need 20000 default calls and the single edge
    // 10000.
    std::string d = "<graphml>";
    for (int i = 0; i < 10000; ++i)
        d += "<key id='k" + std::to_string(i) + "' for='edge' attr.name='w'><default>1</default></key>";
    d += "<key id='n' for='node' attr.name='c'><default>red</default></key><graph edgedefault='directed'>";
    for (int i = 0; i < 20000; ++i) d += "<node id='n" + std::to_string(i) + "'/>";
    // Both endpoints are declared nodes, so this edge adds no vertex and the count stays at 20000.
    d += "<edge source='n0' target='n1'/></graph></graphml>";
    // Counts calls instead of building strings as recorder does, so that the time measured is
    // mostly spent in the reader.
    struct counter : quelm::mutate_graph {
        bool is_directed() const override { return true; }
        quelm::any add_vertex() override { return quelm::any(vertices++); }
        // A constant handle is enough, because set_edge_data ignores which edge it is given.
        std::pair<quelm::any, bool> add_edge(quelm::any, quelm::any) override { return {quelm::any(0), true}; }
        void set_graph_data(std::string const&, std::string const&, std::string const&) override {}
        void set_vertex_data(std::string const&, quelm::any, std::string const&, std::string const&) override {
            ++vertex_data;
        }
        void set_edge_data(std::string const&, quelm::any, std::string const&, std::string const&) override {
            ++edge_data;
        }
        int vertices = 0;
        int vertex_data = 0;
        int edge_data = 0;
    } g;
    std::istringstream in(d);
    // The clock starts after the document has been built, so it covers parsing and reading only.
    // steady_clock is not moved by changes to the system time.
    auto const start = std::chrono::steady_clock::now();
    quelm::read_graphml(in, g, 0);
    double const seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(g.vertices, 20000);
    EXPECT_EQ(g.vertex_data, 20000);
    // One edge times 10000 edge keys; the node key must not add to it.
    EXPECT_EQ(g.edge_data, 10000);
    // A wide limit, meant to tell linear work from a product of keys and nodes without failing on
    // a slow machine.
    EXPECT_LT(seconds, 20.0);
}

TEST(GraphmlReader, Errors) {
    // A missing for attribute ends in the same error as a wrong one, with nothing after the colon.
    // No call comes before it, so the keys are checked ahead of the graph.
    EXPECT_EQ(read("<graphml><key id='k' attr.name='x'/><graph edgedefault='directed'/></graphml>"),
              " | parse error: Attribute for is not valid: ");
    // The value is compared with its case: "Node" is not "node".
    EXPECT_EQ(read("<graphml><key id='k' for='Node'/></graphml>"),
              " | parse error: Attribute for is not valid: Node");
    EXPECT_EQ(read("<other/>"), " | No such node (graphml)");
    // A missing edgedefault is found only after every vertex was reported.
    EXPECT_EQ(read("<graphml><graph><node id='a'/></graph></graphml>"),
              "vertex v0 | No such node (<xmlattr>/edgedefault)");
    // The id is looked up before the vertex is added, so the output holds no call.
    EXPECT_EQ(read("<graphml><graph edgedefault='directed'><node/></graph></graphml>"),
              " | No such node (<xmlattr>/id)");
    // Both endpoints are read before either becomes a vertex: with target missing, not even "a" is
    // reported.
    EXPECT_EQ(read("<graphml><graph edgedefault='directed'><edge source='a'/></graph></graphml>"),
              " | No such node (<xmlattr>/target)");
    // With refuse_after at 1 the first edge is accepted and the second refused. Its endpoints are
    // known by then, so no vertex is added, and the message names the ids of the document, not the
    // handles.
    EXPECT_EQ(read("<graphml><graph edgedefault='directed'><edge source='a' target='b'/>"
                   "<edge source='a' target='b'/></graph></graphml>",
                   true, 0, 1),
              "vertex v0; vertex v1; edge e0 v0 v1 | Failed to add parallel edge: (a,b)\n");
    // read() has no handler that names the XML parser's error type, so this case calls the reader
    // directly and checks the type alone.
    recorder g(true);
    std::istringstream broken("<graphml><graph>");
    EXPECT_THROW(quelm::read_graphml(broken, g, 0), quelm::property_tree::xml_parser::xml_parser_error);
}

}  // namespace
