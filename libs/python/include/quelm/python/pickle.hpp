#pragma once

// Pickling of wrapped instances. Every wrapped class has a `__reduce__`
// that gives (class, initargs) or (class, initargs, state); instances of a
// class pickle only after class_::def_pickle (or enable_pickling), else
// RuntimeError "Pickling of "m.C" instances is not enabled".
//
//   struct point_pickle : quelm::python::pickle_suite {
//       static quelm::python::tuple getinitargs(point const& p) {
//           return quelm::python::build_tuple(p.x, p.y);
//       }
//   };
//   class_<point>("Point").def(init<double, double>()).def_pickle(point_pickle());
//
// A suite may define getinitargs(T const&) (the constructor's arguments),
// getstate(T const&) and setstate(T&, object state). A class with a state
// handler whose instances also carry a non-empty `__dict__` must say that
// the state covers it (getstate_manages_dict() true), else pickling raises
// RuntimeError "Incomplete pickle support (__getstate_manages_dict__ not set)".

#include <type_traits>

namespace quelm::python {

struct pickle_suite {
    static constexpr bool getstate_manages_dict() { return false; }
};

namespace detail {

template <class S, class = void>
struct has_getinitargs : std::false_type {};
template <class S>
struct has_getinitargs<S, std::void_t<decltype(&S::getinitargs)>> : std::true_type {};
template <class S, class = void>
struct has_getstate : std::false_type {};
template <class S>
struct has_getstate<S, std::void_t<decltype(&S::getstate)>> : std::true_type {};
template <class S, class = void>
struct has_setstate : std::false_type {};
template <class S>
struct has_setstate<S, std::void_t<decltype(&S::setstate)>> : std::true_type {};

}  // namespace detail

}  // namespace quelm::python
