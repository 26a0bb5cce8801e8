/*
 * Instantiates the binary output archive's base templates from the .ipp here, so that other
 * translation units can link to them.
 */
#include <quelm/serialization/binary_oarchive.hpp>

#include <quelm/serialization/detail/basic_binary_oarchive.ipp>

namespace quelm::archive {

template class basic_binary_oprimitive<binary_oarchive, char, std::char_traits<char>>;
template class basic_binary_oarchive<binary_oarchive>;

binary_oarchive::~binary_oarchive() = default;

}  // namespace quelm::archive
