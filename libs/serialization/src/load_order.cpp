// The library's process-wide registries and serializer maps are created
// while the library loads, in one fixed order, and destroyed at exit in the
// reverse order (function-local statics). Each marks itself destroyed before
// freeing its entries, so serializers and type records destroyed later do
// not touch it.

#include <quelm/serialization/archive_serializer_map.ipp>
#include <quelm/serialization/archive_types_fwd.hpp>

#include "type_registries.hpp"
#include "void_caster_registry.hpp"

namespace quelm::archive::detail {

template class archive_serializer_map<xml_iarchive>;
template class archive_serializer_map<xml_oarchive>;
template class archive_serializer_map<text_iarchive>;
template class archive_serializer_map<text_oarchive>;
template class archive_serializer_map<binary_iarchive>;
template class archive_serializer_map<binary_oarchive>;
template class archive_serializer_map<polymorphic_iarchive>;
template class archive_serializer_map<polymorphic_oarchive>;
template class archive_serializer_map<polymorphic_xml_iarchive>;
template class archive_serializer_map<polymorphic_xml_oarchive>;
template class archive_serializer_map<polymorphic_text_iarchive>;
template class archive_serializer_map<polymorphic_text_oarchive>;
template class archive_serializer_map<polymorphic_binary_iarchive>;
template class archive_serializer_map<polymorphic_binary_oarchive>;

namespace {

template <class Archive>
void create_map() {
    serialization::singleton<serializer_map_of<Archive>>::get_const_instance();
}

struct create_at_load {
    create_at_load() {
        create_map<xml_oarchive>();
        create_map<xml_iarchive>();
        serialization::void_cast_detail::void_caster_registry_instance::get_const_instance();
        create_map<text_oarchive>();
        create_map<text_iarchive>();
        create_map<polymorphic_xml_oarchive>();
        create_map<polymorphic_xml_iarchive>();
        create_map<polymorphic_text_oarchive>();
        create_map<polymorphic_text_iarchive>();
        create_map<polymorphic_oarchive>();
        create_map<polymorphic_iarchive>();
        create_map<polymorphic_binary_oarchive>();
        create_map<polymorphic_binary_iarchive>();
        serialization::detail::typeid_registry_instance::get_const_instance();
        serialization::detail::key_registry_instance::get_const_instance();
        create_map<binary_oarchive>();
        create_map<binary_iarchive>();
    }
} const created_at_load;

}  // namespace
}  // namespace quelm::archive::detail
