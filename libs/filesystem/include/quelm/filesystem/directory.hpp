#pragma once

// Listing directories: directory_entry, the flat directory_iterator and the
// depth-first recursive_directory_iterator.
//
//   for (directory_entry const& e : directory_iterator(L"C:\\data"))
//       if (is_regular_file(e.status())) ...
//   for (recursive_directory_iterator it(L"C:\\src"), end; it != end; ++it)
//       if (it->path().filename() == L".git") it.disable_recursion_pending();
//
// Entries come in the order the directory gives them, `.` and `..` never.
// Each entry's path is the directory's path joined with the entry's name; a
// name that holds `\` or `:`, or bytes that are no UTF-8, comes back escaped
// (U+F05C, U+F03A, U+DC80-U+DCFF), so an entry's path never leads outside
// its directory. The statuses the listing gives are kept with the entry: a
// plain file or directory needs no further look-up; for a link the followed
// status is found on demand.
//
// Failures follow the library's convention: without `ec` filesystem_error is
// thrown; with it the code is set and the iterator becomes the end (or, for
// the recursive iterator with pop_on_error, moves on to the next entry it can
// reach). Constructing on a regular file gives ENOTDIR, on a directory link
// with no_follow ELOOP (both in the generic category). An iterator and its
// copies belong to one thread at a time.
//
// The recursive iterator holds one open directory per level. It descends into
// directory links only with follow_directory_symlink, and never into a
// directory that is already one of the levels above it (a link cycle): such a
// link is yielded as an entry and passed over.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <vector>

#include <quelm/filesystem/detail/bitmask.hpp>
#include <quelm/filesystem/config.hpp>
#include <quelm/filesystem/exception.hpp>
#include <quelm/filesystem/file_status.hpp>
#include <quelm/filesystem/path.hpp>
#include <quelm/system/error_code.hpp>

namespace quelm::filesystem {

enum class directory_options : std::uint32_t {
    none = 0,
    skip_permission_denied = 0x1,
    follow_directory_symlink = 0x2,
    skip_dangling_symlinks = 0x4,
    pop_on_error = 0x8,
    no_follow = 0x10,
    no_push = 0x20,
};

QUELM_FILESYSTEM_BITMASK_OPERATORS(directory_options)
constexpr bool any(directory_options a) noexcept { return a != directory_options::none; }

class directory_entry;
class directory_iterator;
class recursive_directory_iterator;

namespace detail {
struct dir_itr_imp;
struct recursive_dir_itr_imp;
struct directory_entry_access;
}  // namespace detail

class directory_entry {
public:
    directory_entry() = default;
    explicit directory_entry(filesystem::path const& p) : m_path(p) {}
    directory_entry(filesystem::path const& p, file_status st, file_status symlink_st = file_status())
        : m_path(p), m_status(st), m_symlink_status(symlink_st) {}

    filesystem::path const& path() const noexcept { return m_path; }
    operator filesystem::path const&() const noexcept { return m_path; }

    void assign(filesystem::path const& p, file_status st = file_status(),
                file_status symlink_st = file_status()) {
        m_path = p;
        m_status = st;
        m_symlink_status = symlink_st;
    }
    void replace_filename(filesystem::path const& name, file_status st = file_status(),
                          file_status symlink_st = file_status()) {
        m_path.replace_filename(name);
        m_status = st;
        m_symlink_status = symlink_st;
    }

    // The statuses, looked up now when the listing left them undetermined.
    file_status status() const {
        if (!status_known(m_status)) refresh_impl(nullptr);
        return m_status;
    }
    file_status status(system::error_code& ec) const noexcept {
        ec.clear();
        if (!status_known(m_status)) refresh_impl(&ec);
        return m_status;
    }
    file_status symlink_status() const {
        if (!status_known(m_symlink_status)) refresh_impl(nullptr);
        return m_symlink_status;
    }
    file_status symlink_status(system::error_code& ec) const noexcept {
        ec.clear();
        if (!status_known(m_symlink_status)) refresh_impl(&ec);
        return m_symlink_status;
    }
    void refresh() { refresh_impl(nullptr); }
    void refresh(system::error_code& ec) noexcept { refresh_impl(&ec); }

    friend bool operator==(directory_entry const& a, directory_entry const& b) { return a.m_path == b.m_path; }
    friend bool operator!=(directory_entry const& a, directory_entry const& b) { return !(a == b); }
    friend bool operator<(directory_entry const& a, directory_entry const& b) { return a.m_path < b.m_path; }

