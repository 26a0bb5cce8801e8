#pragma once

// The thread library's exceptions. Every one but thread_interrupted is thrown
// wrapped (quelm::wrapexcept<E>); thread_interrupted is thrown as it is by
// interruption points and caught by the entry of a thread the library started.

#include <cerrno>

#include <quelm/system/config.hpp>
#include <quelm/system/error_code.hpp>
#include <quelm/system/system_error.hpp>

namespace quelm {

// A failure with a generic (errno) code; what() is the system_error text.
class QUELM_SYMBOL_VISIBLE thread_exception : public system::system_error {
public:
    thread_exception(int value, char const* what_arg)
        : system_error(system::error_code(value, system::generic_category()), what_arg) {}
    ~thread_exception() noexcept override {}
};

// Misuse of a lock holder: EPERM for a holder without a mutex, EDEADLK for one
// that owns its mutex already.
class QUELM_SYMBOL_VISIBLE lock_error : public thread_exception {
public:
    lock_error(int value, char const* what_arg) : thread_exception(value, what_arg) {}
    ~lock_error() noexcept override {}
};

// A system object (an event, a semaphore, a thread) could not be created.
class QUELM_SYMBOL_VISIBLE thread_resource_error : public thread_exception {
public:
    thread_resource_error() : thread_exception(EAGAIN, "quelm::thread_resource_error") {}
    ~thread_resource_error() noexcept override {}
};

// Thrown by an interruption point of a thread whose interruption was requested.
class QUELM_SYMBOL_VISIBLE thread_interrupted {};

}  // namespace quelm
