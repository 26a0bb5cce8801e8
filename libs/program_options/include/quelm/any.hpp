#pragma once

// quelm::any: a copyable holder of one value of any copyable type.
//
// Header-level: each library that carries values across its interface
// compiles its own copy, and a value built in one copy is copied, read and
// destroyed in another. The layout is one pointer to a placeholder (null when
// empty) whose virtual operations are, in order: destructor, type(), clone().

#include <new>
#include <type_traits>
#include <typeinfo>
#include <utility>

namespace quelm {

namespace anys::detail {
class placeholder {
public:
    virtual ~placeholder() {}
};
}  // namespace anys::detail

class any {
public:
    class placeholder : public anys::detail::placeholder {
    public:
        ~placeholder() override {}
        // The type of the held value.
        virtual std::type_info const& type() const noexcept = 0;
        // A new placeholder holding a copy of the value; the caller owns it.
        virtual placeholder* clone() const = 0;
    };

    template <class T>
    class holder final : public placeholder {
    public:
        explicit holder(T const& v) : held(v) {}
        explicit holder(T&& v) : held(std::move(v)) {}
        std::type_info const& type() const noexcept override { return typeid(T); }
        placeholder* clone() const override { return new holder(held); }
        T held;
    };

    any() noexcept = default;
    any(any const& other) : content_(other.content_ ? other.content_->clone() : nullptr) {}
    any(any&& other) noexcept : content_(std::exchange(other.content_, nullptr)) {}
    template <class T, class V = std::decay_t<T>,
              class = std::enable_if_t<!std::is_same_v<V, any>>>
    any(T&& value) : content_(new holder<V>(std::forward<T>(value))) {}
    ~any() { delete content_; }

    // The new holder is built before the old one is released, so a failing
    // copy leaves this object unchanged.
    any& operator=(any const& other) {
        any(other).swap(*this);
        return *this;
    }
    any& operator=(any&& other) noexcept {
        any(std::move(other)).swap(*this);
        return *this;
    }
    template <class T, class = std::enable_if_t<!std::is_same_v<std::decay_t<T>, any>>>
    any& operator=(T&& value) {
        any(std::forward<T>(value)).swap(*this);
        return *this;
    }

    any& swap(any& other) noexcept {
        std::swap(content_, other.content_);
        return *this;
    }

    bool empty() const noexcept { return content_ == nullptr; }
    // The held value's type; typeid(void) when empty.
    std::type_info const& type() const noexcept {
        return content_ ? content_->type() : typeid(void);
    }

private:
    template <class T>
    friend T* any_cast(any*) noexcept;

    placeholder* content_ = nullptr;
};

// The address of the held value when it is a T (standard type_info equality,
// so it works across library copies), else null.
template <class T>
T* any_cast(any* operand) noexcept {
    if (!operand || operand->type() != typeid(T)) return nullptr;
    return &static_cast<any::holder<std::remove_cv_t<T>>*>(operand->content_)->held;
}

template <class T>
T const* any_cast(any const* operand) noexcept {
    return any_cast<T const>(const_cast<any*>(operand));
}

}  // namespace quelm
