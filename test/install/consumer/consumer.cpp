// An application built against an installed copy only: a thread joined, a
// number printed and read back, an option parsed, a lock-pool wait timed out.
// Prints one line per step.
#include <quelm/atomic/detail/lock_pool.hpp>
#include <quelm/charconv/charconv.hpp>
#include <quelm/program_options.hpp>
#include <quelm/thread/thread.hpp>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <system_error>

namespace po = quelm::program_options;

int main(int argc, char** argv) {
    std::atomic<int> ran{0};
    quelm::thread worker([&ran] { ran = 7; });
    worker.join();
    std::printf("thread joined: %d %s\n", ran.load(), worker.joinable() ? "joinable" : "done");

    char text[64];
    double const value = 0.1 + 0.2;
    auto printed = quelm::charconv::to_chars(text, text + sizeof text, value,
                                             quelm::charconv::chars_format::general);
    double back = 0;
    auto read = quelm::charconv::from_chars(text, printed.ptr, back);
    std::printf("number: %.*s %s\n", static_cast<int>(printed.ptr - text), text,
                read.ec == std::errc() && back == value ? "round-trips" : "differs");

    int count = 0;
    po::options_description desc("consumer");
    desc.add_options()("count", po::value<int>(&count), "how many");
    po::variables_map vm;
    po::store(po::parse_command_line(argc, argv, desc), vm);
    po::notify(vm);
    std::printf("option: count=%d\n", count);

    // The lock pool as the header-level atomics call it: lock the entry of an
    // address, wait for a change that never comes, give the entry back.
    namespace pool = quelm::atomics::detail::lock_pool;
    int const word = 0;
    void* lock = pool::short_lock(reinterpret_cast<unsigned long long>(&word));
    void* state = pool::allocate_wait_state(lock, &word);
    bool const timed_out = pool::wait_for(lock, state, std::chrono::milliseconds(1));
    pool::free_wait_state(lock, state);
    pool::notify_all(lock, &word);
    pool::unlock(lock);
    std::printf("lock pool: %s\n", timed_out ? "wait timed out" : "woken");
    return 0;
}
