// The slice wrapper.

#include <quelm/python/slice.hpp>

namespace quelm::python::detail {

namespace {

PySliceObject* as_slice(object const& x) {
    return reinterpret_cast<PySliceObject*>(x.ptr());
}

}  // namespace

// PySlice_New stores None for a null argument, so a part left null reads back as None.
slice_base::slice_base(PyObject* start, PyObject* stop, PyObject* step)
    : object(new_reference{PySlice_New(start, stop, step)}) {}

// The slice owns its three parts. The field is only borrowed, so the returned object takes a
// reference of its own.
object slice_base::start() const {
    return object(borrowed(as_slice(*this)->start));
}
object slice_base::stop() const {
    return object(borrowed(as_slice(*this)->stop));
}
object slice_base::step() const {
    return object(borrowed(as_slice(*this)->step));
}

}  // namespace quelm::python::detail
