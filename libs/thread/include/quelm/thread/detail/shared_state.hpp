#pragma once

// The part of a future's shared state that a thread's end touches: a state
// registered with a thread record becomes ready when that thread's record is
// destroyed (its mutex locked, `done` set, every waiter notified, then the
// continuation hook run with the lock held).

#include <list>

#include <quelm/thread/condition_variable.hpp>
#include <quelm/thread/lock.hpp>
#include <quelm/thread/mutex.hpp>

namespace quelm::detail {

struct shared_state_base {
    virtual ~shared_state_base() {}
    // Runs a deferred function; nothing by default.
    virtual void execute(unique_lock<mutex>&) {}
    // Called once the state is ready, with its mutex held (the hook may release it).
    virtual void do_continuation(unique_lock<mutex>&) {}

    mutex mtx;
    bool done = false;
    condition_variable waiters;
    std::list<condition_variable*> external_waiters;
};

}  // namespace quelm::detail
