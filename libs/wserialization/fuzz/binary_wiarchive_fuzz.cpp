// binary_wiarchive over untrusted bytes (the units' memory): see the
// serialization library's archive_load_fuzz.hpp.

#include <quelm/wserialization/binary_wiarchive.hpp>

#include "archive_load_fuzz.hpp"

QUELM_CLASS_EXPORT_IMPLEMENT(fz::derived_a)
QUELM_CLASS_EXPORT_IMPLEMENT(fz::derived_b)
QUELM_CLASS_EXPORT_IMPLEMENT(fz::smart_a)
QUELM_CLASS_EXPORT_IMPLEMENT(fz::smart_b)

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    fz::load_wide_archive<quelm::archive::binary_wiarchive>(data, size);
    return 0;
}
