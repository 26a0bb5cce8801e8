#pragma once

// class_<T, X...>: exposes a native class to Python.
//
//   struct point { double x = 0, y = 0; point(double x, double y); double norm() const; };
//   quelm::python::class_<point>("Point", "a point in the plane")
//       .def(quelm::python::init<double, double>(), arg("x"), arg("y"))
//       .def("norm", &point::norm)
//       .def_readwrite("x", &point::x);
//
// Each X is a declared base (wrapped before this class, RuntimeError
// otherwise) or holder<H>, which says what an instance made from Python
// holds: by default a T by value (in the instance's own storage); holder<W>
// with W derived from T (a wrapper<T> for overrides, see wrapper.hpp); or
// holder<std::shared_ptr<T>> / holder<std::unique_ptr<T>> (the object on the
// heap). Wrapped classes convert as parameters by value, reference or pointer
// (a derived instance where a base is expected, through the registered
// casts) and as results by value (a copy), as std::shared_ptr, or by
// reference or pointer with return_internal_reference. Polymorphic objects
// come back as the most-derived wrapped class.

#include <cstddef>
#include <memory>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

#include <quelm/python/def.hpp>
#include <quelm/python/errors.hpp>
#include <quelm/python/object/class.hpp>
#include <quelm/python/object/inheritance.hpp>
#include <quelm/python/object/instance.hpp>
#include <quelm/python/object/life_support.hpp>
#include <quelm/python/pickle.hpp>
#include <quelm/python/wrapper.hpp>

