#pragma once

// def: makes a native function callable from Python under `name` in the
// current scope (the module or class being defined).
//
//   int scale(int x, double by) { return int(x * by); }
//   QUELM_PYTHON_MODULE(spam) {
//       using quelm::python::arg;
//       quelm::python::def("scale", &scale, arg("x"), arg("by") = 2.0, "x times by");
//   }
//
// Parameters and results convert as arg_from_python.hpp says. After the
// function come, in any order, keyword names for its last parameters (arg,
// optionally with a default), at most one call policy (for instance
// return_internal_reference, see class.hpp) and one docstring. Each def under
// a name that already holds a function adds an overload, tried before the
// earlier ones;
// when none takes the arguments, Quelm.Python.ArgumentError (a TypeError)
// lists the signatures. A native exception the function throws becomes the
// mapped Python error (see errors.hpp).

#include <array>
#include <functional>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <tuple>
#include <type_traits>
#include <utility>

#include <quelm/python/arg_from_python.hpp>
#include <quelm/python/function.hpp>
#include <quelm/python/scope.hpp>

namespace quelm::python {

// A keyword name for a parameter; `arg("x") = value` gives it a default.
struct arg : detail::keyword {
    explicit arg(char const* name) : detail::keyword(name) {}
    template <class T>
    arg& operator=(T const& value) {
        default_value = handle<>(detail::result_to_python(value));
        if (!default_value) throw_error_already_set();
        return *this;
    }
};

namespace detail {

template <class T>
signature_entry entry_for() {
    if constexpr (std::is_void_v<T>) {
        return {gcc_demangle(typeid(void).name()), nullptr, false};
    } else {
        using named = std::remove_pointer_t<bare_t<T>>;
        bool lvalue = std::is_lvalue_reference_v<T> && !std::is_const_v<std::remove_reference_t<T>>;
        return {gcc_demangle(typeid(named).name()), &parameter_pytype<T>, lvalue};
    }
}

template <class R, class... A>
signature_info signature_of() {
    static signature_entry const entries[] = {
        entry_for<R>(), entry_for<A>()..., {nullptr, nullptr, false}};
    static signature_entry const result = {entries[0].basename,
                                           std::is_void_v<R> ? nullptr : &result_pytype<R>, false};
    return {entries, &result};
}

// The result conversion of a callable and what runs after the call.
// Others (return_internal_reference in class.hpp) replace either part.
struct default_call_policies {
    template <class R, class T>
    static PyObject* result(T&& value) {
        return result_to_python(value);
    }
    static PyObject* postcall(PyObject*, PyObject* result) { return result; }
};

template <class E>
inline constexpr bool is_call_policy_v = std::is_base_of_v<default_call_policies, E>;

// Converts every argument (stage 1 for all before any is built, so an
// overload that does not take them runs no conversion), calls the function
// and converts its result.
template <class Policies, class F, class R, class... A>
class caller final : public objects::py_function_impl_base {
public:
    explicit caller(F function) : function_(std::move(function)) {}

    PyObject* operator()(PyObject* args, PyObject*) override {
        if (PyTuple_GET_SIZE(args) != static_cast<Py_ssize_t>(sizeof...(A))) return nullptr;
        return call(args, std::index_sequence_for<A...>{});
    }
    std::uint32_t min_arity() const override { return sizeof...(A); }
    signature_info signature() const override { return signature_of<R, A...>(); }

private:
    template <std::size_t... I>
    PyObject* call([[maybe_unused]] PyObject* args, std::index_sequence<I...>) {
        std::tuple<arg_from_python<A>...> converted(PyTuple_GET_ITEM(args, I)...);
        if (!(std::get<I>(converted).convertible() && ...)) return nullptr;
        PyObject* result;
        if constexpr (std::is_void_v<R>) {
            std::invoke(function_, std::get<I>(converted).get()...);
            result = Py_NewRef(Py_None);
        } else {
            result = Policies::template result<R>(
                std::invoke(function_, std::get<I>(converted).get()...));
        }
        return result ? Policies::postcall(args, result) : nullptr;
    }

    F function_;
};

template <class Policies, class R, class... A, class F>
objects::py_function make_caller(F function) {
    return objects::py_function(std::make_unique<caller<Policies, F, R, A...>>(std::move(function)));
}

template <class... E>
constexpr std::size_t keyword_count() {
    return (std::size_t{0} + ... + (std::is_base_of_v<keyword, E> ? 1 : 0));
}

template <class E>
void collect_extra(E const& extra, keyword*& next_keyword, char const*& doc) {
    if constexpr (std::is_base_of_v<keyword, E>) {
        *next_keyword++ = extra;
    } else if constexpr (is_call_policy_v<E>) {
        // chosen by type (policies_of)
    } else {
        static_assert(std::is_convertible_v<E const&, char const*>,
                      "after the function come keywords (arg), a call policy and a docstring");
        doc = extra;
    }
}

template <class... E>
struct policies_of {
    using type = default_call_policies;
};
template <class E, class... Rest>
struct policies_of<E, Rest...> {
    using type = std::conditional_t<is_call_policy_v<E>, E, typename policies_of<Rest...>::type>;
};

template <class... E>
constexpr std::size_t policy_count() {
    return (std::size_t{0} + ... + (is_call_policy_v<E> ? 1 : 0));
}

// Defines `implementation` (parameters A...) under `name` in `name_space`
// with the keywords and docstring among `extra`.
template <class... A, class... Extra>
void define_in(object const& name_space, char const* name, objects::py_function implementation,
               Extra const&... extra) {
    constexpr std::size_t keywords = keyword_count<Extra...>();
    static_assert(keywords <= sizeof...(A), "more keywords than parameters");
    static_assert(sizeof...(Extra) - keywords - policy_count<Extra...>() <= 1,
                  "one docstring at most");
    static_assert(policy_count<Extra...>() <= 1, "one call policy at most");
    std::array<keyword, keywords == 0 ? 1 : keywords> names{};
    keyword* next = names.data();
    char const* doc = nullptr;
    (collect_extra(extra, next, doc), ...);
    (void)next;  // unused when no extras are given
    object made = keywords == 0 ? objects::function_object(implementation)
                                : objects::function_object(implementation,
                                                           {names.data(), names.data() + keywords});
    objects::add_to_namespace(name_space, name, made, doc);
}

}  // namespace detail

template <class R, class... A, class... Extra>
void def(char const* name, R (*function)(A...), Extra const&... extra) {
    using policies = typename detail::policies_of<Extra...>::type;
    object name_space = detail::current_scope ? object(borrowed(detail::current_scope)) : object();
    detail::define_in<A...>(name_space, name, detail::make_caller<policies, R, A...>(function),
                            extra...);
}

}  // namespace quelm::python
