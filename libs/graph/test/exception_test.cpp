/*
 * Checks the graph library's exception types: the text each one builds, the members it exposes,
 * and what throw_wrapped adds when it throws one. The last test catches wrapped errors by one base
 * and reaches another by dynamic_cast, so the thrown object has to derive from its original type,
 * from quelm::exception and from clone_base together.
 */
#include <exception>
#include <string>
#include <typeinfo>

#include <gtest/gtest.h>

#include <quelm/exception/detail/exception_ptr.hpp>
#include <quelm/exception/wrapexcept.hpp>
#include <quelm/graph/exception.hpp>

namespace {

TEST(GraphExceptions, Texts) {
    struct Case {
        std::string what;
        std::string want;
    };
    // Each text is copied into a std::string while its temporary exception still lives; a stored
    // char pointer would dangle once this declaration ends.
    Case const cases[] = {
        {quelm::bad_parallel_edge("a", "b").what(), "Failed to add parallel edge: (a,b)\n"},
        {quelm::bad_parallel_edge("", "").what(), "Failed to add parallel edge: (,)\n"},
        {quelm::parse_error("x").what(), "parse error: x"},
        {quelm::parse_error("").what(), "parse error: "},
        {quelm::bad_graphviz_syntax("Invalid character (char is '#')").what(), "Invalid character (char is '#')"},
        {quelm::directed_graph_error().what(),
         "read_graphviz: Tried to read a directed graph into an undirected graph."},
        {quelm::undirected_graph_error().what(),
         "read_graphviz: Tried to read an undirected graph into a directed graph."},
        {quelm::bad_lexical_cast().what(), "bad lexical cast: source type value could not be interpreted as target"},
    };
    for (auto const& c : cases) EXPECT_EQ(c.what, c.want);
}

TEST(GraphExceptions, MembersAndRepeatedWhat) {
    quelm::bad_parallel_edge const edge("n1", "n2");
    EXPECT_EQ(edge.from, "n1");
    EXPECT_EQ(edge.to, "n2");
    // EXPECT_EQ on two C strings compares addresses, so a second what() has to return the same
    // buffer and not just equal text.
    EXPECT_EQ(edge.what(), edge.what());
    // The copy is taken after what() has already run on the original, and must still give the full
    // text.
    quelm::bad_parallel_edge const copy = edge;
    EXPECT_STREQ(copy.what(), "Failed to add parallel edge: (n1,n2)\n");
    quelm::parse_error const error("m");
    EXPECT_EQ(error.message, "m");
    EXPECT_EQ(error.what_text, "parse error: m");
    quelm::bad_lexical_cast const cast(typeid(int), typeid(std::string));
    EXPECT_EQ(cast.source_type(), typeid(int));
    EXPECT_EQ(cast.target_type(), typeid(std::string));
}

TEST(GraphExceptions, WrappedErrorsAreCaughtAsTheirBasesAndCloned) {
    try {
        quelm::throw_wrapped(quelm::bad_graphviz_syntax("syntax"));
    } catch (quelm::graph_exception const& e) {
        EXPECT_STREQ(e.what(), "syntax");
        auto const& located = dynamic_cast<quelm::exception const&>(e);
        // Without a source_location the line reads -1 and the file is null.
        EXPECT_EQ(located.throw_line(), -1);
        EXPECT_EQ(located.throw_file(), nullptr);
    }
    try {
        quelm::throw_wrapped(quelm::parse_error("p"), quelm::source_location("libs/graph/src/graphml", "run", 115));
    } catch (quelm::exception const& e) {
        EXPECT_EQ(e.throw_line(), 115);
        // The location above gives no column, which then reads 0.
        EXPECT_EQ(e.throw_column(), 0);
        EXPECT_STREQ(e.throw_function(), "run");
        EXPECT_STREQ(dynamic_cast<std::exception const&>(e).what(), "parse error: p");
    }
    try {
        quelm::throw_wrapped(quelm::bad_parallel_edge("s", "t"));
    } catch (quelm::exception const& e) {
        // The caller owns the clone. rethrow() leaves by an exception, so the delete has to stand
        // behind the inner handler.
        auto const* clone = dynamic_cast<quelm::exception_detail::clone_base const&>(e).clone();
        try {
            clone->rethrow();
        } catch (quelm::bad_parallel_edge const& rethrown) {
            EXPECT_STREQ(rethrown.what(), "Failed to add parallel edge: (s,t)\n");
        }
        delete clone;
    }
    // Wrapping keeps the standard base: a handler for std::bad_cast still matches.
    EXPECT_THROW(quelm::throw_wrapped(quelm::bad_lexical_cast()), std::bad_cast);
}

}  // namespace
