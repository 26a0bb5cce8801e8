#pragma once

// text_wiarchive: loads an object graph saved by text_woarchive.
//
//   std::wifstream in("shapes.txt", std::ios::binary);
//   quelm::archive::text_wiarchive ia(in);
//   ia >> shapes;
//
// Reads what text_woarchive writes (see there), with the failures of
// text_iarchive: archive_exception input_stream_error for a missing,
// malformed or out-of-range token or the end of the input, the header's and
// the engine's own codes otherwise; no stored length or count makes the
// archive reserve more memory than the input still holds. Only ASCII
// characters count as digits, signs and separators. A narrow string's
// characters are read back by value: a wide character above 255, which no
// char holds, reads as NUL. A base64 character outside ASCII (a full-width
// letter, say) raises dataflow_exception invalid_base64_character.
// Character arrays are loaded with their capacity: data that does not fit
// with its terminator raises array_size_too_short and writes nothing.
//
// Flags: no_header reads no header (the library version stays 20);
// no_codecvt leaves the stream's locale alone, so that the stream's own
// conversion gives the characters.

#include <cstddef>
#include <cstdint>
#include <istream>
#include <string>
#include <type_traits>

#include <quelm/serialization/archive_serializer_map.hpp>
#include <quelm/serialization/basic_text_iarchive.hpp>
#include <quelm/serialization/basic_text_iprimitive.hpp>
#include <quelm/serialization/export.hpp>
#include <quelm/serialization/string.hpp>
#include <quelm/serialization/traits.hpp>
#include <quelm/wserialization/archive_types_fwd.hpp>

namespace quelm::archive {

template <class Archive>
class QUELM_WSERIALIZATION_DECL text_wiarchive_impl : public basic_text_iprimitive<std::wistream>,
                                                      public basic_text_iarchive<Archive> {
public:
    using basic_text_iprimitive<std::wistream>::load;
    using basic_text_iarchive<Archive>::load;
    void load(std::wstring& ws);
    // Loads a wide string into the array `ws` of `capacity` characters and
    // terminates it; one that does not fit raises array_size_too_short
    // before its characters are read.
    void load(wchar_t* ws, std::size_t capacity);

protected:
    text_wiarchive_impl(std::wistream& is, unsigned flags);
    ~text_wiarchive_impl();
};

class QUELM_WSERIALIZATION_DECL text_wiarchive : public text_wiarchive_impl<text_wiarchive> {
public:
    explicit text_wiarchive(std::wistream& is, unsigned flags = 0);
    ~text_wiarchive() override;
};

extern template class basic_text_iprimitive<std::wistream>;
extern template class basic_text_iarchive<text_wiarchive>;
extern template class text_wiarchive_impl<text_wiarchive>;

}  // namespace quelm::archive

QUELM_SERIALIZATION_REGISTER_ARCHIVE(quelm::archive::text_wiarchive)

namespace quelm::archive::detail {
extern template class archive_serializer_map<text_wiarchive>;
}  // namespace quelm::archive::detail