namespace quelm::python {

template <class H>
struct holder {};

// Constructor parameters; `.def(init<A...>(), keywords..., doc)`.
template <class... A>
struct init {};

// The result is a reference or pointer into argument `N` (1: self), which
// is kept alive as long as the result is.
template <std::size_t N = 1>
struct return_internal_reference;

namespace objects {

template <class T>
struct is_smart_ptr : std::false_type {};
template <class T>
struct is_smart_ptr<std::shared_ptr<T>> : std::true_type {};
template <class T, class D>
struct is_smart_ptr<std::unique_ptr<T, D>> : std::true_type {};

// Whether p, of class `Exposed`, can be seen as `type`.
template <class Exposed>
void* cast_held(Exposed* p, type_info type) {
    if (!p) return nullptr;
    if (type == type_id<Exposed>()) return const_cast<std::remove_cv_t<Exposed>*>(p);
    if constexpr (std::is_polymorphic_v<Exposed>) {
        return find_dynamic_type(const_cast<std::remove_cv_t<Exposed>*>(p), type_id<Exposed>(), type);
    } else {
        return find_static_type(const_cast<std::remove_cv_t<Exposed>*>(p), type_id<Exposed>(), type);
    }
}

// Holds a V by value (V is T, or a class derived from T).
template <class V, class T>
class value_holder final : public instance_holder {
public:
    template <class... A>
    explicit value_holder(PyObject* self, A&&... args) : held_(std::forward<A>(args)...) {
        if constexpr (std::is_base_of_v<detail::wrapper_base, V>)
            static_cast<detail::wrapper_base&>(held_).set_wrapper_owner(self);
    }
    void* query_held(type_info type, bool null_ptr_only) override {
        if (null_ptr_only) return nullptr;
        if (type == type_id<V>()) return &held_;
        return cast_held<T>(&held_, type);
    }

private:
    V held_;
};

// Holds a pointer (raw, shared or unique) to a T.
template <class P, class T>
class pointer_holder final : public instance_holder {
public:
    explicit pointer_holder(P p) : held_(std::move(p)) {}
    void* query_held(type_info type, bool null_ptr_only) override {
        if constexpr (is_smart_ptr<P>::value) {
            // The pointer itself, for parameters of the pointer's own type;
            // `null_ptr_only` asks only for a null one.
            if (type == type_id<P>()) return !null_ptr_only || !held_ ? &held_ : nullptr;
        }
        if (null_ptr_only) return nullptr;
        return cast_held<T>(pointee(), type);
    }

private:
    T* pointee() const noexcept {
        if constexpr (std::is_pointer_v<P>)
            return held_;
        else
            return held_.get();
    }

public:

private:
    P held_;
};

// Places a Holder, built from args, in the instance `self`.
template <class Holder, class... A>
void install_holder(PyObject* self, A&&... args) {
    void* memory = instance_holder::allocate(self, inline_storage_offset, sizeof(Holder),
                                             alignof(Holder));
    try {
        (new (memory) Holder(std::forward<A>(args)...))->install(self);
    } catch (...) {
        instance_holder::deallocate(self, memory);
        throw;
    }
}

// The class for an object of static type T: the wrapped class of its
// dynamic type when there is one, else T's.
template <class T>
PyTypeObject* class_for(T const* p) {
    if constexpr (std::is_polymorphic_v<T>) {
        if (p) {
            if (converter::registration const* r =
                    converter::registry::query(type_info(typeid(*p)));
                r && r->class_object)
                return r->class_object;
        }
    }
    return converter::registered<T>::converters.get_class_object();
}

// A new instance of `type` holding a Holder built from args.
template <class Holder, class... A>
PyObject* make_instance(PyTypeObject* type, A&&... args) {
    // The instance base's own allocation, which no Python `__new__` of a
    // subclass replaces.
    handle<PyTypeObject> base = class_type();
    if (!base) throw_error_already_set();
    PyObject* self = base->tp_new(type, nullptr, nullptr);
    if (!self) throw_error_already_set();
    try {
        install_holder<Holder>(self, std::forward<A>(args)...);
    } catch (...) {
        Py_DECREF(self);
        throw;
    }
    return self;
}

// The dynamic-id function of a polymorphic class.
template <class T>
dynamic_id_t dynamic_id(void* p) {
    T* x = static_cast<T*>(p);
    return {dynamic_cast<void*>(x), type_info(typeid(*x))};
}

template <class Derived, class Base>
void* upcast(void* p) {
    return static_cast<Base*>(static_cast<Derived*>(p));
}

template <class Base, class Derived>
void* downcast(void* p) {
    return dynamic_cast<Derived*>(static_cast<Base*>(p));
}

template <class T, class... X>
struct held_type {
    using type = T;
};
template <class T, class H, class... X>
struct held_type<T, holder<H>, X...> {
    using type = H;
};
template <class T, class X0, class... X>
struct held_type<T, X0, X...> : held_type<T, X...> {};

template <class X>
struct is_holder : std::false_type {};
template <class H>
struct is_holder<holder<H>> : std::true_type {};

}  // namespace objects

namespace detail {

// Converts references and pointers to wrapped objects as instances that
// point at them (owning nothing); the life-support tie comes after.
template <std::size_t N>
struct internal_reference_policies : default_call_policies {
    template <class R, class T>
    static PyObject* result(T&& value) {
        using U = std::remove_cv_t<std::remove_pointer_t<std::remove_reference_t<R>>>;
        static_assert(std::is_pointer_v<R> || std::is_reference_v<R>,
                      "return_internal_reference needs a reference or pointer result");
        U const* p;
        if constexpr (std::is_pointer_v<R>)
            p = value;
        else
            p = &value;
        if (!p) return Py_NewRef(Py_None);
        return objects::make_instance<objects::pointer_holder<U*, U>>(objects::class_for(p),
                                                                     const_cast<U*>(p));
    }
    static PyObject* postcall(PyObject* args, PyObject* result) {
        if (static_cast<std::size_t>(PyTuple_GET_SIZE(args)) < N) {
            Py_DECREF(result);
            PyErr_SetString(PyExc_IndexError,
                            "return_internal_reference: argument index out of range");
            return nullptr;
        }
        if (!objects::make_nurse_and_patient(result, PyTuple_GET_ITEM(args, N - 1))) {
            Py_DECREF(result);
            return nullptr;
        }
        return result;
    }
};

// A wrapped member as a reference into the instance (kept alive by the
// result); any other member as a copy.
struct member_policies : default_call_policies {
    template <class R, class T>
    static PyObject* result(T&& value) {
        using U = std::remove_cv_t<std::remove_reference_t<R>>;
        if (converter::registered<U>::converters.class_object)
            return internal_reference_policies<1>::template result<R>(value);
        return result_to_python(value);
    }
    static PyObject* postcall(PyObject* args, PyObject* result) {
        handle<PyTypeObject> base = objects::class_type();
        if (!base || !PyObject_TypeCheck(result, base.get())) return result;
        return internal_reference_policies<1>::postcall(args, result);
    }
};

template <class T>
struct method_traits;
template <class C, class R, class... A>
struct method_traits<R (C::*)(A...)> {
    template <class P, class F>
    static objects::py_function make(F f) {
        return make_caller<P, R, C&, A...>(f);
    }
    static constexpr std::size_t arity = sizeof...(A) + 1;
};
template <class C, class R, class... A>
struct method_traits<R (C::*)(A...) const> {
    template <class P, class F>
    static objects::py_function make(F f) {
        return make_caller<P, R, C const&, A...>(f);
    }
    static constexpr std::size_t arity = sizeof...(A) + 1;
};
template <class R, class... A>
struct method_traits<R (*)(A...)> {
    template <class P, class F>
    static objects::py_function make(F f) {
        return make_caller<P, R, A...>(f);
    }
    static constexpr std::size_t arity = sizeof...(A);
};

template <std::size_t I>
struct any_param {};

template <std::size_t... I, class... Extra>
void define_indexed(object const& ns, char const* name, objects::py_function f,
                    std::index_sequence<I...>, Extra const&... extra) {
    define_in<any_param<I>...>(ns, name, std::move(f), extra...);
}

}  // namespace detail

template <std::size_t N>
struct return_internal_reference : detail::internal_reference_policies<N> {};

template <class T, class... X>
class class_ : public objects::class_base {
    using held = typename objects::held_type<T, X...>::type;
    static constexpr bool by_pointer = objects::is_smart_ptr<held>::value;

