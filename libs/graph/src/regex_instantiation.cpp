// The regular-expression engine's one instantiation, for char.

#include <quelm/regex/regex.hpp>

template class quelm::re_detail::regex_parser<char, quelm::regex_traits<char>>;
template class quelm::re_detail::backtracking_matcher<char, quelm::regex_traits<char>>;
