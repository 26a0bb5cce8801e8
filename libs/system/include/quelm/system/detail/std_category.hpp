/*
 * Lets code written for std::error_category work with this library's categories. to_std_category()
 * picks the standard object: the standard generic category, a function-local adapter for the
 * system id, or an adapter built once inside the category's own storage. The adapter forwards
 * names and messages to the category it wraps. For comparisons it first translates standard
 * categories back, so the wrapped category's own rules decide, and otherwise falls back to
 * standard comparison.
 */
#pragma once

// The adapter that presents an error_category as a standard-library category.
// Included by <quelm/system/error_code.hpp>.

#include <pthread.h>

#include <new>
#include <system_error>

#include <quelm/system/error_code.hpp>

namespace quelm::system::detail {

class QUELM_SYMBOL_VISIBLE std_category final : public std::error_category {
public:
    explicit std_category(quelm::system::error_category const* wrapped) noexcept
        : wrapped_(wrapped) {}

    quelm::system::error_category const& original_category() const noexcept { return *wrapped_; }

    char const* name() const noexcept override { return wrapped_->name(); }

    std::string message(int value) const override { return wrapped_->message(value); }

    // A condition without a category counts as generic. For the system category, value 2 becomes
    // ENOENT in std::generic_category().
    std::error_condition default_error_condition(int value) const noexcept override {
        error_condition condition = wrapped_->default_error_condition(value);
        quelm::system::error_category const* category = condition.category_pointer();
        return std::error_condition(condition.value(), category ? category->to_std_category()
                                                                : std::generic_category());
    }

    // System value 5 against a standard generic EACCES: map_back gives generic_category(), and the
    // wrapped category maps 5 to EACCES, so they match. A category that can't be mapped back is
    // compared by address and value.
    bool equivalent(int value, std::error_condition const& condition) const noexcept override {
        if (quelm::system::error_category const* mapped = map_back(condition.category()))
            return wrapped_->equivalent(value, error_condition(condition.value(), *mapped));
        std::error_condition own = default_error_condition(value);
        return &own.category() == &condition.category() && own.value() == condition.value();
    }

    bool equivalent(std::error_code const& code, int value) const noexcept override {
        if (quelm::system::error_category const* mapped = map_back(code.category()))
            return wrapped_->equivalent(error_code(code.value(), *mapped), value);
        if (*wrapped_ == generic_category()) return std::generic_category().equivalent(code, value);
        return false;
    }

private:
    // The error_category behind a standard category, or null when it has none.
    quelm::system::error_category const* map_back(std::error_category const& category) const noexcept {
        // The cheap address tests come first; the cast then recognises adapters around other
        // categories.
        if (&category == this) return wrapped_;
        if (&category == &std::generic_category()) return &generic_category();
        if (auto* adapter = dynamic_cast<std_category const*>(&category)) return adapter->wrapped_;
        return nullptr;
    }

    // Not owned: the wrapped category must outlive the adapter.
    quelm::system::error_category const* wrapped_;
};

// error_category reserves this space without seeing this type, so a new member here may require a
// larger adapter_storage_.
static_assert(sizeof(std_category) <= 4 * sizeof(void*), "the adapter must fit its storage");

// One lock per library copy, taken only while an adapter is first built.
class adapter_lock {
public:
    adapter_lock() noexcept { ::pthread_mutex_init(&mutex_, nullptr); }
    ~adapter_lock() { ::pthread_mutex_destroy(&mutex_); }
    adapter_lock(adapter_lock const&) = delete;
    adapter_lock& operator=(adapter_lock const&) = delete;

    void lock() {
        if (int error = ::pthread_mutex_lock(&mutex_))
            throw std::system_error(error, std::generic_category());
    }
    void unlock() noexcept { ::pthread_mutex_unlock(&mutex_); }

    static adapter_lock& instance() {
        static adapter_lock lock;
        return lock;
    }

private:
    pthread_mutex_t mutex_;
};

// This library copy's adapter for the system category.
inline std::error_category const& system_std_category(quelm::system::error_category const* system) {
    // Only the first call's pointer is kept; the language makes this initialisation thread-safe,
    // so adapter_lock isn't needed.
    static std_category const adapter(system);
    return adapter;
}

}  // namespace quelm::system::detail

namespace quelm::system {

inline std::error_category const& error_category::to_std_category() const {
    if (id_ == detail::generic_category_id) return std::generic_category();
    if (id_ == detail::system_category_id) return detail::system_std_category(this);
    // Pairs with the release store below: a thread that reads 1 also sees the finished adapter and
    // skips the lock.
    if (adapter_built_.load(std::memory_order_acquire) == 0) {
        detail::adapter_lock& lock = detail::adapter_lock::instance();
        lock.lock();
        // Another thread may have built it while this one waited; the mutex already gives the
        // ordering, so relaxed is enough.
        if (adapter_built_.load(std::memory_order_relaxed) == 0) {
            ::new (static_cast<void*>(adapter_storage_)) detail::std_category(this);
            adapter_built_.store(1, std::memory_order_release);
        }
        // Reached on every path after locking, because the adapter's constructor is noexcept.
        lock.unlock();
    }
    return *std::launder(reinterpret_cast<detail::std_category const*>(adapter_storage_));
}

}  // namespace quelm::system
