#pragma once

// filesystem_error: the exception of a failed file-system operation. A
// quelm::system::system_error that also carries up to two paths; what() is
// the system_error text (operation, ": ", message, category and value)
// followed by `: "path1"` when path1 is not empty and `, "path2"` when path2
// is not empty, each path converted through the path locale.
//
// Copies share one record holding the paths and the built text, counted
// atomically, so copies may live and die in different threads. what() builds
// the text once, under the record's lock, and is safe to call from several
// threads at once; when building fails (no memory, or a path the path locale
// cannot convert) it returns the system_error text and tries again next time.
// A constructor that runs out of memory copying the paths still succeeds:
// the error then carries no paths and what() gives the system_error text.
//
// The error convention of every file-system operation: it takes
// `system::error_code* ec` last; with a pointer the failure is stored there
// and the operation returns its neutral result, with a null pointer
// filesystem_error is thrown.

#include <atomic>
#include <mutex>
#include <string>

#include <quelm/filesystem/config.hpp>
#include <quelm/filesystem/path.hpp>
#include <quelm/system/error_code.hpp>
#include <quelm/system/system_error.hpp>

namespace quelm::filesystem {

namespace detail {

// The record that the copies of one error share.
struct filesystem_error_impl {
    std::atomic<int> count{0};
    path path1;
    path path2;
    std::mutex what_lock;
    std::atomic<bool> what_built{false};
    std::string what_text;  // written once under what_lock, then only read
};

}  // namespace detail

class QUELM_FILESYSTEM_DECL filesystem_error : public system::system_error {
public:
    filesystem_error(std::string const& what_arg, system::error_code ec);
    filesystem_error(std::string const& what_arg, path const& path1, system::error_code ec);
    filesystem_error(std::string const& what_arg, path const& path1, path const& path2,
                     system::error_code ec);
    // A null `what_arg` throws std::logic_error.
    filesystem_error(char const* what_arg, system::error_code ec);
    filesystem_error(char const* what_arg, path const& path1, system::error_code ec);
    filesystem_error(char const* what_arg, path const& path1, path const& path2,
                     system::error_code ec);

    filesystem_error(filesystem_error const& other);
    filesystem_error& operator=(filesystem_error const& other);
    ~filesystem_error() override;

    char const* what() const noexcept override;

    // The paths of the failed operation; empty when not given.
    path const& path1() const noexcept {
        return m_imp_ptr != nullptr ? m_imp_ptr->path1 : get_empty_path();
    }
    path const& path2() const noexcept {
        return m_imp_ptr != nullptr ? m_imp_ptr->path2 : get_empty_path();
    }

    // One process-wide empty path.
    static path const& get_empty_path() noexcept;

private:
    detail::filesystem_error_impl* m_imp_ptr = nullptr;
};

}  // namespace quelm::filesystem
