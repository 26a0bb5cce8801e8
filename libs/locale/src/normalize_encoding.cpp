/*
 * Reduces an encoding name to its ASCII letters and digits, in lower case, so that "ISO-8859-1"
 * and "iso8859_1" both come out as "iso88591".
 */
#include <quelm/locale/util/encoding.hpp>

namespace quelm::locale::util {

std::string normalize_encoding(quelm::core::basic_string_view<char> enc) {
    std::string result;
    result.reserve(enc.size());
    for (std::size_t i = 0; i < enc.size(); ++i) {
        char const c = enc.data()[i];
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
            result += c;
        else if (c >= 'A' && c <= 'Z')
            result += static_cast<char>(c - 'A' + 'a');
    }
    return result;
}

}  // namespace quelm::locale::util
