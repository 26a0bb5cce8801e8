/*
 * Defines the destructor of boundary_indexing and instantiates the template for char and wchar_t.
 */
#include <quelm/locale/boundary_indexing.hpp>

namespace quelm::locale::boundary {

template <class CharT>
boundary_indexing<CharT>::~boundary_indexing() {}

template class boundary_indexing<char>;
template class boundary_indexing<wchar_t>;

}  // namespace quelm::locale::boundary
