#pragma once

// The polymorphic error category. Copies of a category compiled into
// different libraries are the same category when their 64-bit ids agree; a
// category with id 0 is only equal to itself (compared by address).
//
// Include <quelm/system/error_code.hpp>, which completes this class.

#include <atomic>
#include <cstddef>
#include <string>
#include <system_error>

#include <quelm/system/config.hpp>

namespace quelm::system {

class error_code;
class error_condition;

namespace detail {
inline constexpr unsigned long long generic_category_id = 0xB2AB117A257EDFD0ULL;
inline constexpr unsigned long long system_category_id = 0xB2AB117A257EDFD1ULL;
inline constexpr unsigned long long interop_category_id = 0xB2AB117A257EDFD2ULL;
}  // namespace detail

class QUELM_SYMBOL_VISIBLE error_category {
public:
    error_category(error_category const&) = delete;
    error_category& operator=(error_category const&) = delete;

    virtual char const* name() const noexcept = 0;
    inline virtual error_condition default_error_condition(int value) const noexcept;
    inline virtual bool equivalent(int code, error_condition const& condition) const noexcept;
    inline virtual bool equivalent(error_code const& code, int condition) const noexcept;
    virtual std::string message(int value) const = 0;
    // Formats message(value) into [buffer, buffer + size) and returns buffer;
    // never throws (a failing message gives a fixed text instead).
    inline virtual char const* message(int value, char* buffer, std::size_t size) const noexcept;
    virtual bool failed(int value) const noexcept { return value != 0; }

    // The right-hand operand's id decides: equal ids when it has one, the
    // same object when its id is 0.
    friend bool operator==(error_category const& a, error_category const& b) noexcept {
        return b.id_ != 0 ? a.id_ == b.id_ : &a == &b;
    }
    friend bool operator!=(error_category const& a, error_category const& b) noexcept {
        return !(a == b);
    }

    // Identity across library copies; 0 means identity by address.
    constexpr unsigned long long id() const noexcept { return id_; }

    // This category as a standard-library category: the standard generic
    // category for the generic id, else an adapter built once per category
    // (per library copy for the system category).
    inline std::error_category const& to_std_category() const;
    operator std::error_category const&() const { return to_std_category(); }

protected:
    constexpr error_category() noexcept : id_(0) {}
    explicit constexpr error_category(unsigned long long id) noexcept : id_(id) {}
    // Categories are never destroyed through the base.
    ~error_category() = default;

private:
    friend class error_code;
    friend class error_condition;

    unsigned long long id_;
    // The std_category adapter, constructed in place on first use.
    alignas(void*) mutable unsigned char adapter_storage_[4 * sizeof(void*)] = {};
    mutable std::atomic<unsigned> adapter_built_{0};
};

}  // namespace quelm::system
