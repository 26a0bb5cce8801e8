#pragma once

// wrapper<T>: lets Python subclasses of a wrapped class override its virtual
// functions. Derive the class that class_ holds from T and wrapper<T>, and
// forward each virtual through get_override:
//
//   struct shape_wrap : shape, quelm::python::wrapper<shape> {
//       using shape::shape;
//       double area() const override {
//           if (auto f = get_override("area")) return quelm::python::call<double>(f);
//           return shape::area();
//       }
//   };
//   // What Python calls: the native version, never the override (an
//   // override may reach it through super()).
//   double default_area(shape const& s) { return s.shape::area(); }
//
//   quelm::python::class_<shape, quelm::python::holder<shape_wrap>>("Shape")
//       .def(quelm::python::init<>())
//       .def("area", &default_area);
//
// get_override returns the Python object's own method of that name, or None
// when the object does not redefine it (or was not made from Python).

#include <quelm/python/converter/from_python.hpp>
#include <quelm/python/converter/registry.hpp>
#include <quelm/python/object.hpp>
#include <quelm/python/type_id.hpp>

namespace quelm::python {

namespace detail {

class wrapper_base {
public:
    // The Python object's own `name`, or None. A failing lookup other than a
    // missing attribute throws error_already_set.
    QUELM_PYTHON_DECL object get_override(char const* name, PyTypeObject* class_type) const;

    // Made from Python: `owner` is the instance holding this object (borrowed).
    void set_wrapper_owner(PyObject* owner) noexcept { wrapper_owner = owner; }
    PyObject* owner() const noexcept { return wrapper_owner; }

private:
    PyObject* wrapper_owner = nullptr;
};

}  // namespace detail

template <class T>
class wrapper : public detail::wrapper_base {
protected:
    object get_override(char const* name) const {
        converter::registration const* r = converter::registry::query(type_id<T>());
        if (!r || !r->class_object) return object();
        return wrapper_base::get_override(name, r->class_object);
    }
};

// Calls a Python callable and converts its result to R (void: discarded).
template <class R, class... A>
R call(object const& callable, A const&... args) {
    object result = callable(args...);
    if constexpr (!std::is_void_v<R>) {
        using V = std::remove_cv_t<std::remove_reference_t<R>>;
        if constexpr (std::is_same_v<V, object>) {
            return result;
        } else {
            converter::rvalue_data<V> data(converter::rvalue_from_python_stage1(
                result.ptr(), converter::registered<V>::converters));
            return *static_cast<V*>(converter::rvalue_from_python_stage2(
                result.ptr(), data.stage1, converter::registered<V>::converters));
        }
    }
}

}  // namespace quelm::python
