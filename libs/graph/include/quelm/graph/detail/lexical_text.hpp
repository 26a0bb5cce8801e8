#pragma once

// Text conversions of the DOT reader: numbers under the global locale's digit
// grouping, and any streamable value (a token) to text for error messages.

#include <cstdint>
#include <ios>
#include <locale>
#include <ostream>
#include <sstream>
#include <string>
#include <typeinfo>

#include <quelm/exception/wrapexcept.hpp>
#include <quelm/graph/exception.hpp>

namespace quelm::detail {

// A string buffer that can also read a character range owned by the caller.
template <class Char, class Base = std::basic_stringbuf<Char>>
class basic_pointerbuf : public Base {
public:
    // Reads [first, last) in place; the range must outlive the reads.
    void set_range(Char const* first, Char const* last) {
        Char* begin = const_cast<Char*>(first);
        this->setg(begin, begin, const_cast<Char*>(last));
    }
};

namespace lcast {

// The buffer behind the stream that to_text writes into.
template <class Char>
class basic_unlockedbuf : public basic_pointerbuf<Char> {};

// Writes `value` in decimal backwards, ending just before `end`, and
// returns its first character. Under a global locale other than the classic
// one, digits are grouped by its numpunct<char> (a missing facet throws
// std::bad_cast). The buffer must hold 10 digits and 9 separators.
inline char* unsigned_to_text(std::uint32_t value, char* end, char zero) {
    auto plain = [&] {
        do {
            *--end = static_cast<char>(zero + value % 10);
            value /= 10;
        } while (value);
        return end;
    };
    std::locale const global;
    if (global == std::locale::classic()) return plain();
    auto const& punct = std::use_facet<std::numpunct<char>>(global);
    std::string const grouping = punct.grouping();
    if (grouping.empty() || grouping[0] <= 0) return plain();
    char const separator = punct.thousands_sep();
    std::size_t group = 0;
    char group_size = grouping[0];
    char left = group_size;
    for (;;) {
        if (left == 0) {
            ++group;
            if (group < grouping.size()) {
                char const size = grouping[group];
                group_size = size <= 0 ? static_cast<char>(127) : size;
            }
            *--end = separator;
            left = group_size;
        }
        --left;
        *--end = static_cast<char>(zero + value % 10);
        if (value < 10) return end;
        value /= 10;
    }
}

// The text that `value`'s stream output writes. A failed write (the stream
// ends bad or failed, or throws std::ios_base::failure) throws
// bad_lexical_cast from T to std::string, wrapped.
template <class T>
std::string to_text(T const& value) {
    basic_unlockedbuf<char> buffer;
    std::ostream out(&buffer);
    bool failed = false;
    try {
        out << value;
        failed = out.fail();
    } catch (std::ios_base::failure const&) {
        failed = true;
    }
    if (failed) throw_wrapped(bad_lexical_cast(typeid(T), typeid(std::string)));
    return buffer.str();
}

}  // namespace lcast
}  // namespace quelm::detail