    // Refills both statuses from the file system.
    QUELM_FILESYSTEM_DECL void refresh_impl(system::error_code* ec) const;

private:
    friend struct detail::directory_entry_access;
    filesystem::path m_path;
    mutable file_status m_status;
    mutable file_status m_symlink_status;
};

namespace detail {

// The state of one directory iterator, in one block with its read buffer.
struct dir_itr_imp {
    static constexpr std::size_t buffer_size = 65536;

    std::atomic<std::int32_t> count{1};
    bool close_handle = false;
    std::uint8_t level = 0;
    std::uint64_t buffer_offset = 0;
    directory_entry dir_entry;
    void* handle = nullptr;

    dir_itr_imp() noexcept = default;
    QUELM_FILESYSTEM_DECL ~dir_itr_imp();
    dir_itr_imp(dir_itr_imp const&) = delete;
    dir_itr_imp& operator=(dir_itr_imp const&) = delete;

    // `extra` bytes after the object (at a 16-byte aligned offset), zeroed.
    // Null when memory runs out (the caller checks).
    QUELM_FILESYSTEM_DECL static void* operator new(std::size_t size, std::size_t extra) noexcept;
    QUELM_FILESYSTEM_DECL static void operator delete(void* p) noexcept;
    QUELM_FILESYSTEM_DECL static void operator delete(void* p, std::size_t size) noexcept;
    // The read buffer, `buffer_size` bytes at a 16-byte aligned offset.
    unsigned char* buffer() noexcept {
        return reinterpret_cast<unsigned char*>(this) + ((sizeof(dir_itr_imp) + 15) & ~std::size_t{15});
    }
};

inline void add_ref(dir_itr_imp* p) noexcept { p->count.fetch_add(1, std::memory_order_relaxed); }
inline void release(dir_itr_imp* p) noexcept {
    if (p->count.fetch_sub(1, std::memory_order_acq_rel) == 1) delete p;
}

// A counted reference to an iterator state; copies share the state, the last
// one frees it.
template <class State>
class shared_state {
public:
    shared_state() noexcept = default;
    shared_state(shared_state const& other) noexcept : m_state(other.m_state) {
        if (m_state) add_ref(m_state);
    }
    shared_state(shared_state&& other) noexcept : m_state(other.m_state) { other.m_state = nullptr; }
    shared_state& operator=(shared_state other) noexcept {
        std::swap(m_state, other.m_state);
        return *this;
    }
    ~shared_state() { reset(); }
    State* get() const noexcept { return m_state; }
    void reset(State* state = nullptr) noexcept {
        if (m_state) release(m_state);
        m_state = state;
    }

private:
    State* m_state = nullptr;
};

// An open directory handle to list, and whether the iterator closes it.
struct directory_iterator_params {
    void* dir_handle;
    bool close_handle;
};

QUELM_FILESYSTEM_DECL void directory_iterator_construct(directory_iterator& it, path const& p,
                                                        directory_options opts,
                                                        directory_iterator_params* params,
                                                        system::error_code* ec);
QUELM_FILESYSTEM_DECL void directory_iterator_increment(directory_iterator& it, system::error_code* ec);

}  // namespace detail

class directory_iterator {
public:
    using value_type = directory_entry;
    using difference_type = std::ptrdiff_t;
    using pointer = directory_entry const*;
    using reference = directory_entry const&;
    using iterator_category = std::input_iterator_tag;

    directory_iterator() noexcept = default;  // the end
    explicit directory_iterator(path const& p, directory_options opts = directory_options::none) {
        detail::directory_iterator_construct(*this, p, opts, nullptr, nullptr);
    }
    directory_iterator(path const& p, system::error_code& ec) noexcept {
        detail::directory_iterator_construct(*this, p, directory_options::none, nullptr, &ec);
    }
    directory_iterator(path const& p, directory_options opts, system::error_code& ec) noexcept {
        detail::directory_iterator_construct(*this, p, opts, nullptr, &ec);
    }

    directory_entry const& operator*() const noexcept { return m_imp.get()->dir_entry; }
    directory_entry const* operator->() const noexcept { return &m_imp.get()->dir_entry; }
    directory_iterator& operator++() {
        detail::directory_iterator_increment(*this, nullptr);
        return *this;
    }
    directory_iterator& increment(system::error_code& ec) noexcept {
        detail::directory_iterator_increment(*this, &ec);
        return *this;
    }

    friend bool operator==(directory_iterator const& a, directory_iterator const& b) noexcept {
        return a.imp() == b.imp();
    }
    friend bool operator!=(directory_iterator const& a, directory_iterator const& b) noexcept {
        return !(a == b);
    }

