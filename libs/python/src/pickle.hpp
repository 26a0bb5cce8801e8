#pragma once

#include <quelm/python/object.hpp>

namespace quelm::python::objects {

// The `__reduce__` every wrapped class gets (made on first use).
object const& reduce_function_object();

}  // namespace quelm::python::objects
