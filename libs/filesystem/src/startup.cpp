// The library's start-up and shut-down, in one place so that their order does
// not depend on the order in which translation units are initialised. At
// load: the optional entry points are looked up (setting the remove
// strategy level), the directory read level is set, and the dot and dot-dot
// paths are built. At exit, in reverse: the two
// paths are destroyed, then the path locale.

#include <new>

#include <quelm/filesystem/path.hpp>

#include "entry_points.hpp"
#include "path_locale.hpp"

namespace quelm::filesystem::detail {

namespace {

alignas(path) unsigned char dot_storage[sizeof(path)];
alignas(path) unsigned char dot_dot_storage[sizeof(path)];

path& stored(unsigned char* storage) { return *std::launder(reinterpret_cast<path*>(storage)); }

struct library_startup {
    library_startup() {
        init_operations_entry_points();
        init_directory_read_level();
        new (dot_storage) path(L".");
        new (dot_dot_storage) path(L"..");
    }
    ~library_startup() {
        stored(dot_dot_storage).~path();
        stored(dot_storage).~path();
        destroy_path_locale();
    }
};

// Before every other static object of the library, and destroyed after them.
__attribute__((init_priority(101))) library_startup const startup;

}  // namespace

path const& dot_path() { return stored(dot_storage); }

path const& dot_dot_path() { return stored(dot_dot_storage); }

}  // namespace quelm::filesystem::detail
