#pragma once

// list: typed access to a Python list.
//
// On an exact list append, insert, reverse and sort use the list API; on any
// other object, list subclasses included, the method is called by name.
// insert(-1, x) on an exact list inserts before the last element.
// index and count give the method's int result; -1 is a valid result, and
// only a Python error makes them throw.

#include <quelm/python/object.hpp>

namespace quelm::python {

namespace detail {

class QUELM_PYTHON_DECL list_base : public object {
public:
    // list(sequence) as a new reference; throws error_already_set on failure.
    static PyObject* call(object const& sequence);

    void append(object const& x);
    Py_ssize_t count(object const& x) const;
    void extend(object const& x);
    long index(object const& x) const;
    void insert(Py_ssize_t index, object const& x);
    // `index` read as a Py_ssize_t (an int or an object with __index__).
    void insert(object const& index, object const& x);
    object pop();
    object pop(Py_ssize_t index);
    object pop(object const& index);
    void remove(object const& x);
    void reverse();
    void sort();
    // self.sort(*args, **kwds)
    void sort(api::args_proxy const& args, api::kwds_proxy const& kwds);

protected:
    list_base();                                 // []
    explicit list_base(object const& sequence);  // list(sequence)
    explicit list_base(new_reference r) : object(r) {}
};

}  // namespace detail

class list : public detail::list_base {
public:
    list() = default;
    template <class T, class = std::enable_if_t<detail::accepts_object_v<T>>>
    explicit list(T const& sequence) : list_base(object(sequence)) {}
    explicit list(new_reference r) : list_base(r) {}

    using list_base::insert;
    using list_base::pop;
    using list_base::sort;

    template <class T>
    void append(T const& x) {
        list_base::append(object(x));
    }
    template <class T>
    Py_ssize_t count(T const& x) const {
        return list_base::count(object(x));
    }
    template <class T>
    void extend(T const& x) {
        list_base::extend(object(x));
    }
    template <class T>
    long index(T const& x) const {
        return list_base::index(object(x));
    }
    template <class I, class T,
              class = std::enable_if_t<!std::is_same_v<I, object> || !std::is_same_v<T, object>>>
    void insert(I const& index, T const& x) {
        if constexpr (std::is_integral_v<I>)
            list_base::insert(static_cast<Py_ssize_t>(index), object(x));
        else
            list_base::insert(object(index), object(x));
    }
    template <class T>
    void remove(T const& x) {
        list_base::remove(object(x));
    }
};

}  // namespace quelm::python