    template <class Base>
    static void register_base() {
        static_assert(std::is_base_of_v<Base, T>, "a declared base must be a base of T");
        objects::add_cast(type_id<T>(), type_id<Base>(), &objects::upcast<T, Base>, false);
        if constexpr (std::is_polymorphic_v<Base>)
            objects::add_cast(type_id<Base>(), type_id<T>(), &objects::downcast<Base, T>, true);
    }

    template <class Y>
    static void register_declared() {
        if constexpr (!objects::is_holder<Y>::value) register_base<Y>();
    }

    // T's id, then those of the declared bases.
    static std::vector<type_info> ids() {
        std::vector<type_info> result{type_id<T>()};
        ((objects::is_holder<X>::value ? void() : result.push_back(type_id<X>())), ...);
        return result;
    }

    object self_scope() const { return object(borrowed(ptr())); }

public:
    explicit class_(char const* name, char const* doc = nullptr)
        : class_base(name, ids().size(), ids().data(), doc) {
        (register_declared<X>(), ...);
        if constexpr (std::is_polymorphic_v<T>)
            objects::register_dynamic_id_aux(type_id<T>(), &objects::dynamic_id<T>);
        if constexpr (!std::is_same_v<held, T> && !by_pointer) {
            // A wrapper class converts to T wherever T is expected.
            objects::copy_class_object(type_id<T>(), type_id<held>());
            objects::add_cast(type_id<held>(), type_id<T>(), &objects::upcast<held, T>, false);
        }
        if constexpr (std::is_copy_constructible_v<T>) {
            converter::registry::insert(&to_python_by_value, type_id<T>(), &class_object_of);
        }
        converter::registry::insert(&to_python_shared, type_id<std::shared_ptr<T>>(),
                                    &class_object_of);
        converter::registry::push_back(&shared_convertible, &shared_construct,
                                       type_id<std::shared_ptr<T>>(), &class_object_of);
        if constexpr (!by_pointer) set_instance_size(holder_room<objects::value_holder<held, T>>());
        else set_instance_size(holder_room<objects::pointer_holder<held, T>>());
    }

