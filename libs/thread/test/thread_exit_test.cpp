/*
 * Checks the work done when a thread ends: thread-specific cleanups, exit functions, notifications
 * and future states, on threads the library started and on foreign ones it adopts. Cleanups and
 * exit functions append lines to a shared log guarded by a mutex. A test joins its thread before
 * taking the log, so the lines are complete and stand in the order the work ran. The same few keys
 * serve many tests, because a stored value belongs to the thread that stored it.
 */
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <quelm/thread/condition_variable.hpp>
#include <quelm/thread/detail/shared_state.hpp>
#include <quelm/thread/this_thread.hpp>
#include <quelm/thread/thread.hpp>
#include <quelm/thread/tss.hpp>
#include <quelm/win32/errors.hpp>
#include <quelm/win32/testing.hpp>

using namespace std::chrono_literals;
using quelm::detail::get_tss_data;
using quelm::detail::set_tss_data;

namespace {

// What ran at a thread's end, in order.
std::mutex log_mutex;
std::vector<std::string> log_lines;

void log(std::string line) {
    std::lock_guard<std::mutex> guard(log_mutex);
    log_lines.push_back(std::move(line));
}

// Hands over the lines and leaves the log empty, so that the next test starts from nothing.
std::vector<std::string> take_log() {
    std::lock_guard<std::mutex> guard(log_mutex);
    return std::exchange(log_lines, {});
}

// set_tss_data takes the cleanup function and a caller for it separately; this caller just
// forwards the value.
void call_with(void (*func)(void*), void* value) {
    func(value);
}
// The value must be a terminated string that is still alive when the thread ends, which is why the
// tests pass literals or static arrays.
void log_value(void* value) {
    log(static_cast<char const*>(value));
}

// Keys compared by address: an array gives them a known order.
char keys[4];

}  // namespace

TEST(ThreadExit, CleanupsInKeyOrderThenExitFunctionsNewestFirstAndLateWorkIsHandled) {
    // Static, so that the lambdas can use it without a capture and it outlives the thread's exit
    // work.
    static char late_value[] = "tss late, stored by an exit function";
    quelm::thread t([] {
        // Stored in the order 2, 0, 1, so that cleanup in key order cannot be mistaken for cleanup
        // in order of storing.
        set_tss_data(&keys[2], call_with, log_value, const_cast<char*>("tss 2"), true);
        set_tss_data(&keys[0], call_with, log_value, const_cast<char*>("tss 0"), true);
        quelm::this_thread::at_thread_exit([] { log("exit first registered"); });
        quelm::this_thread::at_thread_exit([] {
            log("exit second registered");
            // Exit functions run before the cleanups, so this value is in place when the cleanups
            // start; its key has the highest address and comes last.
            set_tss_data(&keys[3], call_with, log_value, late_value, true);
        });
        // A cleanup that registers an exit function.
        set_tss_data(
            &keys[1], call_with,
            [](void*) {
                log("tss 1");
                // By now the earlier exit functions have run, so the exit work must look for new
                // ones again after the cleanups.
                quelm::this_thread::at_thread_exit([] { log("exit from a cleanup"); });
            },
            keys, true);
    });
    t.join();
    // Exit functions newest first, then keys 0 to 3, then the exit function that the cleanup of
    // key 1 registered: it waits until the remaining values are cleaned.
    std::vector<std::string> want = {"exit second registered",
                                     "exit first registered",
                                     "tss 0",
                                     "tss 1",
                                     "tss 2",
                                     "tss late, stored by an exit function",
                                     "exit from a cleanup"};
    EXPECT_EQ(take_log(), want);
}

