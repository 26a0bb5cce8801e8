/*
 * Checks how the clocks report failed and successful reads, by making a named system call fail
 * through scoped_failure. One table of failing reads drives two tests, first with an ordinary
 * error code and then with the throwing sentinel. The remaining tests cover the forms without an
 * error code, the steady clock's retries and the clearing of a stale code. The system clock has no
 * row in the table, since its read cannot fail.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <typeinfo>

#include <quelm/chrono/chrono.hpp>
#include <quelm/exception/wrapexcept.hpp>
#include <quelm/system/system_error.hpp>
#include <quelm/win32/errors.hpp>
#include <quelm/win32/testing.hpp>

namespace chrono = quelm::chrono;
namespace sys = quelm::system;
namespace win32 = quelm::win32;

namespace {

// One failing clock read: what to break, the code the clock must report and
// the prefix of its exception text.
struct failure_case {
    char const* clock;
    char const* call;
    // The error given to the failing call. It can differ from want_code, because a clock may
    // report a code of its own.
    win32::DWORD injected;
    int want_code;
    char const* prefix;
    bool (*read_zero)(sys::error_code&);  // the error-code form gave zero counts
    // Same read with the result discarded, for the test that expects an exception.
    void (*read)(sys::error_code&);
};

// Comparing with the clock's own zero() lets one template serve both the plain counts and the
// process_times record, where all three counts must be zero.
template <class Clock>
bool read_is_zero(sys::error_code& ec) {
    return Clock::now(ec).time_since_epoch() == Clock::duration::zero();
}

// Returns nothing, so that reads of clocks with different time points fit one function pointer
// type.
template <class Clock>
void read(sys::error_code& ec) {
    (void)Clock::now(ec);
}

// In the first row access is denied (5) but 50 is wanted, because the steady clock reports
// ERROR_NOT_SUPPORTED for a failed frequency query. The other rows expect the injected code
// unchanged. The runtime clock's row uses an errno value, which the clock passes on in the system
// category.
const failure_case cases[] = {
    {"steady", "QueryPerformanceFrequency", win32::ERROR_ACCESS_DENIED, 50, "chrono::steady_clock",
     read_is_zero<chrono::steady_clock>, read<chrono::steady_clock>},
    {"steady", "QueryPerformanceCounter", win32::ERROR_INVALID_HANDLE, 6, "chrono::steady_clock",
     read_is_zero<chrono::steady_clock>, read<chrono::steady_clock>},
    {"process real", "clock", EOVERFLOW, EOVERFLOW, "chrono::process_real_cpu_clock",
     read_is_zero<chrono::process_real_cpu_clock>, read<chrono::process_real_cpu_clock>},
    {"process user", "GetProcessTimes", win32::ERROR_ACCESS_DENIED, 5,
     "chrono::process_user_cpu_clock", read_is_zero<chrono::process_user_cpu_clock>,
     read<chrono::process_user_cpu_clock>},
    {"process system", "GetProcessTimes", win32::ERROR_ACCESS_DENIED, 5,
     "chrono::process_system_cpu_clock", read_is_zero<chrono::process_system_cpu_clock>,
     read<chrono::process_system_cpu_clock>},
    {"process cpu", "GetProcessTimes", win32::ERROR_INVALID_HANDLE, 6, "chrono::process_cpu_clock",
     read_is_zero<chrono::process_cpu_clock>, read<chrono::process_cpu_clock>},
    {"thread", "GetThreadTimes", win32::ERROR_INVALID_HANDLE, 6, "chrono::thread_clock",
     read_is_zero<chrono::thread_clock>, read<chrono::thread_clock>},
};

}  // namespace

TEST(ClockErrors, FailedReadsStoreTheSystemCodeAndReturnZero) {
    for (const auto& c : cases) {
        // Declared inside the loop, so each row's injected failure ends before the next row
        // starts.
        win32::testing::scoped_failure failure(c.call, c.injected);
        sys::error_code ec;
        EXPECT_TRUE(c.read_zero(ec)) << c.clock << " on " << c.call;
        EXPECT_EQ(ec.value(), c.want_code) << c.clock << " on " << c.call;
        EXPECT_EQ(ec.category(), sys::system_category()) << c.clock;
        EXPECT_TRUE(ec.failed()) << c.clock;
        EXPECT_EQ(ec, sys::error_code(c.want_code, sys::system_category())) << c.clock;
    }
}

TEST(ClockErrors, TheThrowingSentinelThrowsAWrappedSystemErrorWithThePrefix) {
    for (const auto& c : cases) {
        win32::testing::scoped_failure failure(c.call, c.injected);
        try {
            c.read(sys::throwing_code);
            // Reached only when the read returned normally, which would otherwise let the test
            // pass without checking anything.
            ADD_FAILURE() << c.clock << " on " << c.call << ": nothing thrown";
        } catch (sys::system_error const& e) {
            // The expected text is the prefix, a colon and a space, then the message of the same
            // code built independently of the clock.
            std::string want = std::string(c.prefix) + ": " +
                               sys::error_code(c.want_code, sys::system_category()).what();
            EXPECT_EQ(e.what(), want) << c.clock;
            EXPECT_EQ(e.code().value(), c.want_code) << c.clock;
            // typeid on the caught reference gives the dynamic type, so this proves that the
            // wrapper was thrown and not a plain system_error, which the handler would catch as
            // well.
            EXPECT_EQ(typeid(e), typeid(quelm::wrapexcept<sys::system_error>)) << c.clock;
        }
    }
}

TEST(ClockErrors, NoThrowFormsGiveZeroCountsOnFailure) {
    {
        win32::testing::scoped_failure failure("QueryPerformanceFrequency",
                                               win32::ERROR_ACCESS_DENIED);
        EXPECT_EQ(chrono::steady_clock::now().time_since_epoch().count(), 0);
    }
    {
        // The count is 3 because three clocks are read below and each calls GetProcessTimes once.
        win32::testing::scoped_failure failure("GetProcessTimes", win32::ERROR_ACCESS_DENIED, 3);
        EXPECT_EQ(chrono::process_user_cpu_clock::now().time_since_epoch().count(), 0);
        EXPECT_EQ(chrono::process_system_cpu_clock::now().time_since_epoch().count(), 0);
        EXPECT_EQ(chrono::process_cpu_clock::now().time_since_epoch().count(),
                  chrono::process_times(0, 0, 0));
    }
    {
        win32::testing::scoped_failure failure("GetThreadTimes", win32::ERROR_ACCESS_DENIED);
        EXPECT_EQ(chrono::thread_clock::now().time_since_epoch().count(), 0);
    }
    {
        // The real clock passes the runtime clock's failure value on.
        win32::testing::scoped_failure failure("clock", EOVERFLOW);
        EXPECT_EQ(chrono::process_real_cpu_clock::now().time_since_epoch().count(), -1000000);
    }
}

TEST(ClockErrors, SteadyClockRetriesAFailedCounterReadThreeTimes) {
    struct Case {
        unsigned failures;
        bool read;
    };
    // The clock makes four attempts in all. After 1 or 3 failures a later attempt still succeeds,
    // while 4 failures use up the attempts and leave the zero time point.
    const Case retries[] = {{1, true}, {3, true}, {4, false}};
    for (const auto& c : retries) {
        win32::testing::scoped_failure failure("QueryPerformanceCounter",
                                               win32::ERROR_INVALID_HANDLE, c.failures);
        // A count other than zero stands for a successful read.
        EXPECT_EQ(chrono::steady_clock::now().time_since_epoch().count() != 0, c.read)
            << c.failures << " failures";
    }
}

TEST(ClockErrors, ASuccessfulReadClearsAFailedCode) {
    struct Case {
        char const* clock;
        void (*read)(sys::error_code&);
    };
    // The system clock is listed here too, since its error-code form also clears the code.
    const Case clocks[] = {
        {"steady", read<chrono::steady_clock>},
        {"system", read<chrono::system_clock>},
        {"process real", read<chrono::process_real_cpu_clock>},
        {"process user", read<chrono::process_user_cpu_clock>},
        {"process system", read<chrono::process_system_cpu_clock>},
        {"process cpu", read<chrono::process_cpu_clock>},
        {"thread", read<chrono::thread_clock>},
    };
    for (const auto& c : clocks) {
        // Starts from a failed code, so a clock that forgot to clear it would be noticed.
        sys::error_code ec(5, sys::system_category());
        c.read(ec);
        EXPECT_EQ(ec, sys::error_code()) << c.clock;
        EXPECT_FALSE(ec.failed()) << c.clock;
        // The sentinel is never written on success.
        EXPECT_NO_THROW(c.read(sys::throwing_code)) << c.clock;
    }
}
