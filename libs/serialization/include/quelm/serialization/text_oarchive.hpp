#pragma once

// text_oarchive: saves an object graph as portable text on a narrow stream.
//
//   std::ostringstream out;
//   {
//       quelm::archive::text_oarchive oa(out);
//       oa << shapes;
//   }   // the archive is complete (and the stream restored) here
//
// Numbers are decimal tokens (class ids signed 16-bit, ids and versions
// unsigned 32-bit, characters as their numeric values, booleans 0 and 1,
// floating point in shortest round-trip form). Strings are counted: their
// length, one space, then the raw characters. Wide strings are stored as
// UTF-16 code units, little-endian, two raw bytes each, after their unit
// count, so that the file is the same wherever wchar_t is 16 bits; a
// wchar_t above 0x10FFFF cannot be stored and raises dataflow_exception
// invalid_conversion.
//
// Flags: no_header leaves out the header; no_codecvt leaves the stream's
// locale alone.

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <type_traits>

#include <quelm/serialization/archive_serializer_map.hpp>
#include <quelm/serialization/archive_types_fwd.hpp>
#include <quelm/serialization/basic_text_oarchive.hpp>
#include <quelm/serialization/basic_text_oprimitive.hpp>
#include <quelm/serialization/export.hpp>
#include <quelm/serialization/string.hpp>
#include <quelm/serialization/traits.hpp>

namespace quelm::archive {

template <class Archive>
class QUELM_SERIALIZATION_DECL text_oarchive_impl : public basic_text_oprimitive<std::ostream>,
                                                    public basic_text_oarchive<Archive> {
public:
    using basic_text_oarchive<Archive>::save;
    void save(wchar_t const* ws);
    void save(std::wstring const& ws);

    // A newline, then the block as base64 (see basic_text_oprimitive); the
    // next token starts a new line.
    void save_binary(void const* address, std::size_t count);

protected:
    text_oarchive_impl(std::ostream& os, unsigned flags);
    ~text_oarchive_impl();

private:
    void save_wide(wchar_t const* ws, std::size_t n);
};

class QUELM_SERIALIZATION_DECL text_oarchive : public text_oarchive_impl<text_oarchive> {
public:
    explicit text_oarchive(std::ostream& os, unsigned flags = 0);
    ~text_oarchive() override;
};

extern template class basic_text_oarchive<text_oarchive>;
extern template class text_oarchive_impl<text_oarchive>;

}  // namespace quelm::archive

QUELM_SERIALIZATION_REGISTER_ARCHIVE(quelm::archive::text_oarchive)

namespace quelm::archive::detail {
extern template class archive_serializer_map<text_oarchive>;
}  // namespace quelm::archive::detail
