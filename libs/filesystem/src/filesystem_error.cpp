/*
 * Implements an exception that carries up to two paths and builds its full message only when
 * asked. The paths and the message live in a heap record with a share count, so copying an error
 * copies a pointer and cannot fail for lack of memory on the paths' account. Constructors make the
 * record, copies and assignments add a share, and the last release deletes it. Without a record
 * the error still works, with the base class message alone.
 */
#include <new>

#include <quelm/filesystem/exception.hpp>

namespace quelm::filesystem {

namespace {

using detail::filesystem_error_impl;

void add_share(filesystem_error_impl* record) noexcept {
    // Relaxed order is enough: the caller already reaches the record through a living share, so it
    // cannot vanish meanwhile.
    if (record != nullptr) record->count.fetch_add(1, std::memory_order_relaxed);
}

void release(filesystem_error_impl* record) noexcept {
    // The old value 1 marks the last share. Acquire-release order makes what other threads did
    // with the record visible before it is deleted.
    if (record != nullptr && record->count.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete record;
}

// A record holding copies of the paths given, or null when memory runs out:
// the error then carries no paths.
filesystem_error_impl* make_record(path const* path1, path const* path2) noexcept {
    try {
        auto* record = new filesystem_error_impl;
        // The inner try frees the record when copying a path throws; the outer one catches a
        // failed allocation, where there is nothing to free.
        try {
            if (path1 != nullptr) record->path1 = *path1;
            if (path2 != nullptr) record->path2 = *path2;
        } catch (...) {
            delete record;
            return nullptr;
        }
        record->count.store(1, std::memory_order_relaxed);
        return record;
    } catch (...) {
        return nullptr;
    }
}

// The lead brings the opening quote and this adds the closing one. Converting the path to narrow
// text may throw, which what() catches.
void append_quoted(std::string& text, char const* lead, path const& p) {
    text += lead;
    text += p.string();
    text += '"';
}

}  // namespace

filesystem_error::filesystem_error(std::string const& what_arg, system::error_code ec)
    : system::system_error(ec, what_arg) {
    // Even without paths a record is made, as it is also where what() keeps its text.
    m_imp_ptr = make_record(nullptr, nullptr);
}

filesystem_error::filesystem_error(std::string const& what_arg, path const& path1,
                                   system::error_code ec)
    : system::system_error(ec, what_arg) {
    m_imp_ptr = make_record(&path1, nullptr);
}

filesystem_error::filesystem_error(std::string const& what_arg, path const& path1,
                                   path const& path2, system::error_code ec)
    : system::system_error(ec, what_arg) {
    m_imp_ptr = make_record(&path1, &path2);
}

filesystem_error::filesystem_error(char const* what_arg, system::error_code ec)
    : system::system_error(ec, what_arg) {
    m_imp_ptr = make_record(nullptr, nullptr);
}

filesystem_error::filesystem_error(char const* what_arg, path const& path1,
                                   system::error_code ec)
    : system::system_error(ec, what_arg) {
    m_imp_ptr = make_record(&path1, nullptr);
}

filesystem_error::filesystem_error(char const* what_arg, path const& path1, path const& path2,
                                   system::error_code ec)
    : system::system_error(ec, what_arg) {
    m_imp_ptr = make_record(&path1, &path2);
}

filesystem_error::filesystem_error(filesystem_error const& other)
    : system::system_error(other), m_imp_ptr(other.m_imp_ptr) {
    add_share(m_imp_ptr);
}

filesystem_error& filesystem_error::operator=(filesystem_error const& other) {
    // The base goes first: should its assignment throw, the record and its count are still
    // untouched.
    system::system_error::operator=(other);
    filesystem_error_impl* const old = m_imp_ptr;
    add_share(other.m_imp_ptr);  // first, so that self-assignment keeps the record
    m_imp_ptr = other.m_imp_ptr;
    release(old);
    return *this;
}

filesystem_error::~filesystem_error() { release(m_imp_ptr); }

// Builds the text once per record, for all copies that share it. With base text T and paths a and
// b it reads T: "a", "b". The returned pointer lasts as long as some error still holds the record,
// not just this object.
char const* filesystem_error::what() const noexcept {
    filesystem_error_impl* const record = m_imp_ptr;
    if (record == nullptr) return system::system_error::what();
    // The acquire load pairs with the release store below, so a thread that sees true also sees
    // the finished text and needs no lock.
    if (record->what_built.load(std::memory_order_acquire)) return record->what_text.c_str();
    try {
        std::lock_guard<std::mutex> guard(record->what_lock);
        // Checked again under the lock, because another thread may have built the text while this
        // one waited.
        if (!record->what_built.load(std::memory_order_relaxed)) {
            std::string text = system::system_error::what();
            if (!record->path1.empty()) append_quoted(text, ": \"", record->path1);
            if (!record->path2.empty()) append_quoted(text, ", \"", record->path2);
            if (text.empty()) return system::system_error::what();
            // The text is assembled in a local string and swapped in whole, so a throw on the way
            // leaves what_text untouched and a later call can try again.
            record->what_text.swap(text);
            record->what_built.store(true, std::memory_order_release);
        }
        return record->what_text.c_str();
    } catch (...) {
        return system::system_error::what();
    }
}

path const& filesystem_error::get_empty_path() noexcept {
    static path const empty;
    return empty;
}

}  // namespace quelm::filesystem
