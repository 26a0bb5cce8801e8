/*
 * Checks GetProcessTimes and GetThreadTimes against processor time that burn_cpu really uses. Both
 * have the same signature, so one table drives the shared checks, pairing each function with the
 * pseudo handle it accepts. The remaining tests separate thread time from process time and fix the
 * error code for bad handles, null outputs and injected failures.
 */
#include <gtest/gtest.h>

#include "support/burn_cpu.hpp"

#include <time.h>

#include <chrono>
#include <thread>

#include <quelm/win32/errors.hpp>
#include <quelm/win32/process_times.hpp>
#include <quelm/win32/testing.hpp>
#include <quelm/win32/time.hpp>

using namespace quelm::win32;
namespace win32 = quelm::win32;

namespace {

using quelm::test::burn_cpu;

// Joins the two 32-bit halves of a FILETIME. The high half is widened before the shift, since
// shifting a 32-bit value by 32 is undefined; high 1 and low 0 give 4294967296.
std::uint64_t ticks(FILETIME t) {
    return (std::uint64_t{t.dwHighDateTime} << 32) | t.dwLowDateTime;
}

struct times {
    FILETIME creation, exit, kernel, user;
};

using times_call = BOOL (*)(HANDLE, FILETIME*, FILETIME*, FILETIME*, FILETIME*) noexcept;

struct clock_call {
    // Labels failures and also selects the function that scoped_failure makes fail, so it must
    // match the function's real name.
    char const* name;
    times_call call;
    HANDLE (*self)() noexcept;
};

const clock_call calls[] = {
    {"GetProcessTimes", GetProcessTimes, GetCurrentProcess},
    {"GetThreadTimes", GetThreadTimes, GetCurrentThread},
};


}  // namespace

TEST(ProcessTimes, UserTimeGrowsWithWorkAndCreationIsInThePast) {
    for (const auto& c : calls) {
        times before{}, after{};
        ASSERT_TRUE(c.call(c.self(), &before.creation, &before.exit, &before.kernel, &before.user))
            << c.name;
        burn_cpu(std::chrono::milliseconds(100));
        ASSERT_TRUE(c.call(c.self(), &after.creation, &after.exit, &after.kernel, &after.user))
            << c.name;
        // User and kernel time are added because the spinning thread may also spend time in system
        // calls for its clock reads.
        std::uint64_t busy =
            (ticks(after.user) + ticks(after.kernel)) - (ticks(before.user) + ticks(before.kernel));
        // 100 ms of work is 1000000 units, so the lower bound accepts half of it and the upper
        // bound is 5 s.
        EXPECT_GE(busy, 500000u) << c.name << ": at least 50 ms of 100 ns units";
        EXPECT_LT(busy, 50000000u) << c.name;
        EXPECT_EQ(ticks(after.exit), 0u) << c.name;
        FILETIME now;
        GetSystemTimeAsFileTime(&now);
        EXPECT_GT(ticks(after.creation), 0u) << c.name;
        EXPECT_LE(ticks(after.creation), ticks(now)) << c.name;
        // 36000000000 units of 100 ns make one hour.
        EXPECT_GT(ticks(after.creation), ticks(now) - 36000000000ull * 24)
            << c.name << ": within a day";
    }
}

TEST(ProcessTimes, ThreadTimesAreThoseOfTheCallingThread) {
    burn_cpu(std::chrono::milliseconds(100));
    times fresh{};
    std::thread([&] {
        GetThreadTimes(GetCurrentThread(), &fresh.creation, &fresh.exit, &fresh.kernel,
                       &fresh.user);
    }).join();
    // The calling thread has just burned 100 ms, so a count for the whole process would exceed
    // this 50 ms limit.
    EXPECT_LT(ticks(fresh.user) + ticks(fresh.kernel), 500000u) << "a new thread has used little";
}

TEST(ProcessTimes, FailuresSetTheLastError) {
    times t{};
    struct Case {
        char const* what;
        times_call call;
        HANDLE handle;
        DWORD want;
    };
    const Case cases[] = {
        {"thread pseudo handle to GetProcessTimes", GetProcessTimes, GetCurrentThread(),
         ERROR_INVALID_HANDLE},
        {"process pseudo handle to GetThreadTimes", GetThreadTimes, GetCurrentProcess(),
         ERROR_INVALID_HANDLE},
        {"null handle", GetProcessTimes, nullptr, ERROR_INVALID_HANDLE},
        {"null handle", GetThreadTimes, nullptr, ERROR_INVALID_HANDLE},
    };
    for (const auto& c : cases) {
        // Clearing the last error first keeps a code left by an earlier call from passing the
        // check.
        SetLastError(0);
        EXPECT_FALSE(c.call(c.handle, &t.creation, &t.exit, &t.kernel, &t.user)) << c.what;
        EXPECT_EQ(GetLastError(), c.want) << c.what;
    }
    for (const auto& c : calls) {
        SetLastError(0);
        EXPECT_FALSE(c.call(c.self(), &t.creation, nullptr, &t.kernel, &t.user)) << c.name;
        EXPECT_EQ(GetLastError(), ERROR_NOACCESS) << c.name;
        // Declared after the null-pointer check and inside the loop, so the injected failure
        // covers only the call below and ends with each pass.
        win32::testing::scoped_failure failure(c.name, ERROR_ACCESS_DENIED);
        EXPECT_FALSE(c.call(c.self(), &t.creation, &t.exit, &t.kernel, &t.user)) << c.name;
        EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED) << c.name;
    }
}
