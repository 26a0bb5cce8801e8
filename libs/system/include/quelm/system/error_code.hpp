#pragma once

// The portable error code: a value, a category and a flags word that says
// what kind of record it is, whether it failed and where it was raised.
//
// flags 0: default-constructed (value 0, system category, not failed);
// flags 1: holds a standard-library error code (category pointer is the
//          std::error_category);
// flags 2/3: category set, not failed / failed;
// above 3: the address of a source_location record, bit 0 the failed flag.

#include <cstdint>
#include <cstdio>
#include <string>
#include <system_error>

#include <quelm/system/detail/generic_category.hpp>
#include <quelm/system/detail/interop_category.hpp>
#include <quelm/system/detail/system_category.hpp>
#include <quelm/system/error_category.hpp>
#include <quelm/system/error_condition.hpp>
#include <quelm/system/source_location.hpp>

namespace quelm::system {

// This library copy's category objects. They are constant-initialised and
// never destroyed, so they work before and after static construction.
inline error_category const& generic_category() noexcept {
    static detail::generic_error_category const instance;
    return instance;
}

inline error_category const& system_category() noexcept {
    static detail::system_error_category const instance;
    return instance;
}

namespace detail {
inline error_category const& interop_category() noexcept {
    static interop_error_category const instance;
    return instance;
}
}  // namespace detail

class error_code {
public:
    constexpr error_code() noexcept : value_(0), category_(nullptr), flags_(0) {}

    error_code(int value, error_category const& category) noexcept
        : value_(value), category_(&category), flags_(2 + failed_flag(value, category)) {}

    // `location`, when given, must outlive the code (normally a static record).
    error_code(int value, error_category const& category,
               source_location const* location) noexcept
        : value_(value),
          category_(&category),
          flags_(location ? reinterpret_cast<std::uintptr_t>(location) |
                                failed_flag(value, category)
                          : 2 + failed_flag(value, category)) {}

    // Holds a standard-library code as it is.
    error_code(std::error_code const& code) noexcept
        : value_(code.value()),
          category_(reinterpret_cast<error_category const*>(&code.category())),
          flags_(1) {}

    void assign(int value, error_category const& category) noexcept {
        *this = error_code(value, category);
    }
    void assign(int value, error_category const& category,
                source_location const* location) noexcept {
        *this = error_code(value, category, location);
    }
    void clear() noexcept { *this = error_code(); }

    // For a held standard-library code, a number composed from its category's
    // address and its value, so that codes of different categories differ.
    int value() const noexcept {
        if (flags_ != 1) return value_;
        auto address = reinterpret_cast<std::uintptr_t>(category_);
        auto mixed = static_cast<std::uint32_t>(address % 2097143) * 1000u +
                     static_cast<std::uint32_t>(value_);
        return static_cast<int>(mixed);
    }

    error_category const& category() const noexcept {
        if (flags_ == 0) return system_category();
        if (flags_ == 1) return detail::interop_category();
        return *category_;
    }

    bool failed() const noexcept { return flags_ == 1 ? value_ != 0 : (flags_ & 1) != 0; }
    explicit operator bool() const noexcept { return failed(); }

    bool has_location() const noexcept { return flags_ > 3; }
    // Only meaningful when has_location(); otherwise an empty record.
    source_location const& location() const noexcept {
        static constexpr source_location none;
        return has_location() ? *reinterpret_cast<source_location const*>(flags_ & ~std::uint64_t{1})
                              : none;
    }

    error_condition default_error_condition() const noexcept {
        return category().default_error_condition(value());
    }

    std::string message() const {
        if (flags_ == 0) return detail::system_category_message(value_);
        if (flags_ == 1) return held_category().message(value_);
        return category_->message(value_);
    }

    // The message, then " [" category name ":" value, the location when there
    // is one, and "]".
    inline std::string what() const;

    operator std::error_code() const {
        if (flags_ == 1) return std::error_code(value_, held_category());
        return std::error_code(value(), category().to_std_category());
    }

    friend bool operator==(error_code const& a, error_code const& b) noexcept {
        if (a.flags_ == 1 && b.flags_ == 1)
            return a.value_ == b.value_ && a.category_ == b.category_;
        return a.value() == b.value() && a.category() == b.category();
    }
    friend bool operator!=(error_code const& a, error_code const& b) noexcept { return !(a == b); }

    friend bool operator==(error_code const& code, error_condition const& condition) noexcept;
    friend bool operator==(error_condition const& condition, error_code const& code) noexcept {
        return code == condition;
    }
    friend bool operator!=(error_code const& code, error_condition const& condition) noexcept {
        return !(code == condition);
    }
    friend bool operator!=(error_condition const& condition, error_code const& code) noexcept {
        return !(code == condition);
    }

    // A portable errno condition.
    friend bool operator==(error_code const& code, std::errc condition) noexcept {
        return code == error_condition(static_cast<int>(condition), generic_category());
    }
    friend bool operator!=(error_code const& code, std::errc condition) noexcept {
        return !(code == condition);
    }

private:
    friend class error_category;

