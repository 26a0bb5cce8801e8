// Loads an object graph from crafted engine items: the only acceptable
// outcome besides success is archive_exception. The first byte picks one of
// two schemas: raw pointers only (everything created is freed with
// delete_created_pointers) or smart pointers only (the owners free it; what
// no owner adopted is freed from the archive's list of created objects).

#include "load_graph_schema.hpp"

QUELM_CLASS_EXPORT_IMPLEMENT(fz::derived_a)
QUELM_CLASS_EXPORT_IMPLEMENT(fz::derived_b)
QUELM_CLASS_EXPORT_IMPLEMENT(fz::smart_a)
QUELM_CLASS_EXPORT_IMPLEMENT(fz::smart_b)

using quelm::archive::archive_exception;
using quelm::archive::recording_iarchive;

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    if (size == 0) return 0;
    bool const smart = data[0] & 1;
    auto const items = quelm::archive::items_from_bytes(data + 1, size - 1);
    recording_iarchive ia(items);
    if (!smart) {
        fz::raw_root root;
        try {
            ia >> root;
        } catch (archive_exception const&) {
        }
        ia.delete_created_pointers();
    } else {
        fz::smart_root root;
        try {
            ia >> root;
        } catch (archive_exception const&) {
        }
        fz::free_unowned(ia);
    }
    return 0;
}
