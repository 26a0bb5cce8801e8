#pragma once

// The wide-character archive types of libquelm_wserialization. Each has a
// serializer map of its own in this library, independent of the narrow
// library's maps: a class exported for text_woarchive is found only there.

#include <quelm/wserialization/config.hpp>

namespace quelm::archive {

class QUELM_WSERIALIZATION_DECL xml_wiarchive;
class QUELM_WSERIALIZATION_DECL xml_woarchive;
class QUELM_WSERIALIZATION_DECL text_wiarchive;
class QUELM_WSERIALIZATION_DECL text_woarchive;
class QUELM_WSERIALIZATION_DECL binary_wiarchive;
class QUELM_WSERIALIZATION_DECL binary_woarchive;
class QUELM_WSERIALIZATION_DECL polymorphic_xml_wiarchive;
class QUELM_WSERIALIZATION_DECL polymorphic_xml_woarchive;
class QUELM_WSERIALIZATION_DECL polymorphic_text_wiarchive;
class QUELM_WSERIALIZATION_DECL polymorphic_text_woarchive;

}  // namespace quelm::archive
