#pragma once

// Name-value pairs: a value with the element name under which a format that
// names its items (XML) stores it. Formats without names store the value
// alone.
//
//   ar & make_nvp("count", count);
//   ar & QUELM_SERIALIZATION_NVP(count);   // the same, named after the variable

namespace quelm::serialization {

template <class T>
class nvp {
public:
    nvp(char const* name, T& value) noexcept : m_name(name), m_value(&value) {}
    char const* name() const noexcept { return m_name; }
    T& value() const noexcept { return *m_value; }
    T const& const_value() const noexcept { return *m_value; }

private:
    char const* m_name;
    T* m_value;
};

template <class T>
nvp<T> const make_nvp(char const* name, T& value) noexcept {
    return nvp<T>(name, value);
}

template <class T>
struct is_nvp {
    static constexpr bool value = false;
};
template <class T>
struct is_nvp<nvp<T>> {
    static constexpr bool value = true;
};

}  // namespace quelm::serialization

#define QUELM_SERIALIZATION_NVP(name) ::quelm::serialization::make_nvp(#name, name)