    static unsigned failed_flag(int value, error_category const& category) noexcept {
        if (category.id_ == detail::generic_category_id || category.id_ == detail::system_category_id)
            return value != 0;
        return category.failed(value);
    }

    std::error_category const& held_category() const noexcept {
        return *reinterpret_cast<std::error_category const*>(category_);
    }

    // Whether this code equals (value, category) as a condition would.
    bool equals(int value, error_category const& category) const noexcept {
        if (flags_ == 0) return value == 0 && category.id_ == detail::system_category_id;
        if (flags_ == 1) return category.id_ == detail::interop_category_id && value == this->value();
        return value == value_ && category == *category_;
    }

    int value_;
    error_category const* category_;
    std::uint64_t flags_;
};

// An operation taking `error_code&` throws instead of storing a failure when
// it is given this reference. It is never read or written: compare addresses
// with is_throwing_code().
inline error_code& throwing_code = *reinterpret_cast<error_code*>(std::uintptr_t{8});

inline bool is_throwing_code(error_code const& code) noexcept {
    return &code == reinterpret_cast<error_code const*>(std::uintptr_t{8});
}

// ---- error_category and error_condition members that need error_code ----

inline error_condition error_category::default_error_condition(int value) const noexcept {
    return error_condition(value, *this);
}

inline bool error_category::equivalent(int code, error_condition const& condition) const noexcept {
    return default_error_condition(code) == condition;
}

inline bool error_category::equivalent(error_code const& code, int condition) const noexcept {
    return code.equals(condition, *this);
}

inline char const* error_category::message(int value, char* buffer,
                                           std::size_t size) const noexcept {
    if (size == 0) return buffer;
    if (size == 1) {
        *buffer = '\0';
        return buffer;
    }
    try {
        std::snprintf(buffer, size, "%s", message(value).c_str());
    } catch (...) {
        std::snprintf(buffer, size, "No message text available for error %d", value);
    }
    return buffer;
}

inline error_category const& error_condition::category() const noexcept {
    return category_ ? *category_ : generic_category();
}

inline error_condition detail::system_error_category::default_error_condition(
    int value) const noexcept {
    int generic = system_to_generic_value(value);
    if (generic == -1) return error_condition(value, *this);
    return error_condition(generic, generic_category());
}

inline bool operator==(error_code const& code, error_condition const& condition) noexcept {
    if (code.flags_ == 1) {
        std::error_code held(code.value_, code.held_category());
        std::error_condition standard = condition;
        return held.category().equivalent(held.value(), standard) ||
               standard.category().equivalent(held, standard.value());
    }
    if (code.category().equivalent(code.value(), condition)) return true;
    return condition.category().equivalent(code, condition.value());
}

inline std::string error_code::what() const {
    std::string text = message();
    text += " [";
    char number[32];
    if (flags_ == 1) {
        text += "std:";
        text += held_category().name();
        std::snprintf(number, sizeof number, ":%d", value_);
    } else if (flags_ == 0) {
        text += "system";
        std::snprintf(number, sizeof number, ":%d", value_);
    } else {
        // A null name throws the standard logic error here.
        text += std::string(category_->name());
        std::snprintf(number, sizeof number, ":%d", value_);
    }
    text += number;
    if (has_location()) {
        source_location const& where = location();
        text += " at ";
        if (where.line() != 0) {
            if (where.file_name()) text += where.file_name();  // null: no file, like no function
            char line[16];
            std::snprintf(line, sizeof line, ":%lu", static_cast<unsigned long>(where.line()));
            text += line;
            if (where.column() != 0) {
                std::snprintf(line, sizeof line, ":%lu", static_cast<unsigned long>(where.column()));
                text += line;
            }
            if (where.function_name() && *where.function_name()) {
                text += " in function '";
                text += where.function_name();
                text += '\'';
            }
        } else {
            text += "(unknown source location)";
        }
    }
    text += ']';
    return text;
}

// ---- Across the two families: every direction compares the standard way ----
// (the portable side converted to its standard counterpart). Without these
// each mixed comparison had a candidate in both families and did not compile.

inline bool operator==(error_code const& code, std::error_code const& other) noexcept {
    return static_cast<std::error_code>(code) == other;
}
inline bool operator==(std::error_code const& other, error_code const& code) noexcept {
    return code == other;
}
inline bool operator!=(error_code const& code, std::error_code const& other) noexcept {
    return !(code == other);
}
inline bool operator!=(std::error_code const& other, error_code const& code) noexcept {
    return !(code == other);
}

inline bool operator==(std::error_code const& code, error_condition const& condition) noexcept {
    return code == static_cast<std::error_condition>(condition);
}
inline bool operator==(error_condition const& condition, std::error_code const& code) noexcept {
    return code == condition;
}
inline bool operator!=(std::error_code const& code, error_condition const& condition) noexcept {
    return !(code == condition);
}
inline bool operator!=(error_condition const& condition, std::error_code const& code) noexcept {
    return !(code == condition);
}

}  // namespace quelm::system

#include <quelm/system/detail/std_category.hpp>
