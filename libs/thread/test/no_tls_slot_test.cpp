// A process whose thread-local slot cannot be allocated: the slot is made on
// first need, so the failure is armed before anything of the library runs.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <quelm/thread/this_thread.hpp>
#include <quelm/thread/thread.hpp>
#include <quelm/thread/tss.hpp>
#include <quelm/win32/errors.hpp>
#include <quelm/win32/testing.hpp>

namespace {
char key;
void call_with(void (*func)(void*), void* value) {
    func(value);
}
void ignore(void*) {}
}  // namespace

TEST(NoTlsSlot, ThreadsStillRunAndNothingFindsARecord) {
    quelm::win32::testing::fail_next("TlsAlloc", quelm::win32::ERROR_NO_MORE_ITEMS);
    std::atomic<bool> ran{false}, had_record{true};
    quelm::thread t([&] {
        ran = true;
        had_record = quelm::detail::get_current_thread_data() != nullptr;
    });
    t.join();
    EXPECT_TRUE(ran.load());
    EXPECT_FALSE(had_record.load());

    // Lookups find nothing; a store cannot keep its value and says so.
    EXPECT_EQ(quelm::detail::get_tss_data(&key), nullptr);
    EXPECT_THROW(quelm::detail::set_tss_data(&key, call_with, ignore, &key, true),
                 quelm::thread_resource_error);
    EXPECT_EQ(quelm::detail::get_current_thread_data(), nullptr);
    EXPECT_FALSE(quelm::this_thread::interruption_enabled());
    quelm::this_thread::interruption_point();
}
