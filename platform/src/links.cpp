/*
 * Creates symbolic and hard links and reads links back, converting between Windows paths and the
 * POSIX strings the kernel stores. Creation comes in two forms: one takes full paths, the other an
 * open directory and a single name in it. Both symbolic forms pass their target through
 * translate_link_target, and get_link_target converts the stored text back with
 * substitute_name_from_posix. The creating calls and get_link_target turn std::bad_alloc into an
 * error number, since an exception leaving a noexcept function would end the process.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <string>
#include <string_view>

#include <quelm/win32/errors.hpp>
#include <quelm/win32/files.hpp>
#include <quelm/win32/links.hpp>
#include <quelm/win32/path_translation.hpp>

#include "failure.hpp"
#include "file_object.hpp"

namespace quelm::win32 {

namespace {

bool is_separator(wchar_t c) noexcept { return c == L'\\' || c == L'/'; }

// ASCII only and independent of the locale, as drive letters are A to Z.
bool is_letter(wchar_t c) noexcept { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }

}  // namespace

// Returns an error number without setting the last error, and writes `posix` only on success.
// Absolute targets go through translate_path, relative ones are rebuilt name by name below.
DWORD translate_link_target(std::wstring_view target, std::string& posix) {
    if (target.empty()) return ERROR_INVALID_NAME;
    bool const drive = target.size() >= 2 && is_letter(target[0]) && target[1] == L':';
    // Refuses `C:` and `C:a`, while `C:\a` goes on to the absolute branch.
    if (drive && (target.size() == 2 || !is_separator(target[2])))
        return ERROR_NOT_SUPPORTED;  // relative to a drive's current directory
    // A leading separator also covers `\a` and `\\server\share`, not just drive paths.
    if (drive || is_separator(target[0])) {
        std::string absolute;
        DWORD e = translate_path(target, absolute);
        // Passed on unchanged, these two numbers would read as if the path of the link itself were
        // at fault.
        if (e == ERROR_PATH_NOT_FOUND || e == ERROR_BAD_NETPATH) return ERROR_NOT_SUPPORTED;
        if (e) return e;
        // A result without a leading slash would be stored as a relative link and resolved from
        // the link's directory.
        if (absolute.empty() || absolute[0] != '/') return ERROR_NOT_SUPPORTED;
        posix = std::move(absolute);
        return ERROR_SUCCESS;
    }
    // Relative: resolved from the link's directory, so kept name by name (a
    // `..` stays), each name unescaped.
    std::string out;
    // For `..\a//b` the names found are `..`, `a`, an empty one and `b`; the empty one is skipped,
    // which gives `../a/b`.
    std::size_t i = 0;
    while (i < target.size()) {
        std::size_t j = i;
        while (j < target.size() && !is_separator(target[j])) ++j;
        if (j > i) {
            if (!out.empty()) out += '/';
            if (!unescape_kernel_name(target.substr(i, j - i), out)) return ERROR_INVALID_NAME;
        }
        // Steps over the separator. After the last name this is size + 1, which still ends the
        // loop.
        i = j + 1;
    }
    // The first character is no separator here, so at least one name was seen; this catches names
    // that unescape to nothing.
    if (out.empty()) return ERROR_INVALID_NAME;
    posix = std::move(out);
    return ERROR_SUCCESS;
}

std::wstring substitute_name_from_posix(std::string_view posix) {
    if (!posix.empty() && posix[0] == '/') return L"\\??\\" + windows_path_from_posix(posix);
    return windows_path_from_posix(posix);
}

// The flags are ignored, among them the one for directory links, because a POSIX symbolic link
// does not record what kind of target it has. The target need not exist.
BOOLEAN CreateSymbolicLinkW(LPCWSTR link, LPCWSTR target, DWORD) noexcept {
    if (DWORD e = detail::injected_failure("CreateSymbolicLinkW")) return detail::fail(e);
    if (!link || !target) return detail::fail(ERROR_INVALID_NAME);
    try {
        std::string posix_link, posix_target;
        if (DWORD e = translate_path(link, posix_link)) return detail::fail(e);
        if (DWORD e = translate_link_target(target, posix_target)) return detail::fail(e);
        // symlink does not look at the target, so a failure is explained in terms of the link's
        // path.
        if (::symlink(posix_target.c_str(), posix_link.c_str()) != 0)
            return detail::fail(detail::open_error(AT_FDCWD, posix_link, errno));
        return TRUE;
    } catch (std::bad_alloc const&) {
        return detail::fail(ERROR_NOT_ENOUGH_MEMORY);
    }
}

BOOL CreateHardLinkW(LPCWSTR link, LPCWSTR existing, LPSECURITY_ATTRIBUTES) noexcept {
    if (DWORD e = detail::injected_failure("CreateHardLinkW")) return detail::fail(e);
    if (!link || !existing) return detail::fail(ERROR_INVALID_NAME);
    try {
        std::string posix_link, posix_existing;
        if (DWORD e = translate_path(existing, posix_existing)) return detail::fail(e);
        if (DWORD e = translate_path(link, posix_link)) return detail::fail(e);
        // Flags of 0 mean that an existing name which is itself a symbolic link is not followed:
        // the new name refers to the link, not to its target.
        if (::linkat(AT_FDCWD, posix_existing.c_str(), AT_FDCWD, posix_link.c_str(), 0) != 0) {
            // Saved first, because the lstat below may overwrite errno.
            int const error = errno;
            struct stat st;
            // ENOENT does not tell which of the two paths is missing, so the existing one is
            // probed. If it is there, the link's path is at fault. lstat keeps a dangling symbolic
            // link counted as present, in line with linkat above.
            if (error == ENOENT && ::lstat(posix_existing.c_str(), &st) != 0)
                return detail::fail(detail::open_error(AT_FDCWD, posix_existing, error));
            return detail::fail(detail::open_error(AT_FDCWD, posix_link, error));
        }
        return TRUE;
    } catch (std::bad_alloc const&) {
        return detail::fail(ERROR_NOT_ENOUGH_MEMORY);
    }
}

namespace {

// The descriptor of an open directory and the kernel form of one escaped
// name in it; false with the last error set.
bool entry_of(detail::file_ref const& directory, LPCWSTR name, std::string& leaf) {
    // No error is set here, so the one left by constructing the file_ref has to stand.
    if (!directory) return false;
    if (detail::type_of(*directory) != S_IFDIR) return detail::fail(ERROR_PATH_NOT_FOUND);
    if (!name) return detail::fail(ERROR_INVALID_NAME);
    std::wstring_view const wide(name);
    // `.` and `..` name directories that already exist, not an entry to create or link.
    if (wide.empty() || wide == L"." || wide == L".." || !unescape_kernel_name(wide, leaf))
        return detail::fail(ERROR_INVALID_NAME);
    return true;
}

}  // namespace

BOOLEAN create_symbolic_link_at(HANDLE directory, LPCWSTR name, LPCWSTR target, DWORD) noexcept {
    if (DWORD e = detail::injected_failure("create_symbolic_link_at")) return detail::fail(e);
    if (!target) return detail::fail(ERROR_INVALID_NAME);
    try {
        detail::file_ref dir(directory);
        std::string leaf, posix_target;
        if (!entry_of(dir, name, leaf)) return FALSE;
        if (DWORD e = translate_link_target(target, posix_target)) return detail::fail(e);
        // `dir` must outlive this call, which works on its descriptor. The leaf is resolved from
        // that directory, so renaming the directory meanwhile does no harm.
        if (::symlinkat(posix_target.c_str(), dir->fd->fd, leaf.c_str()) != 0)
            return detail::fail(detail::open_error(dir->fd->fd, leaf, errno));
        return TRUE;
    } catch (std::bad_alloc const&) {
        return detail::fail(ERROR_NOT_ENOUGH_MEMORY);
    }
}

BOOL create_hard_link_at(HANDLE link_directory, LPCWSTR link_name, HANDLE existing_directory,
                         LPCWSTR existing_name) noexcept {
    if (DWORD e = detail::injected_failure("create_hard_link_at")) return detail::fail(e);
    try {
        detail::file_ref to(link_directory);
        detail::file_ref from(existing_directory);
        std::string link_leaf, existing_leaf;
        if (!entry_of(to, link_name, link_leaf) || !entry_of(from, existing_name, existing_leaf)) return FALSE;
        if (::linkat(from->fd->fd, existing_leaf.c_str(), to->fd->fd, link_leaf.c_str(), 0) != 0) {
            int const error = errno;
            struct stat st;
            // Same probe as in CreateHardLinkW, but the directory is already open, so a missing
            // entry can only mean that the file is not found.
            if (error == ENOENT && ::fstatat(from->fd->fd, existing_leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
                return detail::fail(ERROR_FILE_NOT_FOUND);
            return detail::fail(detail::open_error(to->fd->fd, link_leaf, error));
        }
        return TRUE;
    } catch (std::bad_alloc const&) {
        return detail::fail(ERROR_NOT_ENOUGH_MEMORY);
    }
}

BOOL get_reparse_tag(HANDLE h, DWORD& tag) noexcept {
    if (DWORD e = detail::injected_failure("get_reparse_tag")) return detail::fail(e);
    detail::file_ref file(h);
    if (!file) return FALSE;
    struct stat st;
    if (::fstat(file->fd->fd, &st) != 0) return detail::fail_errno();
    DWORD const found = detail::attributes_of(st, [] { return false; }).tag;
    // Zero stands for no reparse point. `tag` is written only on success, so the caller's value
    // survives a failure.
    if (found == 0) return detail::fail(ERROR_NOT_A_REPARSE_POINT);
    tag = found;
    return TRUE;
}

BOOL get_link_target(HANDLE h, DWORD& tag, std::wstring& substitute_name) noexcept {
    if (DWORD e = detail::injected_failure("get_link_target")) return detail::fail(e);
    detail::file_ref file(h);
    if (!file) return FALSE;
    // Checked first because the empty path given to readlinkat below works only on a descriptor
    // that refers to the link itself.
    if (detail::type_of(*file) != S_IFLNK) return detail::fail(ERROR_NOT_A_REPARSE_POINT);
    try {
        std::string target(256, '\0');
        for (;;) {
            ssize_t n = ::readlinkat(file->fd->fd, "", &target[0], target.size());
            if (n < 0) return detail::fail_errno();
            // readlinkat cuts off silently and adds no terminator, so a full buffer may hold only
            // part of the target. Only a count below the size proves it complete: a target of 300
            // bytes fills 256, the buffer grows to 512, and the second call returns 300.
            if (static_cast<std::size_t>(n) < target.size()) {
                target.resize(static_cast<std::size_t>(n));
                break;
            }
            target.resize(target.size() * 2);
        }
        // Both outputs are written after the last step that can throw, so a failure leaves them
        // untouched.
        substitute_name = substitute_name_from_posix(target);
        tag = IO_REPARSE_TAG_SYMLINK;
        return TRUE;
    } catch (std::bad_alloc const&) {
        return detail::fail(ERROR_NOT_ENOUGH_MEMORY);
    }
}

}  // namespace quelm::win32
