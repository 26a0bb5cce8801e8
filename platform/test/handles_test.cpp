/*
 * Drives the event, semaphore, waitable timer, multiple-wait and named-object calls on real
 * handles and checks both the result and the last error. Objects are mostly made and probed
 * through two small helpers: one creates an event, the other does a wait with zero timeout. A
 * successful probe is itself a wait and so uses up an auto-reset signal, a semaphore count or a
 * synchronisation timer, which makes the order of the probes part of what each test proves. Error
 * codes are read straight after the failing call, before another call can replace them.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#include <quelm/win32/errors.hpp>
#include <quelm/win32/handles.hpp>
#include <quelm/win32/testing.hpp>
#include <quelm/win32/time.hpp>

using namespace quelm::win32;
namespace win32_testing = quelm::win32::testing;
using namespace std::chrono_literals;
using clock_type = std::chrono::steady_clock;

namespace {

// Returns null on failure and leaves the last error for the caller to check. Without a name the
// event can be shared only through its handle.
HANDLE event(bool manual, bool initial, LPCSTR name = nullptr) {
    return CreateEventA(nullptr, manual ? TRUE : FALSE, initial ? TRUE : FALSE, name);
}

// Does not block, but is no pure query: WAIT_OBJECT_0 means the signal has been taken, unless the
// object is a manual-reset event.
DWORD poll(HANDLE h) {
    return WaitForSingleObjectEx(h, 0, FALSE);
}

}  // namespace

TEST(Events, AutoResetReleasesOneWaitAndManualResetStays) {
    HANDLE autoreset = event(false, false);
    HANDLE manual = event(true, false);
    ASSERT_TRUE(autoreset && manual);
    EXPECT_EQ(poll(autoreset), WAIT_TIMEOUT);
    ASSERT_TRUE(SetEvent(autoreset));
    ASSERT_TRUE(SetEvent(autoreset));  // a second set changes nothing
    EXPECT_EQ(poll(autoreset), WAIT_OBJECT_0);
    // An event holds a state, not a count, so the two sets above paid for one wait and this one
    // finds nothing.
    EXPECT_EQ(poll(autoreset), WAIT_TIMEOUT);
    ASSERT_TRUE(SetEvent(manual));
    EXPECT_EQ(poll(manual), WAIT_OBJECT_0);
    EXPECT_EQ(poll(manual), WAIT_OBJECT_0);
    ASSERT_TRUE(ResetEvent(manual));
    EXPECT_EQ(poll(manual), WAIT_TIMEOUT);
    EXPECT_TRUE(CloseHandle(autoreset));
    EXPECT_TRUE(CloseHandle(manual));
}

TEST(Waits, LowestSignalledIndexWinsAndOnlyItIsConsumed) {
    HANDLE a = event(false, false), b = event(false, true), c = event(false, true);
    HANDLE handles[] = {a, b, c};
    // Both b and c are signalled, so index 1 is the lowest match. Only b is reset by this wait;
    // the poll of c below then finds its signal still there and takes it.
    EXPECT_EQ(WaitForMultipleObjectsEx(3, handles, FALSE, 0, FALSE), WAIT_OBJECT_0 + 1);
    EXPECT_EQ(poll(c), WAIT_OBJECT_0) << "the later signalled object was consumed too";
    EXPECT_EQ(WaitForMultipleObjectsEx(3, handles, FALSE, 0, FALSE), WAIT_TIMEOUT);
    SetEvent(a);
    SetEvent(c);
    // With b unset, a wait for all must time out without taking a or c. The next wait proves that:
    // only b is set in between, yet all three are found signalled.
    EXPECT_EQ(WaitForMultipleObjectsEx(3, handles, TRUE, 0, FALSE), WAIT_TIMEOUT);
    SetEvent(b);
    EXPECT_EQ(WaitForMultipleObjectsEx(3, handles, TRUE, 0, FALSE), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForMultipleObjectsEx(3, handles, FALSE, 0, FALSE), WAIT_TIMEOUT);
    for (HANDLE h : handles) CloseHandle(h);
}

TEST(Waits, BadArgumentsFailWithTheirErrors) {
    HANDLE closed = event(false, true);
    CloseHandle(closed);
    struct Case {
        char const* what;
        DWORD count;
        HANDLE handle;
        DWORD error;
    };
    const Case cases[] = {
        {"closed handle", 1, closed, ERROR_INVALID_HANDLE},
        {"null handle", 1, nullptr, ERROR_INVALID_HANDLE},
        {"pseudo handle", 1, GetCurrentThread(), ERROR_INVALID_HANDLE},
        {"no handles", 0, nullptr, ERROR_INVALID_PARAMETER},
        {"too many handles", MAXIMUM_WAIT_OBJECTS + 1, nullptr, ERROR_INVALID_PARAMETER},
    };
    // One slot more than the limit, all null. The oversized count is expected to give
    // ERROR_INVALID_PARAMETER although its handles are null too, so the count has to be checked
    // before the handles.
    HANDLE many[MAXIMUM_WAIT_OBJECTS + 1] = {};
    for (auto const& c : cases) {
        many[0] = c.handle;
        // Cleared so that a case cannot pass on the error left by the one before it.
        SetLastError(0);
        // The infinite timeout shows that bad arguments are refused at once: a wait that accepted
        // the running thread's pseudo handle would hang here.
        EXPECT_EQ(WaitForMultipleObjectsEx(c.count, many, FALSE, INFINITE, FALSE), WAIT_FAILED)
            << c.what;
        EXPECT_EQ(GetLastError(), c.error) << c.what;
    }
    EXPECT_FALSE(CloseHandle(closed));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(SetEvent(closed));
}

TEST(Waits, TimeoutsAndWakeUpsFromOtherThreads) {
    HANDLE e = event(false, false);
    auto start = clock_type::now();
    EXPECT_EQ(WaitForSingleObjectEx(e, 30, FALSE), WAIT_TIMEOUT);
    // Only a lower bound is checked, since a busy machine can delay the wake-up by an unknown
    // amount. The steady clock keeps system time changes out of the measurement.
    EXPECT_GE(clock_type::now() - start, 30ms);
    std::thread setter([e] {
        // The pause makes it likely that the main thread is already blocked. If it is not, the
        // test still passes, because the event keeps its signal until a wait takes it.
        std::this_thread::sleep_for(20ms);
        SetEvent(e);
    });
    EXPECT_EQ(WaitForSingleObjectEx(e, INFINITE, FALSE), WAIT_OBJECT_0);
    setter.join();
    CloseHandle(e);
}

TEST(Waits, ClosingAHandleWhileAnotherThreadWaitsKeepsTheObject) {
    HANDLE e = event(true, false);
    HANDLE copy = nullptr;
    // Both handles refer to one event, so it can still be signalled through the copy once the
    // waited-on handle is closed.
    ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), e, GetCurrentProcess(), &copy, 0, FALSE,
                                DUPLICATE_SAME_ACCESS));
    // Starts at a value other than WAIT_OBJECT_0, which is zero, so a result that was not stored
    // cannot look like success.
    std::atomic<DWORD> result{0xDEAD};
    std::thread waiter([&] { result = WaitForSingleObjectEx(e, 5000, FALSE); });
    // The waiter has to be inside its wait before the handle is closed; a wait begun afterwards
    // would be given a closed handle. The 5000 ms limit keeps a lost wake-up from hanging the
    // join.
    std::this_thread::sleep_for(20ms);
    CloseHandle(e);
    SetEvent(copy);
    waiter.join();
    EXPECT_EQ(result.load(), WAIT_OBJECT_0);
    CloseHandle(copy);
}

TEST(Semaphores, CountsAndTheMaximum) {
    HANDLE s = CreateSemaphoreA(nullptr, 1, 3, nullptr);
    ASSERT_NE(s, nullptr);
    LONG previous = -1;
    // The count goes from 1 to the maximum of 3, and the call reports the count before the
    // release.
    EXPECT_TRUE(ReleaseSemaphore(s, 2, &previous));
    EXPECT_EQ(previous, 1);
    // 3 + 1 would pass the maximum, so the release fails as a whole and the count stays 3. Exactly
    // three polls succeed below.
    EXPECT_FALSE(ReleaseSemaphore(s, 1, &previous));
    EXPECT_EQ(GetLastError(), ERROR_TOO_MANY_POSTS);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(poll(s), WAIT_OBJECT_0) << i;
    EXPECT_EQ(poll(s), WAIT_TIMEOUT);
    EXPECT_EQ(CreateSemaphoreA(nullptr, 4, 3, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    CloseHandle(s);
}

TEST(Timers, DueTimesRelativeAbsoluteAndPast) {
    HANDLE t = CreateWaitableTimerA(nullptr, FALSE, nullptr);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(poll(t), WAIT_TIMEOUT) << "an unset timer is not signalled";
    LARGE_INTEGER due;
    // Joins the two halves of the FILETIME into one count of 100 ns units, the same scale that
    // absolute due times use. The high half is widened before the shift so that its bits are not
    // lost.
    auto system_time_now = [] {
        FILETIME now;
        GetSystemTimeAsFileTime(&now);
        return (LONGLONG{now.dwHighDateTime} << 32) | now.dwLowDateTime;
    };
    struct Case {
        char const* what;
        bool absolute;  // `due` is then added to the system time when the timer is set
        LONGLONG due;
        bool due_at_once;
    };
    // Due times are in 100 ns units: 10,000 make a millisecond, so 300,000 is 30 ms and 10,000,000
    // is one second. A negative value counts from the moment of setting; zero and positive values
    // are points in system time.
    const Case cases[] = {
        {"zero is an absolute time long past", false, 0, true},
        {"absolute past", true, -10000000, true},
        {"relative 30 ms", false, -300000, false},
        {"absolute 30 ms ahead", true, 300000, false},
    };
    for (auto const& c : cases) {
        // Absolute times are worked out here and not in the table, because the waits of earlier
        // cases would otherwise eat into the 30 ms.
        due.QuadPart = c.absolute ? system_time_now() + c.due : c.due;
        ASSERT_TRUE(SetWaitableTimer(t, &due, 0, nullptr, nullptr, FALSE)) << c.what;
        auto start = clock_type::now();
        if (c.due_at_once) {
            EXPECT_EQ(poll(t), WAIT_OBJECT_0) << c.what;
        } else {
            EXPECT_EQ(poll(t), WAIT_TIMEOUT) << c.what;
            EXPECT_EQ(WaitForSingleObjectEx(t, 5000, FALSE), WAIT_OBJECT_0) << c.what;
            // Allows 5 ms of slack: the start is read after the timer was set, and an absolute due
            // time follows the system clock, not the steady one.
            EXPECT_GE(clock_type::now() - start, 25ms) << c.what;
        }
        EXPECT_EQ(poll(t), WAIT_TIMEOUT) << c.what << ": a synchronisation timer releases one wait";
    }
    // A valid due time leaves the completion routine as the only reason for the refusal.
    due.QuadPart = 0;
    EXPECT_FALSE(SetWaitableTimer(
        t, &due, 0, [](LPVOID, DWORD, DWORD) {}, nullptr, FALSE));
    EXPECT_EQ(GetLastError(), ERROR_CALL_NOT_IMPLEMENTED);
    CloseHandle(t);
}

TEST(Timers, RelativeDueTimesCenturiesAheadAreNeverDue) {
    HANDLE t = CreateWaitableTimerA(nullptr, FALSE, nullptr);
    ASSERT_NE(t, nullptr);
    // Each of these, added to the monotonic time, overflowed into the past.
    const LONGLONG dues[] = {-(INT64_MAX / 100), -(INT64_MAX / 100) + 1,
                             -(INT64_MAX / 100) + 100000000000, INT64_MIN};
    for (LONGLONG due_units : dues) {
        LARGE_INTEGER due;
        due.QuadPart = due_units;
        ASSERT_TRUE(SetWaitableTimer(t, &due, 0, nullptr, nullptr, FALSE)) << due_units;
        EXPECT_EQ(poll(t), WAIT_TIMEOUT) << due_units;
    }
    CloseHandle(t);
}

TEST(Timers, ATimerInAWaitWakesItAndLosesTiesToEarlierHandles) {
    HANDLE target = event(true, true);
    HANDLE timer = CreateWaitableTimerA(nullptr, FALSE, nullptr);
    LARGE_INTEGER due;
    due.QuadPart = 0;
    SetWaitableTimerEx(timer, &due, 0, nullptr, nullptr, nullptr, 32);
    HANDLE handles[] = {target, timer};
    // Both objects are signalled, and the event wins by its lower index. The timer must keep its
    // signal, since it is not set again before the second wait, which would otherwise block for
    // good.
    EXPECT_EQ(WaitForMultipleObjectsEx(2, handles, FALSE, INFINITE, FALSE), WAIT_OBJECT_0);
    ResetEvent(target);
    EXPECT_EQ(WaitForMultipleObjectsEx(2, handles, FALSE, INFINITE, FALSE), WAIT_OBJECT_0 + 1);
    CloseHandle(target);
    CloseHandle(timer);
}

TEST(NamedEvents, CreateOpensAnExistingNameAndTheNameGoesWithTheLastHandle) {
    char const* name = "Local\\quelm-handles-test";
    // Counts are compared with this baseline, so names held elsewhere in the process do not
    // matter.
    std::size_t names = win32_testing::named_objects();
    HANDLE first = event(true, false, name);
    ASSERT_NE(first, nullptr);
    // Creating and opening both return a valid handle; the last error alone tells them apart, so a
    // fresh create has to reset it.
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    HANDLE second = event(false, true, name);  // opens: mode and state ignored
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_NE(first, second);
    EXPECT_EQ(poll(first), WAIT_TIMEOUT);
    HANDLE opened = OpenEventA(SYNCHRONIZE | EVENT_MODIFY_STATE, FALSE, name);
    ASSERT_NE(opened, nullptr);
    SetEvent(opened);
    // The order matters: had the second call made the event auto-reset, this poll would take the
    // signal and the next would time out.
    EXPECT_EQ(poll(second), WAIT_OBJECT_0);
    EXPECT_EQ(poll(first), WAIT_OBJECT_0) << "manual reset, as first created";
    EXPECT_EQ(win32_testing::named_objects(), names + 1);
    CloseHandle(first);
    CloseHandle(second);
    // Two of three handles are closed, and the remaining one keeps the name alive.
    EXPECT_EQ(win32_testing::named_objects(), names + 1);
    CloseHandle(opened);
    EXPECT_EQ(win32_testing::named_objects(), names);
    EXPECT_EQ(OpenEventA(SYNCHRONIZE, FALSE, name), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

    // Semaphores and events share one set of names, so a name in use by another kind of object is
    // an error and not an open.
    HANDLE semaphore = CreateSemaphoreA(nullptr, 0, 1, "Local\\quelm-kind-clash");
    EXPECT_EQ(event(false, false, "Local\\quelm-kind-clash"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    CloseHandle(semaphore);
}

TEST(KernelObjects, LiveCountsFollowCreationAndClose) {
    std::size_t before = win32_testing::live_objects(win32_testing::object_type::semaphore);
    HANDLE s = CreateSemaphoreA(nullptr, 0, 1, nullptr);
    EXPECT_EQ(win32_testing::live_objects(win32_testing::object_type::semaphore), before + 1);
    CloseHandle(s);
    EXPECT_EQ(win32_testing::live_objects(win32_testing::object_type::semaphore), before);
    {
        // The inner block limits how long the failure object lives. The error given here is the
        // one the caller sees.
        win32_testing::scoped_failure fail("CreateEventA", ERROR_NOT_ENOUGH_MEMORY);
        EXPECT_EQ(event(false, false), nullptr);
        EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
    }
}
