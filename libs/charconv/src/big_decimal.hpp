#pragma once

// The slow path of the decimal fast parse: an exact comparison of the text's
// digits with a halfway point.

#include "decimal_format.hpp"

namespace quelm::charconv::detail {

// Given `below`, the correctly rounded value of the text's first 19
// significant digits, and knowing that the whole text rounds either to it or
// to the next value up, decides which by comparing the text's exact digits
// (up to the type's digit limit, then one sticky digit) with the halfway point
// between the two. A tie goes to the even one.
template <class T>
adjusted_value big_decimal_compare(decimal_scan const& scan, adjusted_value below) noexcept;

extern template adjusted_value big_decimal_compare<float>(decimal_scan const&,
                                                          adjusted_value) noexcept;
extern template adjusted_value big_decimal_compare<double>(decimal_scan const&,
                                                           adjusted_value) noexcept;

}  // namespace quelm::charconv::detail
