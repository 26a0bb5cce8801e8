#pragma once

// str: a Python str, with the str methods under their Python names.
//
// Text given as char is UTF-8. A length beyond the signed size range, or an
// end before the beginning, throws std::range_error "str size > ssize_t_max"
// before any Python call. find, rfind, index and rindex give -1 as a valid
// result (find of a missing text); count reads its result as a long and
// fails with a TypeError when the method returns something else. split and
// splitlines give a new list made from the method's result.

#include <cstddef>

#include <quelm/python/list.hpp>
#include <quelm/python/object.hpp>

namespace quelm::python {

namespace detail {

class QUELM_PYTHON_DECL str_base : public object {
public:
    // str(x), returned as is: null with the error set on failure.
    static PyObject* call(object const& x);

    object capitalize() const;
    object center(object const& width) const;
    long count(object const& sub) const;
    long count(object const& sub, object const& start) const;
    long count(object const& sub, object const& start, object const& end) const;
    object encode() const;
    object encode(object const& encoding) const;
    object encode(object const& encoding, object const& errors) const;
    bool endswith(object const& suffix) const;
    bool endswith(object const& suffix, object const& start) const;
    bool endswith(object const& suffix, object const& start, object const& end) const;
    object expandtabs() const;
    object expandtabs(object const& tabsize) const;
    long find(object const& sub) const;
    long find(object const& sub, object const& start) const;
    long find(object const& sub, object const& start, object const& end) const;
    long index(object const& sub) const;
    long index(object const& sub, object const& start) const;
    long index(object const& sub, object const& start, object const& end) const;
    bool isalnum() const;
    bool isalpha() const;
    bool isdigit() const;
    bool islower() const;
    bool isspace() const;
    bool istitle() const;
    bool isupper() const;
    object join(object const& sequence) const;
    object ljust(object const& width) const;
    object lower() const;
    object lstrip() const;
    object replace(object const& old, object const& replacement) const;
    object replace(object const& old, object const& replacement, object const& count) const;
    long rfind(object const& sub) const;
    long rfind(object const& sub, object const& start) const;
    long rfind(object const& sub, object const& start, object const& end) const;
    long rindex(object const& sub) const;
    long rindex(object const& sub, object const& start) const;
    long rindex(object const& sub, object const& start, object const& end) const;
    object rjust(object const& width) const;
    object rstrip() const;
    list split() const;
    list split(object const& sep) const;
    list split(object const& sep, object const& maxsplit) const;
    list splitlines() const;
    list splitlines(object const& keepends) const;
    bool startswith(object const& prefix) const;
    bool startswith(object const& prefix, object const& start) const;
    bool startswith(object const& prefix, object const& start, object const& end) const;
    object strip() const;
    object swapcase() const;
    object title() const;
    object translate(object const& table) const;
    object translate(object const& table, object const& deletechars) const;
    object upper() const;

protected:
    str_base();  // ""
    explicit str_base(char const* s);
    str_base(char const* begin, char const* end);
    str_base(char const* s, std::size_t length);
    explicit str_base(object const& x);  // str(x)
    explicit str_base(new_reference r) : object(r) {}
};

}  // namespace detail

class str : public detail::str_base {
public:
    str() = default;
    str(char const* s) : str_base(s) {}
    str(char const* begin, char const* end) : str_base(begin, end) {}
    str(char const* s, std::size_t length) : str_base(s, length) {}
    // str(x)
    template <class T,
              class = std::enable_if_t<detail::is_object_like_v<T> || std::is_arithmetic_v<T>>>
    explicit str(T const& x) : str_base(object(x)) {}
    explicit str(new_reference r) : str_base(r) {}

#define QUELM_PYTHON_STR_FORWARD(result, name)  \
    template <class... A>                       \
    result name(A const&... args) const {       \
        return str_base::name(object(args)...); \
    }
    QUELM_PYTHON_STR_FORWARD(object, center)
    QUELM_PYTHON_STR_FORWARD(long, count)
    QUELM_PYTHON_STR_FORWARD(object, encode)
    QUELM_PYTHON_STR_FORWARD(bool, endswith)
    QUELM_PYTHON_STR_FORWARD(object, expandtabs)
    QUELM_PYTHON_STR_FORWARD(long, find)
    QUELM_PYTHON_STR_FORWARD(long, index)
    QUELM_PYTHON_STR_FORWARD(object, join)
    QUELM_PYTHON_STR_FORWARD(object, ljust)
    QUELM_PYTHON_STR_FORWARD(object, replace)
    QUELM_PYTHON_STR_FORWARD(long, rfind)
    QUELM_PYTHON_STR_FORWARD(long, rindex)
    QUELM_PYTHON_STR_FORWARD(object, rjust)
    QUELM_PYTHON_STR_FORWARD(list, split)
    QUELM_PYTHON_STR_FORWARD(list, splitlines)
    QUELM_PYTHON_STR_FORWARD(bool, startswith)
    QUELM_PYTHON_STR_FORWARD(object, translate)
#undef QUELM_PYTHON_STR_FORWARD
};

}  // namespace quelm::python
