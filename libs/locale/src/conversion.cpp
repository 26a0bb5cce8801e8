/*
 * Defines the converter destructor and instantiates the template for char and wchar_t.
 */
#include <quelm/locale/conversion.hpp>

namespace quelm::locale {

template <class CharT>
converter<CharT>::~converter() = default;

template class converter<char>;
template class converter<wchar_t>;

}  // namespace quelm::locale
