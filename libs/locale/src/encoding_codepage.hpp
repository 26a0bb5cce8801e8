#pragma once

// The Windows code page of an encoding name (internal to the library).

#include <atomic>
#include <cstddef>
#include <string_view>

namespace quelm::locale::util {

// The code page of the first table entry named like `encoding` (compared
// normalised) that the system has installed; -1 when the name is unknown or
// none of its code pages is installed. An installed page is remembered for
// the rest of the process.
int encoding_to_windows_codepage(std::string_view encoding);

namespace detail {

struct encoding_codepage_entry {
    char const* name;  // normalised
    int code_page;
    std::atomic<bool> confirmed;  // false -> true once, never back
};

// The table, sorted by name in byte order; a name may repeat, the preferred
// code page first. Exposed for the tests of its order.
encoding_codepage_entry const* encoding_codepage_table(std::size_t& size) noexcept;

}  // namespace detail

}  // namespace quelm::locale::util
