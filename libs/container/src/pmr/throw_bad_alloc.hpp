#pragma once

namespace quelm::container {

// Throws quelm::container::bad_alloc.
[[noreturn]] void throw_container_bad_alloc();

}  // namespace quelm::container
