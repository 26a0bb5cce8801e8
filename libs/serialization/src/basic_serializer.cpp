/*
 * Supplies the archive signature string and the version number, the latter returned by
 * basic_oarchive::get_library_version, and defines the destructors of the four basic serializer
 * classes.
 */
#include <cstring>

#include <quelm/serialization/basic_archive.hpp>
#include <quelm/serialization/basic_serializer.hpp>

namespace quelm::archive {

char const* QUELM_ARCHIVE_SIGNATURE() { return "serialization::archive"; }

library_version_type QUELM_ARCHIVE_VERSION() { return library_version_type(20); }

namespace detail {

basic_iserializer::~basic_iserializer() = default;
basic_oserializer::~basic_oserializer() = default;
basic_pointer_iserializer::~basic_pointer_iserializer() = default;
basic_pointer_oserializer::~basic_pointer_oserializer() = default;

}  // namespace detail
}  // namespace quelm::archive
