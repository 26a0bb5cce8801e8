#pragma once

// text_iarchive: loads an object graph saved by text_oarchive.
//
//   std::istringstream in(text);
//   quelm::archive::text_iarchive ia(in);
//   ia >> shapes;
//
// Reads what text_oarchive writes (see there). Every failure raises
// archive_exception: input_stream_error for a missing, malformed or
// out-of-range token or the end of the input; the header's and the
// engine's own codes otherwise. No stored length or count makes the archive
// reserve more memory than the input still holds (see
// detail/input_bounds.hpp). Character arrays are loaded with their
// capacity: data that does not fit with its terminator raises
// array_size_too_short and writes nothing.
//
// Flags: no_header reads no header (the library version stays 20);
// no_codecvt leaves the stream's locale alone.

#include <cstddef>
#include <cstdint>
#include <istream>
#include <limits>
#include <string>
#include <type_traits>

#include <quelm/serialization/archive_serializer_map.hpp>
#include <quelm/serialization/archive_types_fwd.hpp>
#include <quelm/serialization/basic_text_iarchive.hpp>
#include <quelm/serialization/basic_text_iprimitive.hpp>
#include <quelm/serialization/export.hpp>
#include <quelm/serialization/string.hpp>
#include <quelm/serialization/traits.hpp>

namespace quelm::archive {

template <class Archive>
class QUELM_SERIALIZATION_DECL text_iarchive_impl : public basic_text_iprimitive<std::istream>,
                                                    public basic_text_iarchive<Archive> {
public:
    using basic_text_iprimitive<std::istream>::load;
    using basic_text_iarchive<Archive>::load;
    void load(std::wstring& ws);
    // Loads a wide string into the array `ws` of `capacity` characters and
    // terminates it.
    void load(wchar_t* ws, std::size_t capacity);

protected:
    text_iarchive_impl(std::istream& is, unsigned flags);
    ~text_iarchive_impl();
};

class QUELM_SERIALIZATION_DECL text_iarchive : public text_iarchive_impl<text_iarchive> {
public:
    explicit text_iarchive(std::istream& is, unsigned flags = 0);
    ~text_iarchive() override;
};

extern template class basic_text_iarchive<text_iarchive>;
extern template class text_iarchive_impl<text_iarchive>;

}  // namespace quelm::archive

QUELM_SERIALIZATION_REGISTER_ARCHIVE(quelm::archive::text_iarchive)

namespace quelm::archive::detail {
extern template class archive_serializer_map<text_iarchive>;
}  // namespace quelm::archive::detail
