#pragma once

// The process-wide resources: new/delete, null and the default resource.

#include <quelm/container/config.hpp>
#include <quelm/container/pmr/memory_resource.hpp>

namespace quelm::container::pmr {

// Over the global operator new and operator delete (the aligned forms above 16
// bytes of alignment); failure throws std::bad_alloc. Equal only to itself.
QUELM_CONTAINER_DECL memory_resource* new_delete_resource() noexcept;

// Every allocation throws std::bad_alloc; deallocation does nothing.
QUELM_CONTAINER_DECL memory_resource* null_memory_resource() noexcept;

// The default resource (the new/delete resource until replaced); read and
// replaced atomically. set_default_resource(nullptr) installs the new/delete
// resource; both return pointers the holder does not own.
QUELM_CONTAINER_DECL memory_resource* get_default_resource() noexcept;
QUELM_CONTAINER_DECL memory_resource* set_default_resource(memory_resource* r) noexcept;

}  // namespace quelm::container::pmr
