/*
 * Instantiates the wide-character binary input archive's primitive and archive bases from their
 * .ipp definitions and defines its destructor.
 */
#include <quelm/wserialization/binary_wiarchive.hpp>

#include <quelm/serialization/detail/basic_binary_iarchive.ipp>

namespace quelm::archive {

template class basic_binary_iprimitive<binary_wiarchive, wchar_t, std::char_traits<wchar_t>>;
template class basic_binary_iarchive<binary_wiarchive>;

binary_wiarchive::~binary_wiarchive() = default;

}  // namespace quelm::archive
