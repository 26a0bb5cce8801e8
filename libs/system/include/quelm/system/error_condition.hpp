#pragma once

// A portable error condition: a value and a category, where a null category
// stands for the generic category.

#include <string>
#include <system_error>

#include <quelm/system/error_category.hpp>

namespace quelm::system {

class error_condition {
public:
    constexpr error_condition() noexcept : value_(0), category_(nullptr) {}
    constexpr error_condition(int value, error_category const& category) noexcept
        : value_(value), category_(&category) {}

    constexpr int value() const noexcept { return value_; }
    // The generic category when none was given.
    inline error_category const& category() const noexcept;
    // Null when no category was given (the generic category).
    constexpr error_category const* category_pointer() const noexcept { return category_; }
    std::string message() const { return category().message(value_); }
    explicit operator bool() const noexcept { return value_ != 0; }

    operator std::error_condition() const {
        return std::error_condition(
            value_, category_ ? category_->to_std_category() : std::generic_category());
    }

    // Values equal and categories equal, null counting as the generic category.
    friend bool operator==(error_condition const& a, error_condition const& b) noexcept {
        if (a.value_ != b.value_) return false;
        if (!a.category_) return !b.category_ || b.category_->id() == detail::generic_category_id;
        if (!b.category_) return a.category_->id() == detail::generic_category_id;
        return *a.category_ == *b.category_;
    }
    friend bool operator!=(error_condition const& a, error_condition const& b) noexcept {
        return !(a == b);
    }

private:
    int value_;
    error_category const* category_;
};

}  // namespace quelm::system
