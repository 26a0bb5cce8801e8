/*
 * Instantiates the binary input archive's base templates from the .ipp here, so that other
 * translation units can link to them.
 */
#include <quelm/serialization/binary_iarchive.hpp>

#include <quelm/serialization/detail/basic_binary_iarchive.ipp>

namespace quelm::archive {

template class basic_binary_iprimitive<binary_iarchive, char, std::char_traits<char>>;
template class basic_binary_iarchive<binary_iarchive>;

binary_iarchive::~binary_iarchive() = default;

}  // namespace quelm::archive
