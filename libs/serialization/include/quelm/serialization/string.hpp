#pragma once

// std::string and std::wstring are primitives: every format stores them
// itself (save / load overloads of the archive).

#include <string>

#include <quelm/serialization/traits.hpp>
