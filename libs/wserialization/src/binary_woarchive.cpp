/*
 * Instantiates the wide-character binary output archive's primitive and archive bases from their
 * .ipp definitions and defines its destructor.
 */
#include <quelm/wserialization/binary_woarchive.hpp>

#include <quelm/serialization/detail/basic_binary_oarchive.ipp>

namespace quelm::archive {

template class basic_binary_oprimitive<binary_woarchive, wchar_t, std::char_traits<wchar_t>>;
template class basic_binary_oarchive<binary_woarchive>;

binary_woarchive::~binary_woarchive() = default;

}  // namespace quelm::archive
