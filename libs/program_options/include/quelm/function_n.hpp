#pragma once

// quelm::function_n<R, Args...>: a copyable holder of one callable with the
// call signature R(Args...).
//
// Header-level: each library that takes or hands out callables compiles its
// own copy, and an object built in one copy is copied, called and destroyed
// in another. Such code relies only on the layout below and on the manager
// protocol, so both are fixed:
//   - an operations word: null when empty, else the address of the stored
//     type's operation table {manager, invoker}; bit 0 set means the
//     callable sits in the buffer and is trivially copyable and destructible,
//     so copies copy the bytes and destruction does nothing;
//   - a 24-byte buffer holding the callable itself when it fits (and moves
//     without throwing), else a pointer to a heap copy of it.
// Manager operations: 0 clone (in -> out), 1 move (in -> out, in released),
// 2 destroy (out), 3 check type (out holds a type query; answered with the
// callable's address or null), 4 get type (out receives the type record).
//
// Calling an empty function_n throws bad_function_call, wrapped.

#include <cstddef>
#include <cstdint>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <typeinfo>
#include <utility>

#include <quelm/exception/wrapexcept.hpp>
#include <quelm/system/config.hpp>

namespace quelm {

class QUELM_SYMBOL_VISIBLE bad_function_call : public std::runtime_error {
public:
    bad_function_call() : std::runtime_error("call to empty quelm::function") {}
    ~bad_function_call() noexcept override {}
};

namespace function_detail {

// What a manager reads and writes.
union function_buffer {
    void* obj_ptr;  // heap copy; or, for operation 3, the answer
    struct {
        std::type_info const* type;
        bool const_qualified;
        bool volatile_qualified;
    } type;
    alignas(void*) unsigned char data[24];
};
static_assert(sizeof(function_buffer) == 24);

enum manager_operation : int { clone_op = 0, move_op = 1, destroy_op = 2, check_type_op = 3, get_type_op = 4 };

template <class F>
inline constexpr bool stored_in_buffer =
    sizeof(F) <= sizeof(function_buffer) && alignof(function_buffer) % alignof(F) == 0 &&
    std::is_nothrow_move_constructible_v<F>;

template <class F>
inline constexpr bool trivially_stored =
    stored_in_buffer<F> && std::is_trivially_copyable_v<F> && std::is_trivially_destructible_v<F>;

template <class F>
struct manager {
    static F* object(function_buffer const& b) {
        if constexpr (stored_in_buffer<F>)
            return const_cast<F*>(std::launder(reinterpret_cast<F const*>(b.data)));
        else
            return static_cast<F*>(b.obj_ptr);
    }

    static void manage(function_buffer const& in, function_buffer& out, int op) {
        switch (op) {
            case clone_op:
                if constexpr (stored_in_buffer<F>)
                    ::new (static_cast<void*>(out.data)) F(*object(in));
                else
                    out.obj_ptr = new F(*object(in));
                return;
            case move_op:
                if constexpr (stored_in_buffer<F>) {
                    F* source = object(in);
                    ::new (static_cast<void*>(out.data)) F(std::move(*source));
                    source->~F();
                } else {
                    out.obj_ptr = in.obj_ptr;
                    const_cast<function_buffer&>(in).obj_ptr = nullptr;
                }
                return;
            case destroy_op:
                if constexpr (stored_in_buffer<F>) {
                    object(out)->~F();
                } else {
                    delete object(out);
                    out.obj_ptr = nullptr;
                }
                return;
            case check_type_op:
                out.obj_ptr = *out.type.type == typeid(F) ? static_cast<void*>(object(in)) : nullptr;
                return;
            default:
                out.type.type = &typeid(F);
                out.type.const_qualified = false;
                out.type.volatile_qualified = false;
                return;
        }
    }
};

template <class R, class... Args>
struct operation_table {
    void (*manager)(function_buffer const& in, function_buffer& out, int operation);
    R (*invoker)(function_buffer& functor, Args... args);
};

template <class F, class R, class... Args>
struct table_for {
    static R invoke(function_buffer& b, Args... args) {
        F& f = *manager<F>::object(b);
        if constexpr (std::is_void_v<R>)
            f(std::forward<Args>(args)...);
        else
            return f(std::forward<Args>(args)...);
    }
    static constexpr operation_table<R, Args...> value{&manager<F>::manage, &invoke};
};

}  // namespace function_detail

template <class R, class... Args>
class function_n {
    using table = function_detail::operation_table<R, Args...>;

public:
    function_n() noexcept = default;

    template <class F, class = std::enable_if_t<!std::is_same_v<std::decay_t<F>, function_n> &&
                                                std::is_invocable_r_v<R, std::decay_t<F>&, Args...>>>
    function_n(F&& f) {
        using D = std::decay_t<F>;
        if constexpr (std::is_pointer_v<D> || std::is_member_pointer_v<D>) {
            if (!f) return;  // a null function pointer makes an empty object
        }
        if constexpr (function_detail::stored_in_buffer<D>)
            ::new (static_cast<void*>(buffer_.data)) D(std::forward<F>(f));
        else
            buffer_.obj_ptr = new D(std::forward<F>(f));
        ops_ = reinterpret_cast<std::uintptr_t>(&function_detail::table_for<D, R, Args...>::value);
        if constexpr (function_detail::trivially_stored<D>) ops_ |= 1;
    }

    function_n(function_n const& other) { copy_from(other); }

    function_n(function_n&& other) { take(other); }

    ~function_n() { clear(); }

    function_n& operator=(function_n const& other) {
        if (&other == this) return *this;
        clear();
        copy_from(other);
        return *this;
    }

    function_n& operator=(function_n&& other) {
        if (&other == this) return *this;
        clear();
        take(other);
        return *this;
    }

    void clear() noexcept {
        if (!ops_) return;
        if (!(ops_ & 1)) get_table()->manager(buffer_, buffer_, function_detail::destroy_op);
        ops_ = 0;
    }

    bool empty() const noexcept { return ops_ == 0; }

    R operator()(Args... args) const {
        if (!ops_) throw_wrapped(bad_function_call());
        return get_table()->invoker(buffer_, std::forward<Args>(args)...);
    }

private:
    table const* get_table() const noexcept {
        return reinterpret_cast<table const*>(ops_ & ~std::uintptr_t(1));
    }

    // On a failing clone this object stays empty and the error passes on.
    void copy_from(function_n const& other) {
        if (!other.ops_) return;
        if (other.ops_ & 1) {
            buffer_ = other.buffer_;
        } else {
            other.get_table()->manager(other.buffer_, buffer_, function_detail::clone_op);
        }
        ops_ = other.ops_;
    }

    // Takes over `other`'s callable; `other` becomes empty.
    void take(function_n& other) {
        if (!other.ops_) return;
        if (other.ops_ & 1) {
            buffer_ = other.buffer_;
        } else {
            other.get_table()->manager(other.buffer_, buffer_, function_detail::move_op);
        }
        ops_ = std::exchange(other.ops_, 0);
    }

    std::uintptr_t ops_ = 0;
    mutable function_detail::function_buffer buffer_;
};

}  // namespace quelm
