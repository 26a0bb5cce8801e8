#pragma once

// object: a non-null owning reference to a Python object, with Python's
// operators; the attribute, item and slice proxies; calls, truth and length.
//
//   object x = eval("[3, 1, 2]");
//   x.attr("sort")();                 // x.sort()
//   object first = x[0];              // x[0]
//   x.slice(1, unit_none_holder) = eval("[9]");   // x[1:] = [9]
//   object q = object(7) / object(2); // floor division: 3
//
// Every Python API call that reports failure (null or -1) throws
// error_already_set with the interpreter's error left set. Comparisons give
// the Python result object, not a native bool; `/` and `/=` are floor
// division. An in-place operator rebinds its left operand to the result,
// which is the same object only when the left type updates itself in place
// (a list) and a new object otherwise (an int).
//
// Native values become Python objects where an object is expected: integers
// an int, bool a bool, char a str of its one byte, floating values a float, a NUL-terminated string
// or std::string a str (a null char pointer None), a proxy what it reads.
//
// The caller holds the interpreter lock for every operation.

#include <cstddef>
#include <string>
#include <type_traits>
#include <utility>

#include <quelm/python/errors.hpp>
#include <quelm/python/handle.hpp>

namespace quelm::python {

// A new reference handed to an object, which adopts it; null throws.
struct new_reference {
    PyObject* ptr;
};

namespace api {

class object;
class slice_nil;
class args_proxy;
template <class Policies>
class proxy;
struct attribute_policies;
struct const_attribute_policies;
struct objattribute_policies;
struct const_objattribute_policies;
struct item_policies;
struct const_item_policies;
struct slice_policies;
struct const_slice_policies;

using attribute_proxy = proxy<attribute_policies>;
using const_attribute_proxy = proxy<const_attribute_policies>;
using objattribute_proxy = proxy<objattribute_policies>;
using const_objattribute_proxy = proxy<const_objattribute_policies>;
using item_proxy = proxy<item_policies>;
using const_item_proxy = proxy<const_item_policies>;
using slice_proxy = proxy<slice_policies>;
using const_slice_proxy = proxy<const_slice_policies>;

// Base of everything that reads as an object: objects, wrappers, proxies.
struct object_like {};

// Hook for the class and function definitions that visit an object.
template <class Derived>
class def_visitor {};

// The operator surface shared by objects and proxies. A proxy is read first.
template <class U>
class object_operators : public def_visitor<U>, public object_like {
public:
    // Calls the object with the arguments, each made a Python object first.
    template <class... A>
    object operator()(A const&... args) const;

    // PyObject_IsTrue; a raising truth hook throws error_already_set.
    explicit operator bool() const;
    bool operator!() const { return !static_cast<bool>(*this); }

    // The attribute `name`; the name is not copied and must outlive the proxy.
    attribute_proxy attr(char const* name);
    const_attribute_proxy attr(char const* name) const;
    objattribute_proxy attr(object const& name);
    const_objattribute_proxy attr(object const& name) const;

    template <class K>
    item_proxy operator[](K const& key);
    template <class K>
    const_item_proxy operator[](K const& key) const;

    // self[start:finish]; each bound is an object, an integer or
    // unit_none_holder (an omitted bound).
    template <class A, class B>
    slice_proxy slice(A const& start, B const& finish);
    template <class A, class B>
    const_slice_proxy slice(A const& start, B const& finish) const;

    // *x and **x: the positional and keyword parts of a call.
    args_proxy operator*() const;

private:
    U const& derived() const { return static_cast<U const&>(*this); }
};

// Holds the pointer; see object.
class object_base : public object_operators<object> {
public:
    object_base(object_base const& other) noexcept : ptr_(other.ptr_) { Py_INCREF(ptr_); }
    // The new object is taken before the old one is released: self-assignment is safe.
    object_base& operator=(object_base const& other) noexcept {
        PyObject* old = ptr_;
        ptr_ = Py_NewRef(other.ptr_);
        Py_DECREF(old);
        return *this;
    }
    ~object_base() { Py_DECREF(ptr_); }

