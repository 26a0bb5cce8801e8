#pragma once

// Copies loaded text into a caller's character array of `capacity`
// characters and terminates it; text that does not fit with its terminator
// raises array_size_too_short and writes nothing.

#include <cstddef>
#include <string>

#include <quelm/serialization/archive_exception.hpp>

namespace quelm::archive::detail {

template <class C>
void copy_terminated(std::basic_string<C> const& text, C* out, std::size_t capacity) {
    if (capacity == 0 || text.size() > capacity - 1)
        throw archive_exception(archive_exception::array_size_too_short);
    std::char_traits<C>::copy(out, text.data(), text.size());
    out[text.size()] = C();
}

}  // namespace quelm::archive::detail
