/*
 * Gives the graph readers' exceptions their constructors, destructors and messages. A what() here
 * returns either a string literal or the characters of a string member that the constructor
 * filled, so nothing is built at the time of the call, and a pointer into such a member lasts only
 * as long as the exception object.
 */
#include <quelm/graph/exception.hpp>

namespace quelm {

graph_exception::~graph_exception() = default;

// Composed here rather than on the first what(): what() must not allocate
// (it is noexcept) and may run in several threads on one rethrown object.
bad_parallel_edge::bad_parallel_edge(std::string const& from_name, std::string const& to_name)
    : from(from_name),
      to(to_name),
      what_text_("Failed to add parallel edge: (" + from_name + "," + to_name + ")\n") {}
bad_parallel_edge::~bad_parallel_edge() = default;
char const* bad_parallel_edge::what() const noexcept { return what_text_.c_str(); }

bad_graphviz_syntax::bad_graphviz_syntax(std::string const& text) : message(text) {}
bad_graphviz_syntax::~bad_graphviz_syntax() = default;
char const* bad_graphviz_syntax::what() const noexcept { return message.c_str(); }

directed_graph_error::~directed_graph_error() = default;
char const* directed_graph_error::what() const noexcept {
    return "read_graphviz: Tried to read a directed graph into an undirected graph.";
}

undirected_graph_error::~undirected_graph_error() = default;
char const* undirected_graph_error::what() const noexcept {
    return "read_graphviz: Tried to read an undirected graph into a directed graph.";
}

// message keeps the bare text and what_text the prefixed one: "Attribute for is not valid: x"
// comes out of what() as "parse error: Attribute for is not valid: x".
parse_error::parse_error(std::string const& text) : what_text("parse error: " + text), message(text) {}
parse_error::~parse_error() = default;
char const* parse_error::what() const noexcept { return what_text.c_str(); }

// typeid(void) fills both pointers when the types are not known, so they start out non-null.
// type_info objects last until the program ends, so storing addresses is enough.
bad_lexical_cast::bad_lexical_cast() noexcept : source_type_(&typeid(void)), target_type_(&typeid(void)) {}
bad_lexical_cast::bad_lexical_cast(std::type_info const& source, std::type_info const& target) noexcept
    : source_type_(&source), target_type_(&target) {}
bad_lexical_cast::~bad_lexical_cast() = default;
char const* bad_lexical_cast::what() const noexcept {
    return "bad lexical cast: source type value could not be interpreted as target";
}

}  // namespace quelm
