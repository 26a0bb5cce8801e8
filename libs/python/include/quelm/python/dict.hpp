#pragma once

// dict: typed access to a Python dict.
//
// On an exact dict the operations with a direct Python API entry point use
// it; on any other object, dict subclasses included, the method is called by
// name so that overriding methods are honoured. get(key) of a missing key
// gives None with no error set. iteritems, iterkeys and itervalues are always
// called by name (a plain Python 3 dict lacks them: AttributeError).

#include <quelm/python/object.hpp>

namespace quelm::python {

namespace detail {

class QUELM_PYTHON_DECL dict_base : public object {
public:
    // dict(data), returned as is: null with the error set on failure.
    static PyObject* call(object const& data);

    void clear();
    object copy() const;
    object get(object const& key) const;
    object get(object const& key, object const& default_value) const;
    // key in self: the result of __contains__ as a bool (None and ints convert,
    // anything else is a TypeError).
    bool has_key(object const& key) const;
    object items() const;  // a list for an exact dict
    object iteritems() const;
    object iterkeys() const;
    object itervalues() const;
    object keys() const;
    object popitem();
    object setdefault(object const& key);
    object setdefault(object const& key, object const& default_value);
    void update(object const& other);
    object values() const;

protected:
    dict_base();                             // {}
    explicit dict_base(object const& data);  // dict(data)
    explicit dict_base(new_reference r) : object(r) {}
};

}  // namespace detail

class dict : public detail::dict_base {
public:
    dict() = default;
    template <class T, class = std::enable_if_t<detail::accepts_object_v<T>>>
    explicit dict(T const& data) : dict_base(object(data)) {}
    explicit dict(new_reference r) : dict_base(r) {}

    template <class K>
    object get(K const& key) const {
        return dict_base::get(object(key));
    }
    template <class K, class D>
    object get(K const& key, D const& default_value) const {
        return dict_base::get(object(key), object(default_value));
    }
    template <class K>
    bool has_key(K const& key) const {
        return dict_base::has_key(object(key));
    }
    template <class K>
    object setdefault(K const& key) {
        return dict_base::setdefault(object(key));
    }
    template <class K, class D>
    object setdefault(K const& key, D const& default_value) {
        return dict_base::setdefault(object(key), object(default_value));
    }
    template <class T>
    void update(T const& other) {
        dict_base::update(object(other));
    }
};

}  // namespace quelm::python
