#pragma once

// Puts a variable back to the value it had when the guard was made, on
// every exit from the scope, exceptions included.

namespace quelm::archive::detail {

template <class T>
class scope_restore {
public:
    explicit scope_restore(T& variable) : m_variable(variable), m_saved(variable) {}
    scope_restore(scope_restore const&) = delete;
    scope_restore& operator=(scope_restore const&) = delete;
    ~scope_restore() { m_variable = m_saved; }

private:
    T& m_variable;
    T m_saved;
};

}  // namespace quelm::archive::detail
