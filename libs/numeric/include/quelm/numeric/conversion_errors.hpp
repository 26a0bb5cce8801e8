#pragma once

// The numeric conversion errors: thrown when a value does not fit the native
// type it is converted to. Header-level; each library that throws or catches
// them compiles its own copy, and copies are caught as one type across
// libraries (default visibility).

#include <typeinfo>

#include <quelm/system/config.hpp>

namespace quelm::numeric {

class QUELM_SYMBOL_VISIBLE bad_numeric_cast : public std::bad_cast {
public:
    ~bad_numeric_cast() noexcept override {}
    char const* what() const noexcept override { return "bad numeric conversion: overflow"; }
};

// The value lies below the target range.
class QUELM_SYMBOL_VISIBLE negative_overflow : public bad_numeric_cast {
public:
    ~negative_overflow() noexcept override {}
    char const* what() const noexcept override {
        return "bad numeric conversion: negative overflow";
    }
};

// The value lies above the target range.
class QUELM_SYMBOL_VISIBLE positive_overflow : public bad_numeric_cast {
public:
    ~positive_overflow() noexcept override {}
    char const* what() const noexcept override {
        return "bad numeric conversion: positive overflow";
    }
};

}  // namespace quelm::numeric
