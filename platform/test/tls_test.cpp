/*
 * Tests thread-local slots and the hooks that run when a thread ends. The slot tests follow one
 * slot through allocation, use from two threads and release, then allocate until none are left.
 * The hook test counts calls through file-level variables, because a hook receives no argument,
 * and joins each thread before reading the counts.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include <quelm/win32/errors.hpp>
#include <quelm/win32/tls.hpp>

using namespace quelm::win32;

namespace {

DWORD hook_slot = TLS_OUT_OF_INDEXES;
std::atomic<int> hook_calls{0};
std::atomic<int> values_seen{0};
std::atomic<int> restore_rounds{0};

// Reads its slot (it must still be readable), and stores once more on the
// first call to see the dispatch come back.
void detach_hook() noexcept {
    hook_calls.fetch_add(1);
    // True only for the value the thread itself stored; a later round finds &hook_calls, so
    // values_seen counts the first round alone.
    if (TlsGetValue(hook_slot) == &hook_slot) values_seen.fetch_add(1);
    if (restore_rounds.fetch_add(1) == 0) TlsSetValue(hook_slot, &hook_calls);
}

}  // namespace

TEST(ThreadLocalSlots, ValuesArePerThreadAndForgottenWhenTheSlotIsFreed) {
    DWORD slot = TlsAlloc();
    ASSERT_NE(slot, TLS_OUT_OF_INDEXES);
    // Null can be a stored value or a failure, so the last error tells them apart: untouched for
    // an empty slot, ERROR_INVALID_PARAMETER for a freed one.
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(TlsGetValue(slot), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    int mine = 1;
    ASSERT_TRUE(TlsSetValue(slot, &mine));
    // Starts non-null, so the null seen later must come from the other thread's read.
    void* seen_elsewhere = &mine;
    std::thread([&] { seen_elsewhere = TlsGetValue(slot); }).join();
    EXPECT_EQ(seen_elsewhere, nullptr);
    EXPECT_EQ(TlsGetValue(slot), &mine);
    ASSERT_TRUE(TlsFree(slot));
    EXPECT_EQ(TlsGetValue(slot), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    DWORD again = TlsAlloc();
    // Getting the same index again is not guaranteed, so the check applies only when it happens.
    if (again == slot) {
        EXPECT_EQ(TlsGetValue(again), nullptr) << "an old value came back";
    }
    TlsFree(again);
}

TEST(ThreadLocalSlots, AllocationStopsAtTheMinimumAvailable) {
    std::vector<DWORD> taken;
    for (;;) {
        DWORD slot = TlsAlloc();
        if (slot == TLS_OUT_OF_INDEXES) break;
        taken.push_back(slot);
        // Ends the loop if allocation never runs out.
        ASSERT_LE(taken.size(), TLS_MINIMUM_AVAILABLE);
    }
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_ITEMS);
    EXPECT_GE(taken.size(), 1u);
    // Gives the slots back, since later tests need one.
    for (DWORD slot : taken) EXPECT_TRUE(TlsFree(slot));
}

TEST(ThreadDetach, HooksRunOnEndingThreadsWithSlotsReadableAndComeBackAfterAStore) {
    hook_slot = TlsAlloc();
    ASSERT_NE(hook_slot, TLS_OUT_OF_INDEXES);
    ASSERT_TRUE(add_thread_detach_hook(&detach_hook));
    // The first round finds &hook_slot and stores &hook_calls; that store brings a second round,
    // which stores nothing and ends the dispatch.
    std::thread([] { TlsSetValue(hook_slot, &hook_slot); }).join();
    EXPECT_EQ(values_seen.load(), 1);
    EXPECT_EQ(hook_calls.load(), 2) << "the hook stored again, so it runs once more";

    hook_calls = 0;
    std::thread([] {}).join();  // stored nothing: no dispatch
    EXPECT_EQ(hook_calls.load(), 0);

    remove_thread_detach_hook(&detach_hook);
    // Set back to zero so that a hook still registered would behave as in the first run and show
    // up in hook_calls.
    restore_rounds = 0;
    std::thread([] { TlsSetValue(hook_slot, &hook_slot); }).join();
    EXPECT_EQ(hook_calls.load(), 0);
    TlsFree(hook_slot);
}
