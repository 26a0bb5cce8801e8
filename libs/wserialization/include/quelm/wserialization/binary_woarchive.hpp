#pragma once

// binary_woarchive: the native binary archive of binary_oarchive, written to
// a wide stream buffer, which moves whole wchar_t units of 4 bytes. Readable
// only by binary_wiarchive on a machine of the same kind (the header
// records the sizes of int, long, float and double and the byte order).
//
//   std::wofstream out("shapes.bin", std::ios::binary);
//   quelm::archive::binary_woarchive oa(out);
//   oa << shapes;
//
// Every transfer of n bytes is ceil(n / 4) units: the bytes in order, the
// last unit of an n that is no multiple of 4 padded with zero bytes. Unless
// no_codecvt is given, the buffer's locale carries codecvt_null<wchar_t>
// while the archive lives, so a unit reaches a file as its 4 bytes in
// memory order and the layouts below are the file's bytes.
//
// Header (unless no_header), 56 bytes:
//   offset  size  content
//        0     8  the signature's length, 22
//        8    24  "serialization::archive", then 2 zero bytes
//       32     4  the library version (20) in the first 2 bytes, then 0 0
//       36    16  the sizes of int, long, float and double, each in the
//                 first byte of a unit of its own, then 0 0 0
//       52     4  the int 1 (the byte-order probe)
// Items: versions and object ids 4 bytes; class ids, tracking flags, bool
// and char values one unit each (the value in the first bytes); a narrow
// string or class name its 8-byte length n and ceil(n / 4) units; a wide
// string its 8-byte count n and n units; a block given to save_binary of n
// bytes ceil(n / 4) units. Such archives are not exchangeable with those of
// systems whose wchar_t is 16 bits.

#include <ostream>
#include <streambuf>
#include <string>

#include <quelm/serialization/archive_serializer_map.hpp>
#include <quelm/serialization/basic_binary_oarchive.hpp>
#include <quelm/serialization/basic_binary_oprimitive.hpp>
#include <quelm/serialization/binary_oarchive.hpp>
#include <quelm/serialization/export.hpp>
#include <quelm/serialization/string.hpp>
#include <quelm/wserialization/archive_types_fwd.hpp>

namespace quelm::archive {

class QUELM_WSERIALIZATION_DECL binary_woarchive
    : public binary_oarchive_impl<binary_woarchive, wchar_t, std::char_traits<wchar_t>> {
public:
    explicit binary_woarchive(std::wostream& os, unsigned flags = 0)
        : binary_oarchive_impl(os, flags) {
        init(flags);
    }
    explicit binary_woarchive(std::wstreambuf& sb, unsigned flags = 0)
        : binary_oarchive_impl(sb, flags) {
        init(flags);
    }
    ~binary_woarchive() override;
};

extern template class basic_binary_oprimitive<binary_woarchive, wchar_t, std::char_traits<wchar_t>>;
extern template class basic_binary_oarchive<binary_woarchive>;

}  // namespace quelm::archive

QUELM_SERIALIZATION_REGISTER_ARCHIVE(quelm::archive::binary_woarchive)

namespace quelm::archive::detail {
extern template class archive_serializer_map<binary_woarchive>;
}  // namespace quelm::archive::detail
