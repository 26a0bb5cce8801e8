#pragma once

// The errors of the graph readers. The library throws every one of them
// wrapped (quelm::wrapexcept), so each is caught as its own class, as any
// base (quelm::graph_exception, std::exception) or as quelm::exception.
// what() is noexcept and points into the object (or to a fixed text).

#include <exception>
#include <string>
#include <typeinfo>

#include <quelm/graph/config.hpp>

namespace quelm {

class QUELM_GRAPH_DECL graph_exception : public std::exception {
public:
    ~graph_exception() override;
    char const* what() const noexcept override = 0;
};

// The caller's graph refused an edge: "Failed to add parallel edge: (from,to)\n".
// The text is made from the names given at construction.
class QUELM_GRAPH_DECL bad_parallel_edge : public graph_exception {
public:
    bad_parallel_edge(std::string const& from, std::string const& to);
    ~bad_parallel_edge() override;
    char const* what() const noexcept override;

    std::string from;
    std::string to;

private:
    std::string what_text_;
};

// A DOT text that does not parse; `message` is the whole text.
class QUELM_GRAPH_DECL bad_graphviz_syntax : public graph_exception {
public:
    explicit bad_graphviz_syntax(std::string const& message);
    ~bad_graphviz_syntax() override;
    char const* what() const noexcept override;

    std::string message;
};

// A directed graph text read into an undirected graph.
class QUELM_GRAPH_DECL directed_graph_error : public graph_exception {
public:
    ~directed_graph_error() override;
    char const* what() const noexcept override;
};

// An undirected graph text read into a directed graph.
class QUELM_GRAPH_DECL undirected_graph_error : public graph_exception {
public:
    ~undirected_graph_error() override;
    char const* what() const noexcept override;
};

// The GraphML reader's error: "parse error: " + message.
class QUELM_GRAPH_DECL parse_error : public graph_exception {
public:
    explicit parse_error(std::string const& message);
    ~parse_error() override;
    char const* what() const noexcept override;

    std::string what_text;
    std::string message;
};

// A value that could not be converted to text; records both types.
class QUELM_GRAPH_DECL bad_lexical_cast : public std::bad_cast {
public:
    bad_lexical_cast() noexcept;
    bad_lexical_cast(std::type_info const& source_type, std::type_info const& target_type) noexcept;
    ~bad_lexical_cast() override;
    char const* what() const noexcept override;

    std::type_info const& source_type() const noexcept { return *source_type_; }
    std::type_info const& target_type() const noexcept { return *target_type_; }

private:
    std::type_info const* source_type_;
    std::type_info const* target_type_;
};

}  // namespace quelm