TEST(ThreadExit, ReplacingAndErasingValues) {
    quelm::thread t([] {
        EXPECT_EQ(get_tss_data(&keys[0]), nullptr);
        set_tss_data(&keys[0], call_with, log_value, const_cast<char*>("first"), true);
        set_tss_data(&keys[0], call_with, log_value, const_cast<char*>("second"),
                     true);  // cleans "first"
        set_tss_data(&keys[0], call_with, log_value, const_cast<char*>("third"),
                     false);  // drops "second"
        EXPECT_STREQ(static_cast<char const*>(get_tss_data(&keys[0])), "third");
        // The function stored along with "third" does the cleanup, so the null function passed
        // here does not matter.
        set_tss_data(&keys[0], nullptr, nullptr, nullptr, true);  // cleans "third", erases
        EXPECT_EQ(get_tss_data(&keys[0]), nullptr);
        // No cleanup function or no value: erased at the end without a call.
        set_tss_data(&keys[1], call_with, nullptr, const_cast<char*>("no function"), true);
        set_tss_data(&keys[2], call_with, log_value, nullptr, true);
    });
    t.join();
    // "second" is absent because its replacement passed false, and the last two stores have
    // nothing to call or no value to clean.
    EXPECT_EQ(take_log(), (std::vector<std::string>{"first", "third"}));
}

TEST(ThreadExit, LookupsOnAThreadWithoutRecordCreateNone) {
    // A std::thread starts without a record, whereas a quelm::thread already has one when its
    // function runs.
    std::thread t([] {
        EXPECT_EQ(get_tss_data(&keys[0]), nullptr);
        // Erasing a key that was never stored must not adopt the thread either.
        set_tss_data(&keys[0], call_with, nullptr, nullptr, true);
        EXPECT_EQ(quelm::detail::get_current_thread_data(), nullptr);
    });
    t.join();
}

TEST(ThreadExit, ForeignThreadsGetTheirValuesCleanedUpAtExit) {
    // Static, because the start routine given to pthread_create has to be a lambda without
    // captures. The cleanup logs before it deletes, since it reads the string.
    static quelm::thread_specific_ptr<std::string> value([](std::string* s) {
        log("cleaned " + *s);
        delete s;
    });
    std::thread standard([] { value.reset(new std::string("std::thread")); });
    // Joined before the second thread starts, which fixes the order of the two log lines.
    standard.join();
    pthread_t plain;
    ASSERT_EQ(pthread_create(
                  &plain, nullptr,
                  [](void*) -> void* {
                      value.reset(new std::string("pthread"));
                      return nullptr;
                  },
                  nullptr),
              0);
    pthread_join(plain, nullptr);
    EXPECT_EQ(take_log(), (std::vector<std::string>{"cleaned std::thread", "cleaned pthread"}));
}

TEST(ThreadExit, ThreadSpecificPointerIsPerThread) {
    quelm::thread_specific_ptr<int> value;
    value.reset(new int(1));
    std::atomic<bool> other_saw_null{false};
    quelm::thread t([&] {
        // The main thread already holds 1 here, so a pointer shared between threads would not be
        // null.
        other_saw_null = value.get() == nullptr;
        value.reset(new int(2));
    });
    t.join();
    EXPECT_TRUE(other_saw_null.load());
    EXPECT_EQ(*value, 1);
    // release gives up the value without cleaning it up, so the caller has to delete it.
    delete value.release();
    EXPECT_EQ(value.get(), nullptr);
}

namespace {

// notify_all_at_thread_exit: the waiter must be woken, and the mutex unlocked,
// only once the notifying thread has ended.
template <class Start>
void expect_notified_at_exit(Start start) {
    // The body refers to these locals from the other thread, so joiner must run before this
    // function returns.
    quelm::mutex m;
    quelm::condition_variable cv;
    bool ready = false;
    std::atomic<bool> registered{false};
    auto body = [&] {
        quelm::unique_lock<quelm::mutex> lock(m);
        ready = true;
        // The lock moves into the library and the mutex stays locked while the body goes on.
        quelm::notify_all_at_thread_exit(cv, std::move(lock));
        registered = true;
    };
    auto joiner = start(body);
    quelm::unique_lock<quelm::mutex> lock(m);
    // Bounds the loop below, which checks ready again after each wait of at most 100 ms and so
    // copes with spurious wake-ups.
    auto until = std::chrono::steady_clock::now() + 10s;
    while (!ready && std::chrono::steady_clock::now() < until) cv.wait_for(lock, 100ms);
    EXPECT_TRUE(ready);
    // registered is written after the notify call returns. The waiter can see ready only once it
    // gets the mutex, so an unlock inside that call could let it find registered still false.
    EXPECT_TRUE(registered.load());
    lock.unlock();
    joiner();
}

}  // namespace

