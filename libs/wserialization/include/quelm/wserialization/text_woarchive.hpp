#pragma once

// text_woarchive: saves an object graph as text on a wide stream.
//
//   std::wofstream out("shapes.txt", std::ios::binary);
//   {
//       quelm::archive::text_woarchive oa(out);
//       oa << shapes;
//   }   // the archive is complete (and the stream restored) here
//
// The tokens, their order, the header ("22 serialization::archive 20") and
// the separators are those of text_oarchive, as wide characters. What
// differs:
//   - narrow strings (std::string, char arrays, class names) are their
//     length in chars, one separator and each char as the wide character of
//     the same value (0 to 255), so that every byte reads back unchanged;
//   - wide strings are their count of wchar_t, one separator and the
//     characters as they are (one wchar_t each, a full code point here);
//   - a binary block is a newline, the base64 block of text_oarchive and a
//     further newline, after which the next token needs no separator.
//
// Unless no_codecvt is given, the stream's locale carries
// codecvt_null<wchar_t> while the archive lives, so every character of the
// archive (digits, spaces and newlines included) reaches a file stream's
// bytes as its 4 bytes in little-endian order, without a byte-order mark:
// the file is UTF-32LE, four times the size of the narrow archive, and is
// not exchangeable with archives of systems whose wchar_t is 16 bits. With
// no_codecvt the stream's own conversion applies. no_header leaves out the
// header.

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <type_traits>

#include <quelm/serialization/archive_serializer_map.hpp>
#include <quelm/serialization/basic_text_oarchive.hpp>
#include <quelm/serialization/basic_text_oprimitive.hpp>
#include <quelm/serialization/export.hpp>
#include <quelm/serialization/string.hpp>
#include <quelm/serialization/traits.hpp>
#include <quelm/wserialization/archive_types_fwd.hpp>

namespace quelm::archive {

template <class Archive>
class QUELM_WSERIALIZATION_DECL text_woarchive_impl : public basic_text_oprimitive<std::wostream>,
                                                      public basic_text_oarchive<Archive> {
public:
    using basic_text_oarchive<Archive>::save;
    void save(wchar_t const* ws);
    void save(std::wstring const& ws);

    // A newline, the block as base64 (see basic_text_oprimitive) and a
    // newline; the next token follows without a separator.
    void save_binary(void const* address, std::size_t count);

protected:
    text_woarchive_impl(std::wostream& os, unsigned flags);
    ~text_woarchive_impl();

private:
    void save_wide(wchar_t const* ws, std::size_t n);
};

class QUELM_WSERIALIZATION_DECL text_woarchive : public text_woarchive_impl<text_woarchive> {
public:
    explicit text_woarchive(std::wostream& os, unsigned flags = 0);
    ~text_woarchive() override;
};

extern template class basic_text_oprimitive<std::wostream>;
extern template class basic_text_oarchive<text_woarchive>;
extern template class text_woarchive_impl<text_woarchive>;

}  // namespace quelm::archive

QUELM_SERIALIZATION_REGISTER_ARCHIVE(quelm::archive::text_woarchive)

namespace quelm::archive::detail {
extern template class archive_serializer_map<text_woarchive>;
}  // namespace quelm::archive::detail
