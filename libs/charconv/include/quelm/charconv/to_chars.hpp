#pragma once

// Printing: to_chars, shortest and with a precision, for the four floating types.

#include <quelm/charconv/chars_format.hpp>
#include <quelm/charconv/config.hpp>
