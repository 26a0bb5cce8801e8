#pragma once

// binary_wiarchive: loads an object graph saved by binary_woarchive (see
// there for the layout) from a wide stream buffer on a machine of the same
// kind.
//
//   std::wifstream in("shapes.bin", std::ios::binary);
//   quelm::archive::binary_wiarchive ia(in);
//   ia >> shapes;
//
// The rules of binary_iarchive hold, with every transfer made in whole
// units: loading n bytes reads ceil(n / 4) units and drops the padding of
// the last one; an input that ends inside a unit, or a buffer that delivers
// fewer units than asked, raises archive_exception input_stream_error. The
// library version is the first 2 bytes of one unit (the end of the input
// reads as 65535, refused as unsupported_version); item widths follow it as
// in binary_iarchive, each a whole number of units. No stored length or
// count makes the archive reserve more memory than the input still holds;
// character arrays are loaded with their capacity (array_size_too_short
// when the data does not fit). Flags: no_header reads no header (the
// library version stays 20); no_codecvt leaves the buffer's locale alone,
// so that the bytes of a file depend on the buffer's own conversion.

#include <istream>
#include <streambuf>
#include <string>

#include <quelm/serialization/archive_serializer_map.hpp>
#include <quelm/serialization/basic_binary_iarchive.hpp>
#include <quelm/serialization/basic_binary_iprimitive.hpp>
#include <quelm/serialization/binary_iarchive.hpp>
#include <quelm/serialization/export.hpp>
#include <quelm/serialization/string.hpp>
#include <quelm/wserialization/archive_types_fwd.hpp>

namespace quelm::archive {

class QUELM_WSERIALIZATION_DECL binary_wiarchive
    : public binary_iarchive_impl<binary_wiarchive, wchar_t, std::char_traits<wchar_t>> {
public:
    explicit binary_wiarchive(std::wistream& is, unsigned flags = 0)
        : binary_iarchive_impl(is, flags) {
        init(flags);
    }
    explicit binary_wiarchive(std::wstreambuf& sb, unsigned flags = 0)
        : binary_iarchive_impl(sb, flags) {
        init(flags);
    }
    ~binary_wiarchive() override;
};

extern template class basic_binary_iprimitive<binary_wiarchive, wchar_t, std::char_traits<wchar_t>>;
extern template class basic_binary_iarchive<binary_wiarchive>;

}  // namespace quelm::archive

QUELM_SERIALIZATION_REGISTER_ARCHIVE(quelm::archive::binary_wiarchive)

namespace quelm::archive::detail {
extern template class archive_serializer_map<binary_wiarchive>;
}  // namespace quelm::archive::detail
