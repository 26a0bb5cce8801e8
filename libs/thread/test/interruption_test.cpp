/*
 * Checks how interruption requests reach threads blocked in sleeps, condition waits and joins, and
 * how the scoped switches hold them back. A started thread usually records what it saw in atomics,
 * while the test's thread sends the request, joins, and then checks the results. Flags order the
 * steps between the two threads, and the waits on them are bounded so that a broken step shows as
 * a failed expectation rather than a hang.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <quelm/thread/condition_variable.hpp>
#include <quelm/thread/this_thread.hpp>
#include <quelm/thread/thread.hpp>

using namespace std::chrono_literals;
using clock_type = std::chrono::steady_clock;

namespace {

// Gives up silently after 10 s, so callers must check the outcome themselves.
void wait_for_flag(std::atomic<bool> const& flag) {
    auto until = clock_type::now() + 10s;
    while (!flag.load() && clock_type::now() < until) std::this_thread::sleep_for(1ms);
}

// Runs `blocking` on a started thread, interrupts it once it blocks, and
// reports whether thread_interrupted came out, and how long it took.
template <class Blocking>
void expect_prompt_interruption(Blocking blocking) {
    std::atomic<bool> started{false}, interrupted{false};
    quelm::thread t([&] {
        started = true;
        try {
            blocking();
        } catch (quelm::thread_interrupted const&) {
            interrupted = true;
        }
    });
    wait_for_flag(started);
    // The flag is set just before blocking() is called, so this pause gives the thread time to
    // really block. Should it be slower, the request simply stays pending until it does.
    std::this_thread::sleep_for(20ms);
    auto asked = clock_type::now();
    t.interrupt();
    t.join();
    EXPECT_TRUE(interrupted.load());
    // The limit of 2 s is far below the 30 s sleep, so a sleep that ran to its end would fail
    // here.
    EXPECT_LT(clock_type::now() - asked, 2s);
}

}  // namespace

TEST(Interruption, SleepsAndWaitsThrowPromptly) {
    expect_prompt_interruption([] { quelm::this_thread::sleep_for(30s); });
    expect_prompt_interruption([] {
        quelm::mutex m;
        quelm::condition_variable cv;
        quelm::unique_lock<quelm::mutex> lock(m);
        // Nobody notifies this condition variable, so only the interruption is expected to end the
        // wait.
        cv.wait(lock);
    });
    expect_prompt_interruption([] {
        for (;;) {
            // The standard sleep below knows nothing of requests; the throw has to come from this
            // call.
            quelm::this_thread::interruption_point();
            std::this_thread::sleep_for(1ms);
        }
    });
}

TEST(Interruption, ConditionWaitHoldsTheLockAgainWhenInterrupted) {
    quelm::mutex m;
    std::atomic<bool> started{false}, owned_after{false};
    quelm::thread t([&] {
        quelm::condition_variable cv;
        quelm::unique_lock<quelm::mutex> lock(m);
        started = true;
        try {
            cv.wait(lock);
        } catch (quelm::thread_interrupted const&) {
            // Read inside the handler, while lock is still in scope: the wait must have taken the
            // mutex again before the exception left it.
            owned_after = lock.owns_lock();
        }
    });
    wait_for_flag(started);
    t.interrupt();
    t.join();
    EXPECT_TRUE(owned_after.load());
}

TEST(Interruption, JoinWithAPendingRequestThrowsAndStaysJoinable) {
    std::atomic<bool> release{false}, outcome_ready{false};
    std::atomic<int> outcome{0};  // 1 thrown and joinable, 2 joined
    quelm::thread target([&] { wait_for_flag(release); });
    quelm::thread joiner([&] {
        // The request is pending before the join starts.
        while (!quelm::this_thread::interruption_requested()) std::this_thread::sleep_for(1ms);
        try {
            target.join();
            outcome = 2;
        } catch (quelm::thread_interrupted const&) {
            // A throw that also lost the thread gives 3, which keeps it apart from the expected 1.
            outcome = target.joinable() ? 1 : 3;
            // The request was consumed: a second join waits normally.
            EXPECT_FALSE(quelm::this_thread::interruption_requested());
        }
        outcome_ready = true;
    });
    joiner.interrupt();
    wait_for_flag(outcome_ready);
    EXPECT_EQ(outcome.load(), 1);
    // The target is let go only after the outcome is known, so during the interrupted join it is
    // still running and cannot win over the request.
    release = true;
    joiner.join();
    target.join();
}

TEST(Interruption, DisablingAndRestoringNests) {
    std::atomic<int> failures{0};
    quelm::thread t([&] {
        auto expect = [&](bool want) {
            if (quelm::this_thread::interruption_enabled() != want) ++failures;
        };
        expect(true);
        {
            quelm::this_thread::disable_interruption outer;
            expect(false);
            {
                quelm::this_thread::disable_interruption inner;
                expect(false);
                {
                    quelm::this_thread::restore_interruption back(inner);  // inner found it off
                    expect(false);
                }
                // Destroyed before inner, in reverse order of declaration: it switches
                // interruption off, then inner puts back the off state it had found. Hence the
                // false expected after this block.
                quelm::this_thread::restore_interruption back(outer);  // outer found it on
                expect(true);
            }
            expect(false);
        }
        expect(true);
    });
    t.join();
    EXPECT_EQ(failures.load(), 0);
}

TEST(Interruption, DisabledThreadSeesTheRequestButSleepsThroughIt) {
    std::atomic<bool> requested_seen{false}, threw{false};
    std::atomic<bool> asked{false};
    quelm::thread t([&] {
        quelm::this_thread::disable_interruption off;
        // Waits until the request has been made, so that the sleep below starts with it already
        // pending.
        wait_for_flag(asked);
        requested_seen = quelm::this_thread::interruption_requested();
        auto start = clock_type::now();
        try {
            quelm::this_thread::sleep_for(50ms);
            quelm::this_thread::interruption_point();
        } catch (quelm::thread_interrupted const&) {
            threw = true;
        }
        // A sleep that returned early without throwing counts as a failure too; the bound is 1 ms
        // under the 50 ms asked for.
        if (clock_type::now() - start < 49ms) threw = true;  // cut short
    });
    t.interrupt();
    EXPECT_TRUE(t.interruption_requested());
    asked = true;
    t.join();
    EXPECT_TRUE(requested_seen.load());
    EXPECT_FALSE(threw.load());
}

TEST(Interruption, ThreadsTheLibraryDidNotStartAreNeverInterrupted) {
    // A plain std::thread has no interruption switched on, so both queries must say false and the
    // interruption point must return normally.
    std::thread t([] {
        EXPECT_FALSE(quelm::this_thread::interruption_enabled());
        EXPECT_FALSE(quelm::this_thread::interruption_requested());
        quelm::this_thread::interruption_point();
        quelm::this_thread::sleep_for(1ms);
    });
    t.join();
}
