// Edge indices: unique in the process, starting at 0, continuing across calls.
// This binary reads nothing else, so its first edge is the process's first.

#include <gtest/gtest.h>

#include <quelm/graph/graphviz.hpp>

#include "dot_recorder.hpp"

TEST(DotReplay, EdgeIndicesContinueAcrossCalls) {
    dot_test::recorder first(true, true);
    quelm::detail::graph::read_graphviz_new("digraph { a -> b [w=1]; b -> c; c -> a }", &first);
    EXPECT_EQ(first.joined(),
              "node a; node b; node c; edge 0 a b; edgeattr 0 w=1; edge 1 b c; edge 2 c a; finish");
    dot_test::recorder second(false, true);
    quelm::detail::graph::read_graphviz_new("graph { x -- y }", &second);
    EXPECT_EQ(second.joined(), "node x; node y; edge 3 x y; finish");
}

TEST(DotReplay, AnErrorMakesNoCallbackButIsDirected) {
    dot_test::recorder g(true, true);
    EXPECT_THROW(quelm::detail::graph::read_graphviz_new("digraph { a -> b; c -- d }", &g),
                 quelm::bad_graphviz_syntax);
    EXPECT_TRUE(g.calls.empty());
}
