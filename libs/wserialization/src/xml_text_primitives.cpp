/*
 * Instantiates the text output and input primitives for wide streams.
 */
#include <quelm/serialization/detail/basic_text_iprimitive.ipp>
#include <quelm/serialization/detail/basic_text_oprimitive.ipp>
namespace quelm::archive {
template class basic_text_oprimitive<std::wostream>;
template class basic_text_iprimitive<std::wistream>;
}
