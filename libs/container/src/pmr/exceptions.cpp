/*
 * Defines the exception types' members and the one function that throws this library's bad_alloc;
 * without a message, what() returns a fixed text.
 */
#include <quelm/container/exceptions.hpp>

#include "pmr/throw_bad_alloc.hpp"

namespace quelm::container {

exception::~exception() = default;

const char* exception::what() const noexcept {
    return m_msg ? m_msg : "unknown quelm::container exception";
}

bad_alloc::~bad_alloc() = default;

void throw_container_bad_alloc() {
    throw bad_alloc();
}

}  // namespace quelm::container
