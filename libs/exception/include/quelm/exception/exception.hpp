#pragma once

// quelm::exception: the base that wrapped exceptions add to their own type. It
// carries typed error information (shared between copies) and, optionally,
// the place it was thrown from.

#include <ostream>
#include <sstream>
#include <string>
#include <type_traits>
#include <typeinfo>

#include <quelm/exception/config.hpp>
#include <quelm/exception/detail/error_info_container.hpp>
#include <quelm/exception/detail/refcount_ptr.hpp>
#include <quelm/exception/shared_ptr.hpp>
#include <quelm/system/source_location.hpp>

namespace quelm {

class exception;

namespace exception_detail {
void copy_exception_info(exception& target, exception const& source);
void set_throw_location(exception& target, source_location const& location) noexcept;
void set_throw_location(exception& target, char const* function, char const* file,
                        int line) noexcept;
template <class E, class Info>
E const& attach_info(E const& target, Info const& info);
template <class Info, class E>
typename Info::value_type const* find_info(E const& source);
}  // namespace exception_detail

class QUELM_SYMBOL_VISIBLE exception {
public:
    // Null, or -1 for the line and column, when not set.
    char const* throw_function() const noexcept { return throw_function_; }
    char const* throw_file() const noexcept { return throw_file_; }
    int throw_line() const noexcept { return throw_line_; }
    int throw_column() const noexcept { return throw_column_; }

    // The error information, or null when none was attached.
    exception_detail::error_info_container* error_info() const noexcept { return data_.get(); }

protected:
    exception() noexcept = default;
    // Copies share the error information.
    exception(exception const&) noexcept = default;
    exception& operator=(exception const&) noexcept = default;
    virtual ~exception() noexcept = 0;

private:
    friend void exception_detail::copy_exception_info(exception&, exception const&);
    friend void exception_detail::set_throw_location(exception&, source_location const&) noexcept;
    friend void exception_detail::set_throw_location(exception&, char const*, char const*,
                                                     int) noexcept;
    template <class E, class Info>
    friend E const& exception_detail::attach_info(E const&, Info const&);

    mutable exception_detail::refcount_ptr<exception_detail::error_info_container> data_;
    mutable char const* throw_function_ = nullptr;
    mutable char const* throw_file_ = nullptr;
    mutable int throw_line_ = -1;
    mutable int throw_column_ = -1;
};

inline exception::~exception() noexcept {}

// A piece of error information of kind Tag holding a T.
template <class Tag, class T>
class error_info final : public exception_detail::error_info_base {
public:
    using value_type = T;

    explicit error_info(T const& value) : value_(value) {}

    T const& value() const noexcept { return value_; }

    std::string name_value_string() const override {
        // Tags are usually incomplete: name the pointer type, without its '*'.
        std::string tag = exception_detail::demangled_name(typeid(Tag*));
        if (!tag.empty() && tag.back() == '*') tag.pop_back();
        std::string text = "[" + tag + "] = ";
        if constexpr (is_streamable) {
            std::ostringstream out;
            out << value_;
            text += out.str();
        } else {
            text += exception_detail::demangled_name(typeid(T));
        }
        return text + '\n';
    }
    error_info_base* clone() const override { return new error_info(*this); }
    void visit(void*) const override {}

private:
    template <class U, class = void>
    struct streamable : std::false_type {};
    template <class U>
    struct streamable<U, std::void_t<decltype(std::declval<std::ostream&>() << std::declval<U const&>())>>
        : std::true_type {};
    static constexpr bool is_streamable = streamable<T>::value;

    T value_;
};

// Records the type of an original exception; its text is the type's readable name.
struct tag_original_exception_type;

template <>
class error_info<tag_original_exception_type, std::type_info const*> final
    : public exception_detail::error_info_base {
public:
    using value_type = std::type_info const*;

    explicit error_info(std::type_info const* type) noexcept : type_(type) {}

    std::type_info const* value() const noexcept { return type_; }

    std::string name_value_string() const override { return exception_detail::demangled_name(*type_); }
    error_info_base* clone() const override { return new error_info(*this); }
    void visit(void*) const override {}

private:
    std::type_info const* type_;
};

using original_exception_type = error_info<tag_original_exception_type, std::type_info const*>;

// Attaches `info` to an exception derived from quelm::exception, replacing
// information of the same kind.
template <class E, class Tag, class T,
          class = std::enable_if_t<std::is_base_of_v<exception, E>>>
E const& operator<<(E const& target, error_info<Tag, T> const& info) {
    return exception_detail::attach_info(target, info);
}

// The value of the information of kind Info attached to `source`, or null.
template <class Info, class E>
typename Info::value_type const* get_error_info(E const& source) {
    return exception_detail::find_info<Info>(source);
}

namespace exception_detail {

// Gives `target` its own deep copy of `source`'s information and copies the
// throw location.
inline void copy_exception_info(exception& target, exception const& source) {
    refcount_ptr<error_info_container> data;
    if (error_info_container* existing = source.data_.get()) data = existing->clone();
    target.throw_file_ = source.throw_file_;
    target.throw_line_ = source.throw_line_;
    target.throw_function_ = source.throw_function_;
    target.throw_column_ = source.throw_column_;
    target.data_ = data;
}

// Function, file and line; the column stays as it is (-1 when never set).
inline void set_throw_location(exception& target, char const* function, char const* file,
                               int line) noexcept {
    target.throw_function_ = function;
    target.throw_file_ = file;
    target.throw_line_ = line;
}

// Function, file and line from the location; column 0.
inline void set_throw_location(exception& target, source_location const& location) noexcept {
    target.throw_function_ = location.function_name();
    target.throw_file_ = location.file_name();
    target.throw_line_ = static_cast<int>(location.line());
    target.throw_column_ = 0;
}

template <class E, class Info>
E const& attach_info(E const& target, Info const& info) {
    exception const& base = target;
    shared_ptr<error_info_base> copy(new Info(info));
    if (!base.data_.get()) base.data_ = refcount_ptr<error_info_container>(new error_info_container_impl);
    base.data_->set(copy, type_info_{&typeid(Info)});
    return target;
}

template <class Info, class E>
typename Info::value_type const* find_info(E const& source) {
    auto const* base = dynamic_cast<exception const*>(&source);
    if (!base || !base->error_info()) return nullptr;
    shared_ptr<error_info_base> entry = base->error_info()->get(type_info_{&typeid(Info)});
    // The container keeps its own reference, so the value outlives `entry`.
    if (auto* info = dynamic_cast<Info const*>(entry.get())) return &info->value();
    return nullptr;
}

}  // namespace exception_detail

}  // namespace quelm