TEST(ThreadExit, NotifyAtExitOnAStartedThread) {
    expect_notified_at_exit([](auto body) {
        // Shared ownership keeps the thread object alive in the returned joiner after this lambda
        // has ended.
        auto t = std::make_shared<quelm::thread>(body);
        return [t] { t->join(); };
    });
}

TEST(ThreadExit, NotifyAtExitOnAThreadTheLibraryDidNotStart) {
    expect_notified_at_exit([](auto body) {
        auto t = std::make_shared<std::thread>(body);
        return [t] { t->join(); };
    });
    // Adopted by an earlier service, as a thread that used thread-specific storage is.
    expect_notified_at_exit([](auto body) {
        // body is copied into the thread because the parameter is gone once this lambda returns;
        // the copy still refers to the caller's locals.
        auto t = std::make_shared<std::thread>([body] {
            // A non-null value needs a record, so this adopts the thread before body runs; without
            // a function nothing is called for it at the end.
            set_tss_data(&keys[0], call_with, nullptr, keys, true);
            body();
        });
        return [t] { t->join(); };
    });
}

namespace {

// Counts its continuations. continued must be set before a thread holding the state ends, since
// do_continuation follows it unchecked.
struct fixture_state : quelm::detail::shared_state_base {
    std::atomic<int>* continued;
    void do_continuation(quelm::unique_lock<quelm::mutex>& lock) override {
        // The state's lock must be held when the continuation is called.
        EXPECT_TRUE(lock.owns_lock());
        continued->fetch_add(1);
    }
};

}  // namespace

TEST(ThreadExit, FutureStatesBecomeReadyWhenTheThreadEnds) {
    std::atomic<int> continued{0};
    // The raw pointer gives access to the derived type's member; shared, created below, owns the
    // object.
    auto* state = new fixture_state;
    state->continued = &continued;
    quelm::shared_ptr<quelm::detail::shared_state_base> shared(state);
    quelm::condition_variable external;
    state->external_waiters.push_back(&external);
    // The record exists before the thread's function runs, so the pointer is used without a check.
    // Nothing in the function marks the state done: that is left to the thread's end.
    quelm::thread t(
        [shared] { quelm::detail::get_current_thread_data()->async_states.push_back(shared); });
    {
        quelm::unique_lock<quelm::mutex> lock(state->mtx);
        auto until = std::chrono::steady_clock::now() + 10s;
        // done is read with the state's mutex held, and the deadline turns a missed completion
        // into a failure instead of a hang.
        while (!state->done && std::chrono::steady_clock::now() < until)
            state->waiters.wait_for(lock, 100ms);
        EXPECT_TRUE(state->done);
    }
    t.join();
    EXPECT_EQ(continued.load(), 1);
    // Both the lambda's copy and the one in async_states are gone after the join, which leaves the
    // local owner.
    EXPECT_EQ(shared.use_count(), 1);  // the record let go of it
}

TEST(ThreadExit, ACleanupThatStoresAgainUnderItsOwnKeyIsCleanedUpToo) {
    static int rounds = 0;
    quelm::thread t([] {
        rounds = 0;
        set_tss_data(
            &keys[0], call_with,
            [](void*) {
                log("cleanup round " + std::to_string(++rounds));
                // The second value gets a different cleanup that stores nothing, so the chain ends
                // after two lines. The new value must survive the end of the cleanup that stored
                // it under the same key.
                if (rounds == 1)
                    set_tss_data(
                        &keys[0], call_with, [](void*) { log("stored by the cleanup"); }, keys,
                        true);
            },
            keys, true);
    });
    t.join();
    EXPECT_EQ(take_log(), (std::vector<std::string>{"cleanup round 1", "stored by the cleanup"}));
}

