#pragma once

// binary_iarchive: loads an object graph saved by binary_oarchive on a
// machine of the same kind.
//
//   std::ifstream in("shapes.bin", std::ios::binary);
//   quelm::archive::binary_iarchive ia(in);
//   ia >> shapes;
//
// It reads archives of every earlier library version (item widths follow
// the version in the header; see basic_binary_iarchive). Every failure
// raises archive_exception: input_stream_error for input that ends early,
// incompatible_native_format for an archive of another kind of machine, the
// header's and the engine's own codes otherwise. No stored length or count
// makes the archive reserve more memory than the input still holds.
// Character arrays are loaded with their capacity (array_size_too_short
// when the data does not fit). Flags: no_header reads no header (the
// library version stays 20); no_codecvt leaves the buffer's locale alone.

#include <istream>
#include <streambuf>
#include <string>

#include <quelm/serialization/archive_serializer_map.hpp>
#include <quelm/serialization/archive_types_fwd.hpp>
#include <quelm/serialization/basic_binary_iarchive.hpp>
#include <quelm/serialization/basic_binary_iprimitive.hpp>
#include <quelm/serialization/export.hpp>
#include <quelm/serialization/string.hpp>

namespace quelm::archive {

template <class Archive, class Elem, class Tr>
class binary_iarchive_impl : public basic_binary_iprimitive<Archive, Elem, Tr>,
                             public basic_binary_iarchive<Archive> {
public:
    using basic_binary_iprimitive<Archive, Elem, Tr>::load;
    using basic_binary_iarchive<Archive>::load;

protected:
    binary_iarchive_impl(std::basic_istream<Elem, Tr>& is, unsigned flags)
        : basic_binary_iprimitive<Archive, Elem, Tr>(*is.rdbuf(), (flags & no_codecvt) != 0),
          basic_binary_iarchive<Archive>(flags) {}
    binary_iarchive_impl(std::basic_streambuf<Elem, Tr>& sb, unsigned flags)
        : basic_binary_iprimitive<Archive, Elem, Tr>(sb, (flags & no_codecvt) != 0),
          basic_binary_iarchive<Archive>(flags) {}

    void init(unsigned flags) {
        if (flags & no_header) return;
        basic_binary_iarchive<Archive>::init();
        basic_binary_iprimitive<Archive, Elem, Tr>::init();
    }
};

class QUELM_SERIALIZATION_DECL binary_iarchive
    : public binary_iarchive_impl<binary_iarchive, char, std::char_traits<char>> {
public:
    explicit binary_iarchive(std::istream& is, unsigned flags = 0)
        : binary_iarchive_impl(is, flags) {
        init(flags);
    }
    explicit binary_iarchive(std::streambuf& sb, unsigned flags = 0)
        : binary_iarchive_impl(sb, flags) {
        init(flags);
    }
    ~binary_iarchive() override;
};

extern template class basic_binary_iprimitive<binary_iarchive, char, std::char_traits<char>>;
extern template class basic_binary_iarchive<binary_iarchive>;

}  // namespace quelm::archive

QUELM_SERIALIZATION_REGISTER_ARCHIVE(quelm::archive::binary_iarchive)

namespace quelm::archive::detail {
extern template class archive_serializer_map<binary_iarchive>;
}  // namespace quelm::archive::detail