    PyObject* ptr() const noexcept { return ptr_; }
    bool is_none() const noexcept { return ptr_ == Py_None; }

protected:
    explicit object_base(PyObject* owned) noexcept : ptr_(owned) {}

private:
    PyObject* ptr_;
};

}  // namespace api

namespace detail {

// Native values accepted where an object is expected.
template <class T>
inline constexpr bool accepts_object_v =
    std::is_base_of_v<api::object_like, std::decay_t<T>> || std::is_arithmetic_v<std::decay_t<T>> ||
    std::is_convertible_v<T const&, char const*> || std::is_same_v<std::decay_t<T>, std::string>;

template <class T>
inline constexpr bool is_object_like_v = std::is_base_of_v<api::object_like, std::decay_t<T>>;

inline api::object const& to_object(api::object const& x) noexcept;
template <class P>
api::object to_object(api::proxy<P> const& p);
api::object to_object(char const* s);
api::object to_object(std::string const& s);
template <class T, class = std::enable_if_t<std::is_arithmetic_v<T>>>
api::object to_object(T value);

}  // namespace detail

namespace api {

class object : public object_base {
public:
    // None.
    object() noexcept : object_base(Py_NewRef(Py_None)) {}
    // Adopts a new reference; null throws error_already_set.
    explicit object(new_reference r) : object_base(checked(r.ptr)) {}
    // Takes a reference to a borrowed one; null throws error_already_set.
    explicit object(borrowed_reference<PyObject> r) : object_base(Py_NewRef(checked(r.ptr))) {}
    // Takes a further reference; a null handle throws error_already_set.
    explicit object(handle<> const& h) : object_base(Py_NewRef(checked(h.get()))) {}
    // A native value or a proxy made an object (see the top of this file).
    template <class T, class = std::enable_if_t<!std::is_base_of_v<object, T> &&
                                                detail::accepts_object_v<T>>>
    explicit object(T const& x) : object(detail::to_object(x)) {}

private:
    static PyObject* checked(PyObject* p) {
        if (!p) throw_error_already_set();
        return p;
    }
};

// The type of unit_none_holder: None, read as an omitted slice bound.
class slice_nil : public object {
public:
    slice_nil() noexcept = default;
};

// Every unit's None, made when the unit loads; as a slice bound it stands
// for an omitted bound.
namespace {
slice_nil const unit_none_holder;
}

class kwds_proxy {
public:
    explicit kwds_proxy(object const& mapping) : value(mapping) {}
    object value;
};

class args_proxy {
public:
    explicit args_proxy(object const& sequence) : value(sequence) {}
    kwds_proxy operator*() const { return kwds_proxy(value); }
    object value;
};

// Comparisons (PyObject_RichCompare) and arithmetic (PyNumber_*), exported.
QUELM_PYTHON_DECL object operator>(object const& l, object const& r);
QUELM_PYTHON_DECL object operator>=(object const& l, object const& r);
QUELM_PYTHON_DECL object operator<(object const& l, object const& r);
QUELM_PYTHON_DECL object operator<=(object const& l, object const& r);
QUELM_PYTHON_DECL object operator==(object const& l, object const& r);
QUELM_PYTHON_DECL object operator!=(object const& l, object const& r);
QUELM_PYTHON_DECL object operator+(object const& l, object const& r);
QUELM_PYTHON_DECL object operator-(object const& l, object const& r);
QUELM_PYTHON_DECL object operator*(object const& l, object const& r);
QUELM_PYTHON_DECL object operator/(object const& l, object const& r);  // floor division
QUELM_PYTHON_DECL object operator%(object const& l, object const& r);
QUELM_PYTHON_DECL object operator<<(object const& l, object const& r);
QUELM_PYTHON_DECL object operator>>(object const& l, object const& r);
QUELM_PYTHON_DECL object operator&(object const& l, object const& r);
QUELM_PYTHON_DECL object operator^(object const& l, object const& r);
QUELM_PYTHON_DECL object operator|(object const& l, object const& r);

QUELM_PYTHON_DECL object& operator+=(object& l, object const& r);
QUELM_PYTHON_DECL object& operator-=(object& l, object const& r);
QUELM_PYTHON_DECL object& operator*=(object& l, object const& r);
QUELM_PYTHON_DECL object& operator/=(object& l, object const& r);  // floor division
QUELM_PYTHON_DECL object& operator%=(object& l, object const& r);
QUELM_PYTHON_DECL object& operator<<=(object& l, object const& r);
QUELM_PYTHON_DECL object& operator>>=(object& l, object const& r);
QUELM_PYTHON_DECL object& operator&=(object& l, object const& r);
QUELM_PYTHON_DECL object& operator^=(object& l, object const& r);
QUELM_PYTHON_DECL object& operator|=(object& l, object const& r);

// Attribute, item and slice access, exported. The default forms of getattr
// give a copy of `default_value` when the lookup raised AttributeError, and
// throw (the error left set) for any other error.
QUELM_PYTHON_DECL object getattr(object const& target, object const& key);
QUELM_PYTHON_DECL object getattr(object const& target, object const& key,
                                 object const& default_value);
QUELM_PYTHON_DECL void setattr(object const& target, object const& key, object const& value);
QUELM_PYTHON_DECL void delattr(object const& target, object const& key);
QUELM_PYTHON_DECL object getattr(object const& target, char const* name);
QUELM_PYTHON_DECL object getattr(object const& target, char const* name,
                                 object const& default_value);
QUELM_PYTHON_DECL void setattr(object const& target, char const* name, object const& value);
QUELM_PYTHON_DECL void delattr(object const& target, char const* name);
QUELM_PYTHON_DECL object getitem(object const& target, object const& key);
QUELM_PYTHON_DECL void setitem(object const& target, object const& key, object const& value);
QUELM_PYTHON_DECL void delitem(object const& target, object const& key);
// A null bound is an omitted one: both null read the whole sequence.
QUELM_PYTHON_DECL object getslice(object const& target, handle<> const& start,
                                  handle<> const& finish);
QUELM_PYTHON_DECL void setslice(object const& target, handle<> const& start, handle<> const& finish,
                                object const& value);
QUELM_PYTHON_DECL void delslice(object const& target, handle<> const& start,
                                handle<> const& finish);

// Operators with a native value or a proxy on either side: each side is made
// an object first, then the exported operator applies.
template <class L, class R>
using mixed_result_t = std::enable_if_t<
    (detail::is_object_like_v<L> || detail::is_object_like_v<R>)&&detail::accepts_object_v<L> &&
        detail::accepts_object_v<R> && !(std::is_same_v<L, object> && std::is_same_v<R, object>),
    object>;
template <class R>
using mixed_inplace_t =
    std::enable_if_t<detail::accepts_object_v<R> && !std::is_same_v<R, object>, object&>;

#define QUELM_PYTHON_MIXED_OPERATOR(op)                                      \
    template <class L, class R>                                              \
    mixed_result_t<L, R> operator op(L const& l, R const& r) {               \
        return object(detail::to_object(l)) op object(detail::to_object(r)); \
    }
QUELM_PYTHON_MIXED_OPERATOR(>)
QUELM_PYTHON_MIXED_OPERATOR(>=)
QUELM_PYTHON_MIXED_OPERATOR(<)
QUELM_PYTHON_MIXED_OPERATOR(<=)
QUELM_PYTHON_MIXED_OPERATOR(==)
QUELM_PYTHON_MIXED_OPERATOR(!=)
QUELM_PYTHON_MIXED_OPERATOR(+)
QUELM_PYTHON_MIXED_OPERATOR(-)
QUELM_PYTHON_MIXED_OPERATOR(*)
QUELM_PYTHON_MIXED_OPERATOR(/)
QUELM_PYTHON_MIXED_OPERATOR(%)
QUELM_PYTHON_MIXED_OPERATOR(<<)
QUELM_PYTHON_MIXED_OPERATOR(>>)
QUELM_PYTHON_MIXED_OPERATOR(&)
QUELM_PYTHON_MIXED_OPERATOR(^)
QUELM_PYTHON_MIXED_OPERATOR(|)
#undef QUELM_PYTHON_MIXED_OPERATOR

#define QUELM_PYTHON_MIXED_INPLACE(op)                      \
    template <class R>                                      \
    mixed_inplace_t<R> operator op(object& l, R const& r) { \
        return l op object(detail::to_object(r));           \
    }
QUELM_PYTHON_MIXED_INPLACE(+=)
QUELM_PYTHON_MIXED_INPLACE(-=)
QUELM_PYTHON_MIXED_INPLACE(*=)
QUELM_PYTHON_MIXED_INPLACE(/=)
QUELM_PYTHON_MIXED_INPLACE(%=)
QUELM_PYTHON_MIXED_INPLACE(<<=)
QUELM_PYTHON_MIXED_INPLACE(>>=)
QUELM_PYTHON_MIXED_INPLACE(&=)
QUELM_PYTHON_MIXED_INPLACE(^=)
QUELM_PYTHON_MIXED_INPLACE(|=)
#undef QUELM_PYTHON_MIXED_INPLACE

// What each proxy reads, assigns and deletes.
struct attribute_policies {
    using key_type = char const*;
    static object get(object const& target, char const* name) { return getattr(target, name); }
    static void set(object const& target, char const* name, object const& value) {
        setattr(target, name, value);
    }
    static void del(object const& target, char const* name) { delattr(target, name); }
};
struct const_attribute_policies : attribute_policies {};

struct objattribute_policies {
    using key_type = object;
    static object get(object const& target, object const& key) { return getattr(target, key); }
    static void set(object const& target, object const& key, object const& value) {
        setattr(target, key, value);
    }
    static void del(object const& target, object const& key) { delattr(target, key); }
};
struct const_objattribute_policies : objattribute_policies {};

struct item_policies {
    using key_type = object;
    static object get(object const& target, object const& key) { return getitem(target, key); }
    static void set(object const& target, object const& key, object const& value) {
        setitem(target, key, value);
    }
    static void del(object const& target, object const& key) { delitem(target, key); }
};
struct const_item_policies : item_policies {};

struct slice_policies {
    using key_type = std::pair<handle<>, handle<>>;
    static object get(object const& target, key_type const& k) {
        return getslice(target, k.first, k.second);
    }
    static void set(object const& target, key_type const& k, object const& value) {
        setslice(target, k.first, k.second, value);
    }
    static void del(object const& target, key_type const& k) {
        delslice(target, k.first, k.second);
    }
};
struct const_slice_policies : slice_policies {};

// A target and a key, turned into a Python operation when read (converted
// to object), assigned or deleted (del()).
template <class Policies>
class proxy : public object_operators<proxy<Policies>> {
public:
    using key_type = typename Policies::key_type;

