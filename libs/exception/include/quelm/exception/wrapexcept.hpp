#pragma once

// wrapexcept<E>: what most libraries throw. It is an E (caught as E or any
// base of E), a quelm::exception (error information and throw location) and
// a clone_base (copied into an exception_ptr and rethrown).

#include <memory>
#include <type_traits>

#include <quelm/exception/clone_base.hpp>
#include <quelm/exception/exception.hpp>
#include <quelm/system/source_location.hpp>

namespace quelm {

template <class E>
class QUELM_SYMBOL_VISIBLE wrapexcept final : public exception_detail::clone_base,
                                              public E,
                                              public quelm::exception {
    static_assert(!std::is_base_of_v<quelm::exception, E>,
                  "E already carries the exception part; throw it as it is");

public:
    explicit wrapexcept(E const& error) : E(error) {}
    // Throw function, file and line from `location`; column 0.
    wrapexcept(E const& error, source_location const& location) : E(error) {
        exception_detail::set_throw_location(*this, location);
    }
    wrapexcept(wrapexcept const&) = default;
    ~wrapexcept() noexcept override {}

    exception_detail::clone_base const* clone() const override {
        auto copy = std::make_unique<wrapexcept>(*this);
        exception_detail::copy_exception_info(*copy, *this);
        return copy.release();
    }

    [[noreturn]] void rethrow() const override { throw *this; }
};

namespace exception_detail {

// A prepared exception of type T that can be cloned and rethrown.
template <class T>
class QUELM_SYMBOL_VISIBLE clone_impl final : public T, public virtual clone_base {
public:
    explicit clone_impl(T const& source) : T(source) { copy_exception_info(*this, source); }
    ~clone_impl() noexcept override {}

    clone_base const* clone() const override { return new clone_impl(*this, copy_tag{}); }

    [[noreturn]] void rethrow() const override { throw *this; }

private:
    struct copy_tag {};
    // The copy that clone() makes: its own error information.
    clone_impl(clone_impl const& source, copy_tag) : T(source) { copy_exception_info(*this, source); }
};

}  // namespace exception_detail

// Throws `error` wrapped, with no error information and no throw location.
template <class E>
[[noreturn]] void throw_wrapped(E const& error) {
    throw wrapexcept<E>(error);
}

// Throws `error` wrapped, recording the function, file and line of `location`.
template <class E>
[[noreturn]] void throw_wrapped(E const& error, source_location const& location) {
    throw wrapexcept<E>(error, location);
}

}  // namespace quelm
