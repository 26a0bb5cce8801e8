/*
 * Holds a pointer and a length and neither copies nor owns the characters, so their storage must
 * outlive the view. A standard view of the same character type converts to it implicitly.
 */
#pragma once

// The read-only character range the string-view forms of the conversions take.

#include <cstddef>
#include <string_view>

namespace quelm::core {

template <class Char>
class basic_string_view {
public:
    constexpr basic_string_view() noexcept = default;
    constexpr basic_string_view(Char const* data, std::size_t size) noexcept
        : data_(data), size_(size) {}
    constexpr basic_string_view(std::basic_string_view<Char> text) noexcept
        : data_(text.data()), size_(text.size()) {}

    constexpr Char const* data() const noexcept { return data_; }
    constexpr std::size_t size() const noexcept { return size_; }

private:
    Char const* data_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace quelm::core
