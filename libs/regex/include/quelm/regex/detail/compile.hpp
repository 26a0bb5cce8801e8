#pragma once

// Compiling a pattern into a shared, read-only expression. The traits come
// from the global locale (through the process-wide cache) unless the caller
// hands in the traits of an expression being recompiled, which it keeps.

#include <memory>

#include <quelm/regex/detail/parser.hpp>

namespace quelm::re_detail {

template <class charT, class traits = regex_traits<charT>>
std::shared_ptr<basic_regex_implementation<charT, traits> const> compile_expression(
    charT const* first, charT const* last, regex_syntax_flags flags,
    std::shared_ptr<regex_traits_wrapper<traits>> shared_traits = nullptr) {
    auto expression = std::make_shared<basic_regex_implementation<charT, traits>>();
    expression->traits_ptr =
        shared_traits ? std::move(shared_traits) : std::make_shared<regex_traits_wrapper<traits>>();
    expression->flags = flags;
    regex_parser<charT, traits> parser(expression.get());
    parser.parse(first, last, flags);
    return expression;
}

}  // namespace quelm::re_detail
