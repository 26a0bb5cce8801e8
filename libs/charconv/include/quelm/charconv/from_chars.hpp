#pragma once

// Parsing: from_chars and from_chars_erange for the four floating types.

#include <quelm/charconv/chars_format.hpp>
#include <quelm/charconv/config.hpp>
#include <quelm/charconv/string_view.hpp>
