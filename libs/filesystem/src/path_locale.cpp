#include "path_locale.hpp"

#include <atomic>
#include <mutex>

#include <quelm/filesystem/detail/windows_file_codecvt.hpp>
#include <quelm/filesystem/path.hpp>

namespace quelm::filesystem::detail {

namespace {

using codecvt_type = std::codecvt<wchar_t, char, std::mbstate_t>;

struct retired_locale {
    std::locale* locale;
    retired_locale* next;
};

// Constant-initialised, so usable from any static initialiser.
std::atomic<std::locale*> installed{nullptr};
std::atomic<long> conversions_in_progress{0};
std::mutex retired_lock;
retired_locale* retired = nullptr;

std::locale make_default_path_locale() {
    return std::locale(std::locale(), new windows_file_codecvt);
}

std::locale* acquire() {
    std::locale* current = installed.load();
    if (current != nullptr) return current;
    auto* fresh = new std::locale(make_default_path_locale());
    if (installed.compare_exchange_strong(current, fresh)) return fresh;
    delete fresh;  // another thread installed one first
    return current;
}

// Frees every retired locale when no conversion is in progress. A conversion
// raises the count before it loads the pointer, so one that could still see
// a retired locale keeps the count above 0 until it is done.
void retire(std::locale* old) {
    retired_locale* to_free = nullptr;
    {
        std::lock_guard<std::mutex> guard(retired_lock);
        if (old != nullptr) retired = new retired_locale{old, retired};
        if (conversions_in_progress.load() == 0) {
            to_free = retired;
            retired = nullptr;
        }
    }
    while (to_free != nullptr) {
        retired_locale* next = to_free->next;
        delete to_free->locale;
        delete to_free;
        to_free = next;
    }
}

}  // namespace

path_locale_use::path_locale_use() {
    conversions_in_progress.fetch_add(1);
    try {
        locale_ = acquire();
    } catch (...) {
        conversions_in_progress.fetch_sub(1);
        throw;
    }
}

path_locale_use::~path_locale_use() { conversions_in_progress.fetch_sub(1); }

codecvt_type const& path_locale_use::facet() const { return std::use_facet<codecvt_type>(*locale_); }

std::locale const& current_path_locale() { return *acquire(); }

void destroy_path_locale() noexcept {
    std::locale* old = installed.exchange(nullptr);
    try {
        retire(old);
    } catch (...) {
        // No memory for the retired list at exit: leave the locale alive.
    }
}

}  // namespace quelm::filesystem::detail

namespace quelm::filesystem {

path::codecvt_type const& path::codecvt() {
    return std::use_facet<codecvt_type>(detail::current_path_locale());
}

std::locale path::imbue(std::locale const& loc) {
    auto* fresh = new std::locale(loc);
    std::locale* old = detail::installed.exchange(fresh);
    if (old == nullptr) return detail::make_default_path_locale();
    std::locale previous = *old;
    detail::retire(old);
    return previous;
}

}  // namespace quelm::filesystem
