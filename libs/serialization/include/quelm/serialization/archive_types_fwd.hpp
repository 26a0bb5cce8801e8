#pragma once

// The archive types of libquelm_serialization whose serializer maps the
// library holds. Exported classes: a serializer map instantiated over a
// hidden class would be hidden too.

#include <quelm/serialization/config.hpp>

namespace quelm::archive {

class QUELM_SERIALIZATION_DECL xml_iarchive;
class QUELM_SERIALIZATION_DECL xml_oarchive;
class QUELM_SERIALIZATION_DECL text_iarchive;
class QUELM_SERIALIZATION_DECL text_oarchive;
class QUELM_SERIALIZATION_DECL binary_iarchive;
class QUELM_SERIALIZATION_DECL binary_oarchive;
class QUELM_SERIALIZATION_DECL polymorphic_iarchive;
class QUELM_SERIALIZATION_DECL polymorphic_oarchive;
class QUELM_SERIALIZATION_DECL polymorphic_xml_iarchive;
class QUELM_SERIALIZATION_DECL polymorphic_xml_oarchive;
class QUELM_SERIALIZATION_DECL polymorphic_text_iarchive;
class QUELM_SERIALIZATION_DECL polymorphic_text_oarchive;
class QUELM_SERIALIZATION_DECL polymorphic_binary_iarchive;
class QUELM_SERIALIZATION_DECL polymorphic_binary_oarchive;

}  // namespace quelm::archive