    // The library's access to the state.
    detail::dir_itr_imp* imp() const noexcept { return m_imp.get(); }
    void reset(detail::dir_itr_imp* imp = nullptr) noexcept { m_imp.reset(imp); }

private:
    detail::shared_state<detail::dir_itr_imp> m_imp;
};

inline directory_iterator const& begin(directory_iterator const& it) noexcept { return it; }
inline directory_iterator end(directory_iterator const&) noexcept { return directory_iterator(); }

namespace detail {

struct recursive_dir_itr_imp {
    std::atomic<std::int32_t> count{1};
    std::vector<directory_iterator> m_stack;
    directory_options m_options = directory_options::none;
};

inline void add_ref(recursive_dir_itr_imp* p) noexcept { p->count.fetch_add(1, std::memory_order_relaxed); }
inline void release(recursive_dir_itr_imp* p) noexcept {
    if (p->count.fetch_sub(1, std::memory_order_acq_rel) == 1) delete p;
}

QUELM_FILESYSTEM_DECL void recursive_directory_iterator_construct(recursive_directory_iterator& it,
                                                                  path const& p, directory_options opts,
                                                                  system::error_code* ec);
QUELM_FILESYSTEM_DECL void recursive_directory_iterator_increment(recursive_directory_iterator& it,
                                                                  system::error_code* ec);
QUELM_FILESYSTEM_DECL void recursive_directory_iterator_pop(recursive_directory_iterator& it,
                                                            system::error_code* ec);

}  // namespace detail

class recursive_directory_iterator {
public:
    using value_type = directory_entry;
    using difference_type = std::ptrdiff_t;
    using pointer = directory_entry const*;
    using reference = directory_entry const&;
    using iterator_category = std::input_iterator_tag;

    recursive_directory_iterator() noexcept = default;  // the end
    explicit recursive_directory_iterator(path const& p,
                                          directory_options opts = directory_options::none) {
        detail::recursive_directory_iterator_construct(*this, p, opts, nullptr);
    }
    recursive_directory_iterator(path const& p, system::error_code& ec) noexcept {
        detail::recursive_directory_iterator_construct(*this, p, directory_options::none, &ec);
    }
    recursive_directory_iterator(path const& p, directory_options opts, system::error_code& ec) noexcept {
        detail::recursive_directory_iterator_construct(*this, p, opts, &ec);
    }

    directory_entry const& operator*() const noexcept { return *imp()->m_stack.back(); }
    directory_entry const* operator->() const noexcept { return &*imp()->m_stack.back(); }
    recursive_directory_iterator& operator++() {
        detail::recursive_directory_iterator_increment(*this, nullptr);
        return *this;
    }
    recursive_directory_iterator& increment(system::error_code& ec) noexcept {
        detail::recursive_directory_iterator_increment(*this, &ec);
        return *this;
    }

    // Levels below the first; 0 on the first level.
    int depth() const noexcept { return static_cast<int>(imp()->m_stack.size() - 1); }
    directory_options options() const noexcept { return imp()->m_options; }
    bool recursion_pending() const noexcept {
        return !any(imp()->m_options & directory_options::no_push);
    }
    // The next increment does not descend into the current entry.
    void disable_recursion_pending(bool value = true) noexcept {
        if (value)
            imp()->m_options |= directory_options::no_push;
        else
            imp()->m_options &= ~directory_options::no_push;
    }
    // Leaves the current level for the next entry of its parent.
    void pop() { detail::recursive_directory_iterator_pop(*this, nullptr); }
    void pop(system::error_code& ec) noexcept { detail::recursive_directory_iterator_pop(*this, &ec); }

    friend bool operator==(recursive_directory_iterator const& a, recursive_directory_iterator const& b) noexcept {
        return a.imp() == b.imp();
    }
    friend bool operator!=(recursive_directory_iterator const& a, recursive_directory_iterator const& b) noexcept {
        return !(a == b);
    }

    // The library's access to the state.
    detail::recursive_dir_itr_imp* imp() const noexcept { return m_imp.get(); }
    void reset(detail::recursive_dir_itr_imp* imp = nullptr) noexcept { m_imp.reset(imp); }

private:
    detail::shared_state<detail::recursive_dir_itr_imp> m_imp;
};

inline recursive_directory_iterator const& begin(recursive_directory_iterator const& it) noexcept {
    return it;
}
inline recursive_directory_iterator end(recursive_directory_iterator const&) noexcept {
    return recursive_directory_iterator();
}

}  // namespace quelm::filesystem
