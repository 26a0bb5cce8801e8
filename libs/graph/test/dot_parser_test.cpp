// The DOT parser through the reader: what each text replays, and the exact
// messages of its errors.

#include <gtest/gtest.h>

#include <string>

#include <quelm/graph/graphviz.hpp>

#include "dot_recorder.hpp"

namespace {

using dot_test::recorder;

// Turns a read into one comparable string: the recorded calls joined, or the error that ended it.
// The result does not show edge indices, since the recorder is made without them.
std::string read(std::string const& text, bool directed) {
    recorder g(directed);
    try {
        quelm::detail::graph::read_graphviz_new(text, &g);
    } catch (quelm::bad_graphviz_syntax const& e) {
        // Calls recorded before a syntax error are appended after the message. Expected errors
        // carry no such suffix, so the rows also check that nothing was replayed before the
        // failure.
        return std::string("error: ") + e.what() + (g.calls.empty() ? "" : " after " + g.joined());
    } catch (quelm::directed_graph_error const&) {
        return "directed_graph_error";
    } catch (quelm::undirected_graph_error const&) {
        return "undirected_graph_error";
    }
    return g.joined();
}

// The expected strings follow the replay order: nodes in byte order of their names, each followed
// by its attributes, then edges with theirs, then graph attributes and finish. So "b -- a -- c"
// lists nodes a, b, c, but edges b a and a c.
TEST(DotReader, ReplaysNodesEdgesAndGraphAttributes) {
    struct row {
        char const* text;
        bool directed;
        char const* calls;
    };
    // An edge between subgraphs is a product: {b a} -- {d c} makes 2 x 2 = 4 edges, and a -- {}
    // makes none though a still exists. Ports are parsed but absent from the replay, which passes
    // only node names. A subgraph keeps its node defaults: b after s gets no k, while c in the
    // reopened s does. Graph attributes set inside a subgraph are not replayed, only those of the
    // root.
    row const rows[] = {
        {"graph {}", false, "finish"},
        {"digraph G { a -> b; b -> c [w=1] }", true,
         "node a; node b; node c; edge a b; edge b c; edgeattr w=1; finish"},
        {"graph { b -- a -- c }", false, "node a; node b; node c; edge b a; edge a c; finish"},
        {"graph { rankdir=LR; a; graph [size=\"4,4\"] }", false,
         "node a; graphattr rankdir=LR; graphattr size=4,4; finish"},
        // Defaults reach nodes first named after them, not before.
        {"graph { a; node [color=red]; b; a [shape=box] }", false,
         "node a; nodeattr a shape=box; node b; nodeattr b color=red; finish"},
        {"graph { node [color=red]; b [color=blue, x] }", false,
         "node b; nodeattr b color=blue; nodeattr b x=true; finish"},
        {"graph { edge [w=2]; a -- b [c=3] }", false,
         "node a; node b; edge a b; edgeattr c=3; edgeattr w=2; finish"},
        {"graph { a [] [x=1;y=2,] }", false, "node a; nodeattr a x=1; nodeattr a y=2; finish"},
        // Subgraphs stand for their nodes, sources and targets in name order.
        {"graph { {b a} -- {d c} }", false,
         "node a; node b; node c; node d; edge a c; edge a d; edge b c; edge b d; finish"},
        {"graph { subgraph s { x y } s2 -- subgraph s }", false,
         "node s2; node x; node y; edge s2 x; edge s2 y; finish"},
        {"graph { a -- {} ; subgraph t; b -- subgraph t }", false, "node a; node b; finish"},
        {"graph { subgraph s { graph [g=1] a } }", false, "node a; finish"},
        {"graph { a:p1 -- b:n:s; c:(1,2) -- d@30 }", false,
         "node a; node b; node c; node d; edge a b; edge c d; finish"},
        {"graph { subgraph s { node [k=v] a } b; subgraph s { c } }", false,
         "node a; nodeattr a k=v; node b; node c; nodeattr c k=v; finish"},
        // Strict graphs drop self-loops and repeated ordered pairs.
        {"strict digraph { a -> a; a -> b; a -> b; b -> a }", true,
         "node a; node b; edge a b; edge b a; finish"},
        // A repeated edge of a strict graph is the same edge: its own attributes
        // merge into the first one (the defaults it was given stay); an
        // undirected edge has no direction, so b -- a repeats a -- b.
        {"strict graph { a -- b; b -- a; a -- b }", false, "node a; node b; edge a b; finish"},
        {"strict graph { a -- b [x=1]; c -- a; b -- a [x=2, y=3] }", false,
         "node a; node b; node c; edge a b; edgeattr x=2; edgeattr y=3; edge c a; finish"},
        {"strict digraph { a -> b [x=1]; a -> b [x=2, y=3]; b -> a }", true,
         "node a; node b; edge a b; edgeattr x=2; edgeattr y=3; edge b a; finish"},
        {"strict digraph { edge [w=5]; a -> b [x=1]; edge [w=6]; a -> b }", true,
         "node a; node b; edge a b; edgeattr w=5; edgeattr x=1; finish"},
        {"strict graph { {a b} -- {b a} [k=v] }", false,
         "node a; node b; edge a b; edgeattr k=v; finish"},
        {"digraph { a -> a; a -> b; a -> b }", true, "node a; node b; edge a a; edge a b; edge a b; finish"},
        {"graph { \"node\" [label=\"edge\"] }", false, "node node; nodeattr node label=edge; finish"},
        {"digraph { \xD0\xBF\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 -> \xD0\xBC\xD0\xB8\xD1\x80 }", true,
         "node \xD0\xBC\xD0\xB8\xD1\x80; node \xD0\xBF\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82; "
         "edge \xD0\xBF\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xD0\xBC\xD0\xB8\xD1\x80; finish"},
        {"graph { a [label=<hello>]; b [label=<<b>bold</b>>]; <c> -- d [label=<x<br/>y>] }", false,
         "node a; nodeattr a label=hello; node b; nodeattr b label=<b>bold</b>; node c; node d; edge c d; "
         "edgeattr label=x<br/>y; finish"},
    };
    // The text is attached to the failure message because a failure in any row reports the same
    // source line; EXPECT lets the remaining rows run.
    for (auto const& r : rows) EXPECT_EQ(read(r.text, r.directed), r.calls) << r.text;
}

// A parser error names the token it stopped at, not the construct that began the trouble:
// "a:b:c:d" is reported at 'd', after the third colon has been read. The kind is shown by its
// display name and the text as written, so Node appears as "<node> 'Node'".
TEST(DotReader, ErrorsNameTheNextToken) {
    struct row {
        char const* text;
        bool directed;
        char const* outcome;
    };
    // The first two rows need no statement to fail: the graph keyword alone is checked against
    // is_directed(). One semicolon may end a statement, but a second is not a statement of its
    // own, hence the error for "a;; }". The last row fails in the lexer, so its message names a
    // character rather than a token.
    row const rows[] = {
        {"graph {}", true, "undirected_graph_error"},
        {"digraph {}", false, "directed_graph_error"},
        {"", false, "error: Wanted \"graph\" or \"digraph\" (token is \"<eof> ''\")"},
        {"g {}", false, "error: Wanted \"graph\" or \"digraph\" (token is \"<identifier> 'g'\")"},
        {"graph a b {}", false, "error: Wanted a left brace to start the graph (token is \"<identifier> 'b'\")"},
        {"graph ; {}", false, "error: Wanted a graph name or left brace (token is \"<semicolon> ';'\")"},
        {"graph { a", false, "error: Invalid start token for statement (token is \"<eof> ''\")"},
        {"graph { } x", false, "error: Wanted end of file (token is \"<identifier> 'x'\")"},
        {"graph { ; }", false, "error: Invalid start token for statement (token is \"<semicolon> ';'\")"},
        {"graph { a;; }", false, "error: Invalid start token for statement (token is \"<semicolon> ';'\")"},
        {"graph { a -> b }", false, "error: Using -> in undirected graph (token is \"<dash-greater> '->'\")"},
        {"digraph { a -- b }", true, "error: Using -- in directed graph (token is \"<dash-dash> '--'\")"},
        {"graph { a -- ; }", false,
         "error: Wanted \"subgraph\", \"{\", or identifier to start node or subgraph (token is \"<semicolon> ';'\")"},
        {"graph { node }", false,
         "error: Wanted left bracket to start attribute list (token is \"<right_brace> '}'\")"},
        {"graph { a [node=1] }", false,
         "error: Wanted identifier as name of attribute (token is \"<node> 'node'\")"},
        {"graph { a [x=Node] }", false,
         "error: Wanted identifier as value of attribute (token is \"<node> 'Node'\")"},
        {"graph { x = ; }", false,
         "error: Wanted identifier as right side of = (token is \"<semicolon> ';'\")"},
        {"graph { a:b:c:d }", false, "error: Duplicate port location (token is \"<identifier> 'd'\")"},
        {"graph { a@1@2 }", false, "error: Duplicate port angle (token is \"<identifier> '2'\")"},
        {"graph { a:(1 2) }", false,
         "error: Wanted comma between parts of port location (token is \"<identifier> '2'\")"},
        {"graph { a:; }", false,
         "error: Wanted identifier or left parenthesis as start of port location (token is \"<semicolon> ';'\")"},
        {"graph { subgraph ; }", false, "error: Subgraph reference needs a name (token is \"<semicolon> ';'\")"},
        {"graph { a # b }", false, "error: Invalid character (char is '#')"},
    };
    for (auto const& r : rows) EXPECT_EQ(read(r.text, r.directed), r.outcome) << r.text;
}

// Pins both sides of the limit. The braces of the graph itself do not count: 255 anonymous
// subgraphs inside them are accepted and 256 are refused.
TEST(DotReader, SubgraphNestingIsBoundedAt255) {
    // nested(2) gives "graph { {{ a }} }".
    auto nested = [](int depth) {
        return "graph { " + std::string(static_cast<std::size_t>(depth), '{') + " a " +
               std::string(static_cast<std::size_t>(depth), '}') + " }";
    };
    EXPECT_EQ(read(nested(255), false), "node a; finish");
    // The token named is the 'a' behind the innermost brace, so the limit is reported once the
    // 256th brace has been consumed.
    EXPECT_EQ(read(nested(256), false),
              "error: Exceeded maximum subgraph nesting level (token is \"<identifier> 'a'\")");
}

TEST(DotReader, AnyCountOfCommentsBetweenStatements) {
    std::string text = "graph {\n";
    // Makes 90000 comments, 30000 of each form. Skipping them by one nested call apiece could
    // exhaust the stack. Each piece ends in a newline, so each '#' starts a line.
    for (int i = 0; i < 30000; ++i) text += "// line\n/* block */\n# hash\n";
    EXPECT_EQ(read(text + "a }", false), "node a; finish");
}

// While s is still open its body refers to s, so expanding the reference without a stop would
// never finish. The self-reference adds no further node: s stands for a alone, and b -- s gives
// the single edge b a.
TEST(DotReader, ASubgraphListingItselfEndsItsExpansion) {
    EXPECT_EQ(read("graph { subgraph s { a subgraph s } b -- subgraph s }", false),
              "node a; node b; edge b a; finish");
}

}  // namespace
