#pragma once

// type_info: the key of a native type in the converter registry, and the
// readable names of native types for messages and signatures.
//
// An id holds the platform's mangled type name (without the '*' that marks
// types with internal linkage), so ids of one type made in different
// libraries compare equal.

#include <cstring>
#include <iosfwd>
#include <type_traits>
#include <typeinfo>

#include <quelm/python/config.hpp>

namespace quelm::python {

class type_info {
public:
    // From the platform's type information; the name must live for the process.
    explicit type_info(std::type_info const& id) noexcept : type_info(id.name()) {}
    // From a mangled name text, a leading '*' skipped.
    explicit type_info(char const* mangled) noexcept
        : base_type_(mangled[0] == '*' ? mangled + 1 : mangled) {}

    // The readable name (gcc_demangle).
    char const* name() const;

    friend bool operator<(type_info const& a, type_info const& b) noexcept {
        return std::strcmp(a.base_type_, b.base_type_) < 0;
    }
    friend bool operator==(type_info const& a, type_info const& b) noexcept {
        return a.base_type_ == b.base_type_ || std::strcmp(a.base_type_, b.base_type_) == 0;
    }
    friend bool operator!=(type_info const& a, type_info const& b) noexcept { return !(a == b); }

    char const* mangled_name() const noexcept { return base_type_; }

private:
    char const* base_type_;
};

// The id of T, cv-qualifiers and references removed.
template <class T>
type_info type_id() noexcept {
    return type_info(typeid(T));
}

namespace detail {

// The readable form of a mangled name, cached for the process: the same
// pointer for the same text. The mangled text must live for the process.
// Throws std::bad_alloc when the demangler runs out of memory.
QUELM_PYTHON_DECL char const* gcc_demangle(char const* mangled);

// The builtin-code fallback of gcc_demangle: the name of a one-letter
// builtin type code, or null for any other text.
QUELM_PYTHON_DECL char const* builtin_type_name(char const* mangled) noexcept;

// A type id with its decoration: const, volatile, reference.
struct decorated_type_info {
    enum decoration : unsigned { const_ = 1, volatile_ = 2, reference = 4 };
    unsigned decoration_flags;
    type_info base_type;
};

template <class T>
decorated_type_info decorated_type_id() noexcept {
    using bare = std::remove_reference_t<T>;
    unsigned flags = (std::is_const_v<bare> ? decorated_type_info::const_ : 0u) |
                     (std::is_volatile_v<bare> ? decorated_type_info::volatile_ : 0u) |
                     (std::is_reference_v<T> ? decorated_type_info::reference : 0u);
    return {flags, type_id<std::remove_cv_t<bare>>()};
}

// The base name, then " const", " volatile" and "&" as flagged.
QUELM_PYTHON_DECL std::ostream& operator<<(std::ostream& os, decorated_type_info const& x);

}  // namespace detail

inline char const* type_info::name() const {
    return detail::gcc_demangle(base_type_);
}

// The readable name; badbit when there is none.
QUELM_PYTHON_DECL std::ostream& operator<<(std::ostream& os, type_info const& x);

}  // namespace quelm::python
