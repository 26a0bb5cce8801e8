#pragma once

// unique_lock: a movable holder that may own the lock of one mutex.

#include <cerrno>
#include <utility>

#include <quelm/exception/wrapexcept.hpp>
#include <quelm/thread/exceptions.hpp>

namespace quelm {

struct defer_lock_t {
    explicit defer_lock_t() = default;
};
inline constexpr defer_lock_t defer_lock{};

template <class Mutex>
class unique_lock {
public:
    unique_lock() noexcept = default;
    explicit unique_lock(Mutex& m) : m_(&m) {
        m.lock();
        is_locked_ = true;
    }
    unique_lock(Mutex& m, defer_lock_t) noexcept : m_(&m) {}
    unique_lock(unique_lock&& other) noexcept
        : m_(std::exchange(other.m_, nullptr)),
          is_locked_(std::exchange(other.is_locked_, false)) {}
    unique_lock& operator=(unique_lock&& other) noexcept {
        if (this != &other) {
            if (is_locked_) m_->unlock();
            m_ = std::exchange(other.m_, nullptr);
            is_locked_ = std::exchange(other.is_locked_, false);
        }
        return *this;
    }
    unique_lock(unique_lock const&) = delete;
    unique_lock& operator=(unique_lock const&) = delete;
    ~unique_lock() {
        if (is_locked_) m_->unlock();
    }

    // lock_error EPERM without a mutex, EDEADLK when this holder owns it.
    void lock() {
        if (!m_) throw_wrapped(lock_error(EPERM, "quelm unique_lock has no mutex"));
        if (is_locked_)
            throw_wrapped(lock_error(EDEADLK, "quelm unique_lock owns already the mutex"));
        m_->lock();
        is_locked_ = true;
    }

    // lock_error EPERM when this holder does not own the mutex.
    void unlock() {
        if (!m_) throw_wrapped(lock_error(EPERM, "quelm unique_lock has no mutex"));
        if (!is_locked_)
            throw_wrapped(lock_error(EPERM, "quelm unique_lock doesn't own the mutex"));
        m_->unlock();
        is_locked_ = false;
    }

    // Forgets the mutex without unlocking it and hands it back.
    Mutex* release() noexcept {
        is_locked_ = false;
        return std::exchange(m_, nullptr);
    }

    bool owns_lock() const noexcept { return is_locked_; }
    explicit operator bool() const noexcept { return is_locked_; }
    Mutex* mutex() const noexcept { return m_; }

private:
    Mutex* m_ = nullptr;
    bool is_locked_ = false;
};

}  // namespace quelm
