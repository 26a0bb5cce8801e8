#pragma once

// Locale-independent conversion between text and float, double, long double
// (x87 80-bit) and __float128. Never throws; every outcome is a result record.

#include <quelm/charconv/from_chars.hpp>
#include <quelm/charconv/to_chars.hpp>
