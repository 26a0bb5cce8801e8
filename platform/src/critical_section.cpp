/*
 * Builds a std::recursive_mutex inside the caller's own CRITICAL_SECTION storage, so a section
 * must be initialized before it is entered, and deleted once, when no thread holds it.
 */
#include <mutex>
#include <new>

#include <quelm/win32/critical_section.hpp>

namespace quelm::win32 {

namespace {

// The mutex lives in the section's opaque bytes, so it has to fit there.
static_assert(sizeof(std::recursive_mutex) <= sizeof(CRITICAL_SECTION));
static_assert(alignof(std::recursive_mutex) <= alignof(CRITICAL_SECTION));

std::recursive_mutex* mutex_of(CRITICAL_SECTION* section) noexcept {
    return std::launder(reinterpret_cast<std::recursive_mutex*>(section->opaque));
}

}  // namespace

void InitializeCriticalSection(CRITICAL_SECTION* section) noexcept {
    new (section->opaque) std::recursive_mutex;
}

void EnterCriticalSection(CRITICAL_SECTION* section) noexcept {
    mutex_of(section)->lock();
}

void LeaveCriticalSection(CRITICAL_SECTION* section) noexcept {
    mutex_of(section)->unlock();
}

void DeleteCriticalSection(CRITICAL_SECTION* section) noexcept {
    mutex_of(section)->~recursive_mutex();
}

}  // namespace quelm::win32
