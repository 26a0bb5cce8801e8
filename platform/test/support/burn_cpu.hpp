#pragma once

// Test support: make the calling thread use processor time.

#include <time.h>

#include <chrono>

namespace quelm::test {

// Spins until this thread has used `how_long` of processor time by the C
// library's own count, however busy the machine is (at most 10 s of wall time).
inline void burn_cpu(std::chrono::milliseconds how_long) {
    auto thread_cpu = [] {
        timespec ts;
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
    };
    auto until = thread_cpu() + how_long;
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    volatile unsigned sink = 0;
    while (thread_cpu() < until && std::chrono::steady_clock::now() < give_up) sink = sink + 1;
}

}  // namespace quelm::test
