// The C-runtime fallback of the long double and __float128 road.

#include "runtime_fallback.hpp"

#include "binary_format.hpp"
#include "c_locale.hpp"

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <quadmath.h>


namespace quelm::charconv::detail {
namespace {

bool is_infinite(__float128 v) noexcept {
    auto bits = bits_to<uint128>(v) & ~(uint128{1} << 127);
    return bits == uint128{0x7FFF} << 112;
}

constexpr std::size_t stack_copy_size = 1024;

// A zero-terminated copy of [first, end): on the stack when short, else on
// the heap. data() is null when the heap block could not be had.
class terminated_copy {
public:
    terminated_copy(char const* first, char const* end) noexcept {
        std::size_t length = static_cast<std::size_t>(end - first);
        data_ = length < stack_copy_size ? stack_ : static_cast<char*>(std::malloc(length + 1));
        if (!data_) return;
        std::memcpy(data_, first, length);
        data_[length] = '\0';
    }
    ~terminated_copy() {
        if (data_ != stack_) std::free(data_);
    }
    terminated_copy(terminated_copy const&) = delete;
    terminated_copy& operator=(terminated_copy const&) = delete;

    char* data() const noexcept { return data_; }

private:
    char stack_[stack_copy_size];
    char* data_;
};

// The runtime parsers only see texts with a non-zero significand, so a zero
// result is an underflow and an infinite one an overflow.
template <class T>
from_chars_result finish(char const* first, char const* copy, char const* copy_end, T parsed,
                         bool infinite, T& value) noexcept {
    value = parsed;
    char const* ptr = first + (copy_end - copy);
    bool out_of_range = infinite || parsed == 0;
    return {ptr, out_of_range ? std::errc::result_out_of_range : std::errc{}};
}

}  // namespace

from_chars_result from_chars_via_runtime(char const* first, char const* end,
                                         long double& value) noexcept {
    locale_t locale = c_locale();
    terminated_copy copy(first, end);
    if (!locale || !copy.data()) return {first, std::errc::not_enough_memory};
    char* copy_end = nullptr;
    long double parsed = ::strtold_l(copy.data(), &copy_end, locale);
    return finish(first, copy.data(), copy_end, parsed, std::isinf(parsed), value);
}

from_chars_result from_chars_via_quadmath(char const* first, char const* end,
                                          __float128& value) noexcept {
    locale_t locale = c_locale();
    terminated_copy copy(first, end);
    if (!locale || !copy.data()) return {first, std::errc::not_enough_memory};
    char* copy_end = nullptr;
    __float128 parsed;
    {
        c_locale_scope scope(locale);
        parsed = ::strtoflt128(copy.data(), &copy_end);
    }
    return finish(first, copy.data(), copy_end, parsed, is_infinite(parsed), value);
}

}  // namespace quelm::charconv::detail