    // A constructor: `__init__` from A... (with keywords and a docstring).
    template <class... A, class... Extra>
    class_& def(init<A...>, Extra const&... extra) {
        detail::define_in<object, A...>(self_scope(), "__init__",
                                        detail::make_caller<detail::default_call_policies, void,
                                                            object, A...>(&construct<A...>),
                                        extra...);
        return *this;
    }

    // A method (member function, or a free function whose first parameter is
    // the instance), with keywords, a call policy and a docstring.
    template <class F, class... Extra>
    class_& def(char const* name, F f, Extra const&... extra) {
        using traits = detail::method_traits<F>;
        using policies = typename detail::policies_of<Extra...>::type;
        detail::define_indexed(self_scope(), name, traits::template make<policies>(f),
                               std::make_index_sequence<traits::arity>{}, extra...);
        return *this;
    }

    // A static method (a free function).
    template <class R, class... A, class... Extra>
    class_& def_static(char const* name, R (*f)(A...), Extra const&... extra) {
        def(name, f, extra...);
        make_method_static(name);
        return *this;
    }

    template <class M>
    class_& def_readonly(char const* name, M T::*member, char const* doc = nullptr) {
        class_base::add_property(name, getter_of(member), doc);
        return *this;
    }
    template <class M>
    class_& def_readwrite(char const* name, M T::*member, char const* doc = nullptr) {
        class_base::add_property(name, getter_of(member), setter_of(member), doc);
        return *this;
    }

    // A property through member functions (or free functions taking the instance).
    template <class G>
    class_& add_property(char const* name, G get, char const* doc = nullptr) {
        class_base::add_property(name, callable(get), doc);
        return *this;
    }
    template <class G, class S>
    class_& add_property(char const* name, G get, S set, char const* doc = nullptr) {
        class_base::add_property(name, callable(get), callable(set), doc);
        return *this;
    }

    // A class-level property through free functions.
    template <class R>
    class_& add_static_property(char const* name, R (*get)()) {
        class_base::add_static_property(name, callable(get));
        return *this;
    }
    template <class R, class V>
    class_& add_static_property(char const* name, R (*get)(), void (*set)(V)) {
        class_base::add_static_property(name, callable(get), callable(set));
        return *this;
    }

    class_& def_no_init() {
        class_base::def_no_init();
        return *this;
    }

    class_& attr(char const* name, object const& value) {
        class_base::setattr(name, value);
        return *this;
    }

    // Pickling through a suite (see pickle.hpp).
    template <class Suite>
    class_& def_pickle(Suite const&) {
        static_assert(std::is_base_of_v<pickle_suite, Suite>, "a pickle suite derives from pickle_suite");
        if constexpr (detail::has_getinitargs<Suite>::value) def("__getinitargs__", &Suite::getinitargs);
        if constexpr (detail::has_getstate<Suite>::value) def("__getstate__", &Suite::getstate);
        if constexpr (detail::has_setstate<Suite>::value) def("__setstate__", &Suite::setstate);
        enable_pickling_(Suite::getstate_manages_dict());
        return *this;
    }
    class_& enable_pickling() {
        enable_pickling_(false);
        return *this;
    }

private:
    template <class H>
    static constexpr std::size_t holder_room() {
        return sizeof(H) + alignof(H) - 1;
    }

    template <class F>
    static object callable(F f) {
        using traits = detail::method_traits<F>;
        return objects::function_object(
            traits::template make<detail::default_call_policies>(f));
    }

