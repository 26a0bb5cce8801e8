#pragma once

// How a wait with `diff` nanoseconds left sets its waitable timer: the due
// time (relative, 100 ns units, the remaining time rounded up to whole
// milliseconds; 0 is due at once) and the tolerable delay in milliseconds
// (32 ms below about 0.66 s, then about a twentieth of the wait, at most 1 s).

#include <cstdint>

namespace quelm::detail {

// deadline - now in nanoseconds, saturated: a deadline far in the past is far
// in the past (never a wrapped, huge remaining time), and one far ahead stays
// far ahead.
constexpr std::int64_t remaining_until(std::int64_t deadline, std::int64_t now) noexcept {
    std::int64_t remaining = 0;
    if (__builtin_sub_overflow(deadline, now, &remaining)) return now > 0 ? INT64_MIN : INT64_MAX;
    return remaining;
}

struct timer_setting {
    std::int64_t due;
    std::uint32_t tolerable_delay_ms;
};

constexpr timer_setting timer_setting_for(std::int64_t diff) noexcept {
    if (diff < 0) return {0, 32};
    auto rounded_ms =
        static_cast<std::int64_t>((static_cast<std::uint64_t>(diff) + 999999) / 1000000);
    if (diff < 659000001) return {diff == 0 ? 0 : -rounded_ms * 10000, 32};
    std::uint64_t tolerance = (static_cast<std::uint64_t>(diff) + 999999) / 20000000;
    return {-rounded_ms * 10000, static_cast<std::uint32_t>(tolerance > 1000 ? 1000 : tolerance)};
}

// A positive remaining time in whole milliseconds, rounded up and kept below
// INFINITE so that a finite wait never becomes an endless one.
constexpr std::uint32_t timeout_ms_for(std::int64_t remaining) noexcept {
    std::uint64_t ms = (static_cast<std::uint64_t>(remaining) + 999999) / 1000000;
    return ms > 0xFFFFFFFEu ? 0xFFFFFFFEu : static_cast<std::uint32_t>(ms);
}

}  // namespace quelm::detail
