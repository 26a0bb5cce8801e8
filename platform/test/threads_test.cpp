/*
 * Tests thread creation, suspension, waiting and ids as the Windows-style calls present them on
 * top of pthreads. Most tests start a thread on record_id, wait on its handle and then read what
 * the thread left in a probe. The wait does double duty: it checks the signalling and keeps the
 * probe, a local of the test, alive until the thread is done with it.
 */
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <quelm/win32/errors.hpp>
#include <quelm/win32/handles.hpp>
#include <quelm/win32/testing.hpp>
#include <quelm/win32/threads.hpp>

using namespace quelm::win32;
namespace win32_testing = quelm::win32::testing;
using namespace std::chrono_literals;

namespace {

// Written by the new thread and read by the test thread, hence the atomics.
struct probe {
    std::atomic<DWORD> id{0};
    std::atomic<bool> ran{false};
};

unsigned record_id(void* p) {
    auto* pr = static_cast<probe*>(p);
    // The id is stored before the flag, so whoever sees ran as true also sees the id.
    pr->id = GetCurrentThreadId();
    pr->ran = true;
    return 0;
}

}  // namespace

TEST(Threads, SuspendedThreadHasItsIdAndRunsOnlyWhenResumed) {
    probe p;
    unsigned id = 0;
    // _beginthreadex returns an integer that is zero on failure, so the cast turns a failed start
    // into a null handle.
    auto handle =
        reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, record_id, &p, CREATE_SUSPENDED, &id));
    ASSERT_NE(handle, nullptr);
    EXPECT_NE(id, 0u);
    EXPECT_NE(id, GetCurrentThreadId());
    // Gives a thread that wrongly started at once time to set ran.
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(p.ran.load());
    EXPECT_EQ(WaitForSingleObjectEx(handle, 0, FALSE), WAIT_TIMEOUT);
    // ResumeThread returns the suspend count from before the call: 1 for the suspended thread, 0
    // once it has finished, and -1 after the handle is closed.
    EXPECT_EQ(ResumeThread(handle), 1u);
    EXPECT_EQ(WaitForSingleObjectEx(handle, 10000, FALSE), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObjectEx(handle, 0, FALSE), WAIT_OBJECT_0) << "signalled for ever";
    EXPECT_EQ(p.id.load(), id);
    EXPECT_EQ(ResumeThread(handle), 0u);
    CloseHandle(handle);
    EXPECT_EQ(ResumeThread(handle), static_cast<DWORD>(-1));
}

// pthread_exit leaves the thread function without returning, so the handle must also be signalled
// when the stack unwinds and not only after a normal return.
TEST(Threads, HandleIsSignalledWhenTheThreadUnwindsByPthreadExit) {
    auto handle = reinterpret_cast<HANDLE>(_beginthreadex(
        nullptr, 0, [](void*) -> unsigned { pthread_exit(nullptr); }, nullptr, 0, nullptr));
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(WaitForSingleObjectEx(handle, 10000, FALSE), WAIT_OBJECT_0);
    CloseHandle(handle);
}

TEST(Threads, SmallStacksAreRoundedUpToWhatTheSystemAccepts) {
    // 1 and 4096 are below the smallest stack glibc usually accepts, and 65537 is not a multiple
    // of the page size.
    for (unsigned size : {1u, 4096u, 65537u}) {
        probe p;
        auto handle = reinterpret_cast<HANDLE>(_beginthreadex(
            nullptr, size, record_id, &p, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr));
        ASSERT_NE(handle, nullptr) << size;
        EXPECT_EQ(WaitForSingleObjectEx(handle, 10000, FALSE), WAIT_OBJECT_0) << size;
        EXPECT_TRUE(p.ran.load()) << size;
        CloseHandle(handle);
    }
}

TEST(Threads, InjectedStartFailureReturnsZero) {
    win32_testing::scoped_failure fail("_beginthreadex", ERROR_NOT_ENOUGH_MEMORY);
    std::size_t threads = win32_testing::live_objects(win32_testing::object_type::thread);
    probe p;
    EXPECT_EQ(_beginthreadex(nullptr, 0, record_id, &p, 0, nullptr), 0u);
    // A failed start must not leave a thread object behind.
    EXPECT_EQ(win32_testing::live_objects(win32_testing::object_type::thread), threads);
}

TEST(Threads, IdsAreTheKernelsAndDifferPerThread) {
    DWORD mine = GetCurrentThreadId();
    EXPECT_EQ(mine, GetCurrentThreadId());
    DWORD other = 0;
    // The join makes the other thread's write visible before it is read.
    std::thread([&] { other = GetCurrentThreadId(); }).join();
    EXPECT_NE(other, 0u);
    EXPECT_NE(other, mine);
    EXPECT_EQ(GetCurrentProcessId(), static_cast<DWORD>(getpid()));
}

// fork copies the calling thread's memory, so an id remembered by the parent's thread would be
// wrong in the child. The child sends its ids through a pipe because its memory is separate.
TEST(Threads, AForkedChildKnowsItsOwnId) {
    DWORD parent = GetCurrentThreadId();
    int pipe_ends[2];
    ASSERT_EQ(pipe(pipe_ends), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        DWORD ids[2] = {GetCurrentThreadId(), GetCurrentProcessId()};
        ssize_t written = write(pipe_ends[1], ids, sizeof ids);
        // _exit skips the exit handlers and buffered output inherited from the parent, which would
        // otherwise run or appear twice.
        _exit(written == sizeof ids ? 0 : 1);
    }
    DWORD ids[2] = {};
    ASSERT_EQ(read(pipe_ends[0], ids, sizeof ids), static_cast<ssize_t>(sizeof ids));
    int status = 0;
    waitpid(child, &status, 0);
    close(pipe_ends[0]);
    close(pipe_ends[1]);
    EXPECT_NE(ids[0], parent);
    EXPECT_EQ(ids[0], static_cast<DWORD>(child)) << "the child's only thread has the process's id";
    EXPECT_EQ(ids[1], static_cast<DWORD>(child));
}
