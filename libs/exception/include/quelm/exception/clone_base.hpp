#pragma once

// The interface through which a caught exception is copied to the heap and
// thrown again later (what an exception_ptr holds).

#include <quelm/exception/config.hpp>

namespace quelm::exception_detail {

class QUELM_SYMBOL_VISIBLE clone_base {
public:
    // A heap copy of the whole exception with its own error information.
    virtual clone_base const* clone() const = 0;
    // Throws a copy of the whole exception (sharing its error information).
    [[noreturn]] virtual void rethrow() const = 0;
    virtual ~clone_base() noexcept {}
};

}  // namespace quelm::exception_detail