    proxy(object const& target, key_type const& key) : target_(target), key_(key) {}
    proxy(proxy const&) = default;

    operator object() const { return Policies::get(target_, key_); }

    proxy const& operator=(proxy const& value) const { return assign(object(value)); }
    template <class T, class = std::enable_if_t<detail::accepts_object_v<T>>>
    proxy const& operator=(T const& value) const {
        return assign(object(detail::to_object(value)));
    }

    void del() const { Policies::del(target_, key_); }

#define QUELM_PYTHON_PROXY_INPLACE(op)                                        \
    template <class R, class = std::enable_if_t<detail::accepts_object_v<R>>> \
    proxy const& operator op(R const& r) const {                              \
        object value = *this;                                                 \
        value op object(detail::to_object(r));                                \
        return assign(value);                                                 \
    }
    QUELM_PYTHON_PROXY_INPLACE(+=)
    QUELM_PYTHON_PROXY_INPLACE(-=)
    QUELM_PYTHON_PROXY_INPLACE(*=)
    QUELM_PYTHON_PROXY_INPLACE(/=)
    QUELM_PYTHON_PROXY_INPLACE(%=)
    QUELM_PYTHON_PROXY_INPLACE(<<=)
    QUELM_PYTHON_PROXY_INPLACE(>>=)
    QUELM_PYTHON_PROXY_INPLACE(&=)
    QUELM_PYTHON_PROXY_INPLACE(^=)
    QUELM_PYTHON_PROXY_INPLACE(|=)
#undef QUELM_PYTHON_PROXY_INPLACE

private:
    proxy const& assign(object const& value) const {
        Policies::set(target_, key_, value);
        return *this;
    }

