#include <quelm/locale/localization_backend.hpp>
#include <quelm/thread/lock.hpp>
#include <quelm/thread/mutex.hpp>

#include "backend_factories.hpp"

namespace quelm::locale {

namespace {

quelm::mutex& manager_lock() {
    static quelm::mutex lock;
    return lock;
}

localization_backend_manager make_default_manager() {
    localization_backend_manager manager;
    manager.add_backend("icu", impl_icu::new_icu_backend());
    manager.add_backend("winapi", impl_win::new_winapi_backend());
    manager.add_backend("std", impl_std::new_std_backend());
    return manager;
}

// Built on first use, under the manager lock. A throwing factory leaves it
// unbuilt, and the next caller tries again.
localization_backend_manager& process_manager() {
    static localization_backend_manager manager = make_default_manager();
    return manager;
}

}  // namespace

localization_backend_manager localization_backend_manager::global() {
    quelm::unique_lock<quelm::mutex> guard(manager_lock());
    return process_manager();
}

localization_backend_manager localization_backend_manager::global(
    localization_backend_manager const& other) {
    quelm::unique_lock<quelm::mutex> guard(manager_lock());
    localization_backend_manager& current = process_manager();
    // Copy first: a failing clone leaves the process-wide manager as it was.
    localization_backend_manager replacement(other);
    localization_backend_manager previous(std::move(current));
    current = std::move(replacement);
    return previous;
}

}  // namespace quelm::locale