TEST(ThreadExit, AdoptionFailuresLeaveNoRecord) {
    struct Case {
        char const* failing;
        bool out_of_memory;  // else thread_resource_error
    };
    // Adoption needs both heap memory and an event, and each failure has its own exception type.
    const Case cases[] = {{"HeapAlloc", true}, {"CreateEventA", false}};
    for (auto const& c : cases) {
        // A fresh foreign thread for each case, so that the store has to create a record.
        std::thread t([&] {
            quelm::win32::testing::scoped_failure fail(c.failing,
                                                       quelm::win32::ERROR_NOT_ENOUGH_MEMORY);
            try {
                set_tss_data(&keys[0], call_with, log_value, keys, true);
                ADD_FAILURE() << c.failing << ": no error";
            } catch (quelm::thread_resource_error const& e) {
                EXPECT_FALSE(c.out_of_memory) << c.failing;
                EXPECT_EQ(e.code().value(), EAGAIN);
            } catch (std::bad_alloc const&) {
                EXPECT_TRUE(c.out_of_memory) << c.failing;
            }
            // A record left half built would be found here.
            EXPECT_EQ(quelm::detail::get_current_thread_data(), nullptr) << c.failing;
        });
        t.join();
    }
    // A store that failed must not run the cleanup for its value.
    EXPECT_TRUE(take_log().empty());
}

TEST(ThreadExit, AThreadEndedByPthreadExitIsJoinedOnlyAfterItsExitWork) {
    static std::atomic<bool> cleaned{false}, exit_function_ran{false};
    // Reset here because statics keep their values if the test is repeated in one process.
    cleaned = exit_function_ran = false;
    quelm::thread t([] {
        quelm::this_thread::at_thread_exit([] { exit_function_ran = true; });
        set_tss_data(
            &keys[0], call_with,
            [](void*) {
                // Slow, so that a join that does not wait for it returns first.
                std::this_thread::sleep_for(100ms);
                cleaned = true;
            },
            keys, true);
        // The function never returns, so the exit work must depend on the thread's end and not on
        // a normal return.
        pthread_exit(nullptr);
    });
    t.join();
    // If join returned before the exit work, the 100 ms sleep would leave this false.
    EXPECT_TRUE(cleaned.load());
    EXPECT_TRUE(exit_function_ran.load());
}

TEST(ThreadExit, NotifyAtExitRefusesALockThatHoldsNoLockedMutex) {
    struct Case {
        char const* what;
        bool with_mutex;
        char const* text;
    };
    const Case cases[] = {
        {"no mutex", false, "quelm unique_lock has no mutex"},
        {"deferred", true, "quelm unique_lock doesn't own the mutex"},
    };
    for (auto const& c : cases) {
        quelm::mutex m;
        quelm::condition_variable cv;
        // A foreign thread: a refused call must not even adopt it.
        std::thread t([&] {
            quelm::unique_lock<quelm::mutex> lock;
            // A default lock has no mutex at all; this one refers to m but does not hold it, which
            // gives the second message.
            if (c.with_mutex) lock = quelm::unique_lock<quelm::mutex>(m, quelm::defer_lock);
            try {
                quelm::notify_all_at_thread_exit(cv, std::move(lock));
                ADD_FAILURE() << c.what << ": accepted";
            } catch (quelm::lock_error const& e) {
                EXPECT_EQ(e.code().value(), EPERM) << c.what;
                EXPECT_NE(std::string(e.what()).find(c.text), std::string::npos) << e.what();
            }
            // The lock must be checked before the thread is adopted, or a record would remain
            // after the refusal.
            EXPECT_EQ(quelm::detail::get_current_thread_data(), nullptr) << c.what;
        });
        t.join();
        // The mutex was never unlocked behind anyone's back: it still works.
        std::thread locker([&] {
            // Would block here if the refused call had left m locked.
            quelm::unique_lock<quelm::mutex> lock(m);
            EXPECT_TRUE(lock.owns_lock());
        });
        locker.join();
    }
}