    object target_;
    key_type key_;
};

}  // namespace api

namespace detail {

inline api::object const& to_object(api::object const& x) noexcept {
    return x;
}

template <class P>
api::object to_object(api::proxy<P> const& p) {
    return p;
}

// A str of the UTF-8 text, or None for a null pointer.
inline api::object to_object(char const* s) {
    if (!s) return api::object();
    return api::object(new_reference{PyUnicode_FromString(s)});
}

inline api::object to_object(std::string const& s) {
    return api::object(
        new_reference{PyUnicode_FromStringAndSize(s.data(), static_cast<Py_ssize_t>(s.size()))});
}

template <class T, class>
api::object to_object(T value) {
    if constexpr (std::is_same_v<T, bool>)
        return api::object(new_reference{PyBool_FromLong(value ? 1 : 0)});
    else if constexpr (std::is_same_v<T, char>)  // a str of the one byte, which must be UTF-8 on
                                                 // its own
        return api::object(new_reference{PyUnicode_FromStringAndSize(&value, 1)});
    else if constexpr (std::is_floating_point_v<T>)
        return api::object(new_reference{PyFloat_FromDouble(static_cast<double>(value))});
    else if constexpr (std::is_signed_v<T>)
        return api::object(new_reference{PyLong_FromLongLong(value)});
    else
        return api::object(new_reference{PyLong_FromUnsignedLongLong(value)});
}

// A slice bound: an object (a reference taken), an integer, or
// unit_none_holder (null, an omitted bound).
inline handle<> slice_bound(api::slice_nil const&) {
    return handle<>();
}
inline handle<> slice_bound(api::object const& x) {
    return handle<>(borrowed(x.ptr()));
}
template <class P>
handle<> slice_bound(api::proxy<P> const& p) {
    return slice_bound(api::object(p));
}
template <class T, class = std::enable_if_t<std::is_integral_v<T>>>
handle<> slice_bound(T value) {
    PyObject* bound = PyLong_FromLong(static_cast<long>(value));
    if (!bound) throw_error_already_set();
    return handle<>(bound);
}

// "(" then one "O" per argument, then ")": the format of a call.
template <std::size_t N>
struct call_format {
    char text[N + 3];
    constexpr call_format() : text{} {
        text[0] = '(';
        for (std::size_t i = 0; i < N; ++i) text[i + 1] = 'O';
        text[N + 1] = ')';
    }
};
template <std::size_t N>
inline constexpr call_format<N> call_format_v{};

template <class... A>
api::object call_object(PyObject* callable, A const&... args) {
    return api::object(new_reference{
        PyObject_CallFunction(callable, call_format_v<sizeof...(A)>.text, args.ptr()...)});
}

}  // namespace detail

namespace api {

template <class U>
template <class... A>
object object_operators<U>::operator()(A const&... args) const {
    // A proxy is read first; what it read is released after the call.
    object const& callable = detail::to_object(derived());
    return detail::call_object(callable.ptr(), object(detail::to_object(args))...);
}

template <class U>
object_operators<U>::operator bool() const {
    object const& self = detail::to_object(derived());
    int truth = PyObject_IsTrue(self.ptr());
    if (truth < 0) throw_error_already_set();
    return truth != 0;
}

template <class U>
attribute_proxy object_operators<U>::attr(char const* name) {
    return attribute_proxy(detail::to_object(derived()), name);
}
template <class U>
const_attribute_proxy object_operators<U>::attr(char const* name) const {
    return const_attribute_proxy(detail::to_object(derived()), name);
}
template <class U>
objattribute_proxy object_operators<U>::attr(object const& name) {
    return objattribute_proxy(detail::to_object(derived()), name);
}
template <class U>
const_objattribute_proxy object_operators<U>::attr(object const& name) const {
    return const_objattribute_proxy(detail::to_object(derived()), name);
}

template <class U>
template <class K>
item_proxy object_operators<U>::operator[](K const& key) {
    return item_proxy(detail::to_object(derived()), object(detail::to_object(key)));
}
template <class U>
template <class K>
const_item_proxy object_operators<U>::operator[](K const& key) const {
    return const_item_proxy(detail::to_object(derived()), object(detail::to_object(key)));
}

template <class U>
template <class A, class B>
slice_proxy object_operators<U>::slice(A const& start, B const& finish) {
    return slice_proxy(detail::to_object(derived()),
                       {detail::slice_bound(start), detail::slice_bound(finish)});
}
template <class U>
template <class A, class B>
const_slice_proxy object_operators<U>::slice(A const& start, B const& finish) const {
    return const_slice_proxy(detail::to_object(derived()),
                             {detail::slice_bound(start), detail::slice_bound(finish)});
}

template <class U>
args_proxy object_operators<U>::operator*() const {
    return args_proxy(detail::to_object(derived()));
}

// PyObject_Size; throws when the interpreter reports an error afterwards.
template <class T, class = std::enable_if_t<detail::is_object_like_v<T>>>
Py_ssize_t len(T const& x) {
    Py_ssize_t n = PyObject_Size(detail::to_object(x).ptr());
    if (PyErr_Occurred()) throw_error_already_set();
    return n;
}

}  // namespace api

using api::delattr;
using api::delitem;
using api::delslice;
using api::getattr;
using api::getitem;
using api::getslice;
using api::len;
using api::object;
using api::setattr;
using api::setitem;
using api::setslice;
using api::slice_nil;
using api::unit_none_holder;

}  // namespace quelm::python
