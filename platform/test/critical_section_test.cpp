/*
 * Checks CRITICAL_SECTION as a recursive lock: nested enters by one thread need as many leaves
 * before another thread gets in, and four threads adding to one plain counter must lose no update.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <quelm/win32/critical_section.hpp>

using namespace quelm::win32;

TEST(CriticalSection, OwnerMayEnterAgainOthersWaitForTheLastLeave) {
    CRITICAL_SECTION section;
    InitializeCriticalSection(&section);
    EnterCriticalSection(&section);
    EnterCriticalSection(&section);  // recursive: must not deadlock
    std::atomic<bool> other_inside{false};
    std::thread other([&] {
        EnterCriticalSection(&section);
        other_inside = true;
        LeaveCriticalSection(&section);
    });
    LeaveCriticalSection(&section);
    // One enter is still outstanding here, so the other thread has to wait. The sleep gives it
    // time to reach its own enter; a late start could hide a failure but not cause one.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(other_inside) << "one enter is still held";
    LeaveCriticalSection(&section);
    other.join();
    EXPECT_TRUE(other_inside);
    DeleteCriticalSection(&section);
}

TEST(CriticalSection, SerialisesThreads) {
    CRITICAL_SECTION section;
    InitializeCriticalSection(&section);
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) {
                EnterCriticalSection(&section);
                EnterCriticalSection(&section);
                ++counter;
                LeaveCriticalSection(&section);
                LeaveCriticalSection(&section);
            }
        });
    for (auto& t : threads) t.join();
    // 4 threads times 20000 rounds; a lost update would leave the sum lower.
    EXPECT_EQ(counter, 80000);
    DeleteCriticalSection(&section);
}
