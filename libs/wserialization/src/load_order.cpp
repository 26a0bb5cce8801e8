// The wide library's serializer maps are created while the library loads, in
// one fixed order, and destroyed at exit in the reverse order (function-local
// statics). Each marks itself destroyed before freeing its entries, so that
// serializers destroyed later leave it alone. The narrow library loads first
// (this one needs it), so its registries outlive these maps.

#include <quelm/serialization/archive_serializer_map.ipp>
#include <quelm/wserialization/archive_types_fwd.hpp>

namespace quelm::archive::detail {

template class archive_serializer_map<xml_wiarchive>;
template class archive_serializer_map<xml_woarchive>;
template class archive_serializer_map<text_wiarchive>;
template class archive_serializer_map<text_woarchive>;
template class archive_serializer_map<binary_wiarchive>;
template class archive_serializer_map<binary_woarchive>;
template class archive_serializer_map<polymorphic_xml_wiarchive>;
template class archive_serializer_map<polymorphic_xml_woarchive>;
template class archive_serializer_map<polymorphic_text_wiarchive>;
template class archive_serializer_map<polymorphic_text_woarchive>;

namespace {

template <class Archive>
void create_map() {
    serialization::singleton<serializer_map_of<Archive>>::get_const_instance();
}

struct create_at_load {
    create_at_load() {
        create_map<xml_woarchive>();
        create_map<xml_wiarchive>();
        create_map<text_woarchive>();
        create_map<text_wiarchive>();
        create_map<polymorphic_xml_woarchive>();
        create_map<polymorphic_xml_wiarchive>();
        create_map<polymorphic_text_woarchive>();
        create_map<polymorphic_text_wiarchive>();
        create_map<binary_woarchive>();
        create_map<binary_wiarchive>();
    }
} const created_at_load;

}  // namespace
}  // namespace quelm::archive::detail
