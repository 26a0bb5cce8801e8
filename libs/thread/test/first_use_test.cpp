// The library's thread-local slot is made on first need: 32 threads needing
// it at once must make exactly one, all find their records, and no once
// event may outlive the race.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include <quelm/thread/detail/thread_data.hpp>
#include <quelm/win32/handles.hpp>
#include <quelm/win32/testing.hpp>
#include <quelm/win32/tls.hpp>

namespace {
char key;
std::atomic<int> cleanups{0};
void call_with(void (*func)(void*), void* value) {
    func(value);
}
void count_cleanup(void*) {
    cleanups.fetch_add(1);
}
}  // namespace

TEST(FirstUse, RacingThreadsMakeOneSlotAndAllFindTheirValues) {
    constexpr int threads = 32;
    std::atomic<int> ready{0}, found{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> racers;
    for (int i = 0; i < threads; ++i)
        racers.emplace_back([&] {
            ready.fetch_add(1);
            while (!go.load()) std::this_thread::yield();
            int mine = 0;
            quelm::detail::set_tss_data(&key, call_with, count_cleanup, &mine, true);
            if (quelm::detail::get_tss_data(&key) == &mine) found.fetch_add(1);
        });
    while (ready.load() < threads) std::this_thread::yield();
    go = true;
    for (auto& t : racers) t.join();
    EXPECT_EQ(found.load(), threads);
    EXPECT_EQ(cleanups.load(), threads);
    EXPECT_EQ(quelm::win32::testing::named_objects(), 0u);

    // Exactly one slot went to the library.
    std::vector<quelm::win32::DWORD> rest;
    for (quelm::win32::DWORD slot;
         (slot = quelm::win32::TlsAlloc()) != quelm::win32::TLS_OUT_OF_INDEXES;)
        rest.push_back(slot);
    EXPECT_EQ(rest.size(), quelm::win32::TLS_MINIMUM_AVAILABLE - 1);
    for (auto slot : rest) quelm::win32::TlsFree(slot);
}
