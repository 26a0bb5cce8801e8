#pragma once

#include <quelm/system/error_code.hpp>

// What each test library hands out: its own copies of the categories and a
// throw site.
struct copy_api {
    quelm::system::error_category const& (*system_category)();
    quelm::system::error_category const& (*generic_category)();
    quelm::system::error_category const& (*local_category)();
    [[noreturn]] void (*throw_system_error)(int value);
    quelm::system::error_code (*make_code)(int value);
    // A system code converted to a standard code inside the library.
    std::error_code (*std_code)(int value);
};

extern "C" copy_api const* copy_a_api();
extern "C" copy_api const* copy_b_api();
