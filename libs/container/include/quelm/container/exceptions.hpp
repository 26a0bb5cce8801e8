#pragma once

// The library's own exceptions, thrown with a plain throw.

#include <exception>

#include <quelm/container/config.hpp>

namespace quelm::container {

class QUELM_CONTAINER_DECL exception : public std::exception {
public:
    // `message` is not copied and must outlive the exception; null is allowed.
    explicit exception(const char* message = nullptr) noexcept : m_msg(message) {}
    ~exception() override;
    // The message, or "unknown quelm::container exception" when it is null.
    const char* what() const noexcept override;

private:
    const char* m_msg;
};

// Thrown when a memory resource cannot represent or obtain the size asked for.
class QUELM_CONTAINER_DECL bad_alloc : public exception {
public:
    bad_alloc() noexcept : exception("quelm::container::bad_alloc thrown") {}
    ~bad_alloc() override;
};

}  // namespace quelm::container
