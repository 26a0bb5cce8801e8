#pragma once

// The whole number an ICU Formattable holds, when it is one in 0 .. 2^64 - 1.

#include <cstdint>

#include <unicode/fmtable.h>

namespace quelm::locale::util {

// False when `number` is not numeric, ICU cannot give its decimal text, or
// that text is no whole number in range (see try_parse_e_notation).
bool try_formattable_to_uint64(icu::Formattable const& number, std::uint64_t& value) noexcept;

}  // namespace quelm::locale::util
