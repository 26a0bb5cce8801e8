/*
 * Keeps one time zone id for the whole process behind a mutex. One overload of global returns a
 * copy of it, the other stores a new id and hands back the one it replaced.
 */
#include <quelm/locale/time_zone.hpp>
#include <quelm/thread/lock.hpp>
#include <quelm/thread/mutex.hpp>

namespace quelm::locale::time_zone {

namespace {

quelm::mutex& zone_lock() {
    static quelm::mutex lock;
    return lock;
}

// Empty until an id is set; callers must hold zone_lock while they use the reference.
std::string& zone_id() {
    static std::string id;
    return id;
}

}  // namespace

std::string global() {
    quelm::unique_lock<quelm::mutex> guard(zone_lock());
    return zone_id();
}

std::string global(std::string const& new_id) {
    quelm::unique_lock<quelm::mutex> guard(zone_lock());
    std::string& id = zone_id();
    std::string previous = std::move(id);
    try {
        id = new_id;
    } catch (...) {
        id = std::move(previous);  // a failed assignment keeps the old id
        throw;
    }
    return previous;
}

}  // namespace quelm::locale::time_zone