    template <class M>
    static object getter_of(M T::*member) {
        if constexpr (std::is_class_v<M> && !std::is_base_of_v<api::object_like, M>) {
            auto get = [member](T& self) -> M& { return self.*member; };
            return objects::function_object(
                detail::make_caller<detail::member_policies, M&, T&>(get));
        } else {
            auto get = [member](T& self) -> M { return self.*member; };
            return objects::function_object(
                detail::make_caller<detail::default_call_policies, M, T&>(get));
        }
    }
    template <class M>
    static object setter_of(M T::*member) {
        auto set = [member](T& self, M const& value) { self.*member = value; };
        return objects::function_object(
            detail::make_caller<detail::default_call_policies, void, T&, M const&>(set));
    }

    template <class... A>
    static void construct(object self, A... args) {
        // `Class.__init__(x)` may be called with any x: only instances of
        // the class have room for its holder.
        PyTypeObject* cls = converter::registered<T>::converters.class_object;
        if (!cls || !PyObject_TypeCheck(self.ptr(), cls)) {
            PyErr_Format(PyExc_TypeError, "__init__ of %s needs an instance of it, not %s",
                         cls ? cls->tp_name : "a wrapped class", Py_TYPE(self.ptr())->tp_name);
            throw_error_already_set();
        }
        if constexpr (by_pointer) {
            using element = typename held::element_type;
            objects::install_holder<objects::pointer_holder<held, T>>(
                self.ptr(), held(new element(std::forward<A>(args)...)));
        } else {
            objects::install_holder<objects::value_holder<held, T>>(self.ptr(), self.ptr(),
                                                                  std::forward<A>(args)...);
        }
    }

    static PyTypeObject const* class_object_of() {
        return converter::registered<T>::converters.class_object;
    }

    static PyObject* to_python_by_value(void const* source) {
        T const& value = *static_cast<T const*>(source);
        PyTypeObject* type = converter::registered<T>::converters.get_class_object();
        if constexpr (by_pointer) {
            using element = typename held::element_type;
            return objects::make_instance<objects::pointer_holder<held, T>>(type,
                                                                           held(new element(value)));
        } else {
            return objects::make_instance<objects::value_holder<T, T>>(type, nullptr, value);
        }
    }

    // Any instance holding a T (or None) converts to a std::shared_ptr<T>
    // that keeps the instance alive.
    static void* shared_convertible(PyObject* source) {
        if (source == Py_None) return source;
        return converter::get_lvalue_from_python(source, converter::registered<T>::converters);
    }
    static void shared_construct(PyObject* source, converter::rvalue_from_python_stage1_data* data) {
        void* storage = converter::storage_for<std::shared_ptr<T>>(data);
        if (source == Py_None) {
            new (storage) std::shared_ptr<T>();
        } else {
            std::shared_ptr<void> owner(nullptr,
                                        converter::shared_ptr_deleter(handle<>(borrowed(source))));
            new (storage) std::shared_ptr<T>(owner, static_cast<T*>(data->convertible));
        }
        data->convertible = storage;
    }

    static PyObject* to_python_shared(void const* source) {
        auto const& p = *static_cast<std::shared_ptr<T> const*>(source);
        if (!p) return Py_NewRef(Py_None);
        // A pointer made from a Python object (see shared_construct) goes
        // back as that object, unless it points elsewhere than the object's
        // own T (an aliasing pointer to a member, say).
        if (auto* d = std::get_deleter<converter::shared_ptr_deleter>(p); d && d->owner) {
            PyObject* owner = d->owner.get();
            if (converter::get_lvalue_from_python(owner, converter::registered<T>::converters) ==
                static_cast<void*>(const_cast<std::remove_cv_t<T>*>(p.get())))
                return Py_NewRef(owner);
        }
        return objects::make_instance<objects::pointer_holder<std::shared_ptr<T>, T>>(
            objects::class_for(p.get()), p);
    }
};

}  // namespace quelm::python
