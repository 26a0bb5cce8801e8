// The library's own copy of the UTF-8 facet, compiled here so that its
// virtual table and type information are exported for applications.

#include <quelm/filesystem/utf8_codecvt_facet.hpp>

namespace quelm::filesystem::detail {

namespace {
// Instantiates the facet's virtual functions in this library.
[[maybe_unused]] utf8_codecvt_facet const exported_instance(1);
}  // namespace

}  // namespace quelm::filesystem::detail
