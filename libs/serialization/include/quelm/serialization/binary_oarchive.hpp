#pragma once

// binary_oarchive: saves an object graph in this machine's native
// representation, fast and compact but readable only where int, long,
// float and double have the same sizes and byte order (the header records
// them). Archives of another kind of machine are refused by their header.
//
//   std::ofstream out("shapes.bin", std::ios::binary);
//   quelm::archive::binary_oarchive oa(out);
//   oa << shapes;
//
// The archive writes to the stream's buffer (or the buffer given) and
// never looks at the stream again. Flags: no_header leaves out the 40-byte
// header; no_codecvt leaves the buffer's locale alone.

#include <ostream>
#include <streambuf>
#include <string>

#include <quelm/serialization/archive_serializer_map.hpp>
#include <quelm/serialization/archive_types_fwd.hpp>
#include <quelm/serialization/basic_binary_oarchive.hpp>
#include <quelm/serialization/basic_binary_oprimitive.hpp>
#include <quelm/serialization/export.hpp>
#include <quelm/serialization/string.hpp>

namespace quelm::archive {

template <class Archive, class Elem, class Tr>
class binary_oarchive_impl : public basic_binary_oprimitive<Archive, Elem, Tr>,
                             public basic_binary_oarchive<Archive> {
public:
    using basic_binary_oprimitive<Archive, Elem, Tr>::save;
    using basic_binary_oarchive<Archive>::save;

protected:
    binary_oarchive_impl(std::basic_ostream<Elem, Tr>& os, unsigned flags)
        : basic_binary_oprimitive<Archive, Elem, Tr>(*os.rdbuf(), (flags & no_codecvt) != 0),
          basic_binary_oarchive<Archive>(flags) {}
    binary_oarchive_impl(std::basic_streambuf<Elem, Tr>& sb, unsigned flags)
        : basic_binary_oprimitive<Archive, Elem, Tr>(sb, (flags & no_codecvt) != 0),
          basic_binary_oarchive<Archive>(flags) {}

    void init(unsigned flags) {
        if (flags & no_header) return;
        basic_binary_oarchive<Archive>::init();
        basic_binary_oprimitive<Archive, Elem, Tr>::init();
    }
};

class QUELM_SERIALIZATION_DECL binary_oarchive
    : public binary_oarchive_impl<binary_oarchive, char, std::char_traits<char>> {
public:
    explicit binary_oarchive(std::ostream& os, unsigned flags = 0)
        : binary_oarchive_impl(os, flags) {
        init(flags);
    }
    explicit binary_oarchive(std::streambuf& sb, unsigned flags = 0)
        : binary_oarchive_impl(sb, flags) {
        init(flags);
    }
    ~binary_oarchive() override;
};

extern template class basic_binary_oprimitive<binary_oarchive, char, std::char_traits<char>>;
extern template class basic_binary_oarchive<binary_oarchive>;

}  // namespace quelm::archive

QUELM_SERIALIZATION_REGISTER_ARCHIVE(quelm::archive::binary_oarchive)

namespace quelm::archive::detail {
extern template class archive_serializer_map<binary_oarchive>;
}  // namespace quelm::archive::detail
