// xml_wiarchive over untrusted input, loading the load_graph schema. The
// first byte picks the schema (bit 0: raw or smart pointers) and how the
// rest becomes wide characters (bit 1): decoded as UTF-8 by the archive's
// facet, up to the first byte that is not UTF-8 (where a file stream would
// end), or taken as 32-bit little-endian units of any value. Any outcome
// but a value, archive_exception or dataflow_exception (a crash, a leak,
// another exception) is a finding.

#include <cstddef>
#include <cstdint>
#include <cwchar>
#include <sstream>
#include <string>

#include <quelm/serialization/utf8_codecvt_facet.hpp>
#include <quelm/wserialization/xml_wiarchive.hpp>

#include "load_graph_schema.hpp"
#include "wide_input.hpp"

QUELM_CLASS_EXPORT_IMPLEMENT(fz::derived_a)
QUELM_CLASS_EXPORT_IMPLEMENT(fz::derived_b)
QUELM_CLASS_EXPORT_IMPLEMENT(fz::smart_a)
QUELM_CLASS_EXPORT_IMPLEMENT(fz::smart_b)

namespace {

template <class Root>
void load(std::wstring const& text, Root& root, bool smart) {
    std::wistringstream in(text);
    try {
        quelm::archive::xml_wiarchive ia(in);
        try {
            ia >> quelm::serialization::make_nvp("root", root);
        } catch (quelm::archive::archive_exception const&) {
        } catch (quelm::archive::iterators::dataflow_exception const&) {
        }
        if (smart)
            fz::free_unowned(ia);
        else
            ia.delete_created_pointers();
    } catch (quelm::archive::archive_exception const&) {
        // The header was refused.
    } catch (quelm::archive::iterators::dataflow_exception const&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    if (size == 0) return 0;
    std::wstring const text = (data[0] & 2) ? fz::as_units(data + 1, size - 1)
                                            : fz::as_utf8(data + 1, size - 1);
    if (data[0] & 1) {
        fz::smart_root root;
        load(text, root, true);
    } else {
        fz::raw_root root;
        load(text, root, false);
    }
    return 0;
}
