// xml_iarchive over untrusted bytes: see archive_load_fuzz.hpp.

#include <quelm/serialization/xml_iarchive.hpp>

#include "archive_load_fuzz.hpp"

// The four classes that are loaded through a pointer to their base.
QUELM_CLASS_EXPORT_IMPLEMENT(fz::derived_a)
QUELM_CLASS_EXPORT_IMPLEMENT(fz::derived_b)
QUELM_CLASS_EXPORT_IMPLEMENT(fz::smart_a)
QUELM_CLASS_EXPORT_IMPLEMENT(fz::smart_b)

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    // Bit 0 of the first byte decides: 0 or 2 loads raw_root, 1 or 3 loads smart_root.
    fz::load_archive<quelm::archive::xml_iarchive>(data, size);
    return 0;
}
