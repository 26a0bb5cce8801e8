/*
 * Defines the collator destructor and instantiates the template for char and wchar_t.
 */
#include <quelm/locale/collator.hpp>

namespace quelm::locale {

template <class CharT>
collator<CharT>::~collator() {}

template class collator<char>;
template class collator<wchar_t>;

}  // namespace quelm::locale
