// The volume's space, the current and temporary directories, and the
// absolute, canonical, system-complete and relative forms of paths.

#include <cstdint>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include <quelm/filesystem/operations.hpp>
#include <quelm/win32/current_directory.hpp>
#include <quelm/win32/environment.hpp>
#include <quelm/win32/errors.hpp>
#include <quelm/win32/file_changes.hpp>
#include <quelm/win32/files.hpp>

#include "error_reporting.hpp"
#include "handle_wrapper.hpp"
#include "status.hpp"

namespace quelm::filesystem::detail {

namespace {

// Both parts are needed: `/a` lacks a root name and `C:a` lacks a root directory, so neither is
// absolute.
bool is_absolute(path const& p) {
    return path_algorithms::find_root_name_size(p) > 0 && path_algorithms::find_root_directory(p).size == 1;
}

bool is_separator(wchar_t c) noexcept { return c == L'/' || c == L'\\'; }

void append(path& p, std::wstring const& s) { path_algorithms::append_v4(p, s.data(), s.data() + s.size()); }

// Text held in vectors: a vector of a type of the library's own (or of the
// standard library's) would be exported with the library's symbols.
struct local_text {
    std::wstring text;
};

// Fills in whatever `p` lacks from `base`, itself completed from the current directory if needed.
// With the base `C:/a`, `/x` takes just the root name and gives `C:/x`, while `D:x` keeps its own
// root name and takes the root directory and `a` from the base, giving the elements of `D:/a/x`.
template <bool V4>
path absolute_impl(path const& p, path const& base, system::error_code* ec) {
    constexpr char const* what = "quelm::filesystem::absolute";
    if (ec) ec->clear();
    if (is_absolute(p)) return p;
    path abs_base = base;
    if (!is_absolute(base)) {
        path const cur = current_path(ec);
        if (ec && *ec) return path();
        // The recursion below depends on this check: with an absolute `cur` the inner call skips
        // this block, so it goes one level deep.
        if (!is_absolute(cur)) {
            system::error_code const code(static_cast<int>(std::errc::invalid_argument), system::generic_category());
            emit_error(code, p, base, ec, what);
            return path();
        }
        abs_base = absolute_impl<V4>(base, cur, ec);
        if (ec && *ec) return path();
    }
    // v3 returns the completed base for an empty `p`. v4 goes on and appends the empty relative
    // part to it.
    if (!V4 && p.empty()) return abs_base;
    std::size_t const p_root_name = path_algorithms::find_root_name_size(p);
    std::size_t const base_root_name = path_algorithms::find_root_name_size(abs_base);
    path r(p_root_name ? p.native().substr(0, p_root_name) : abs_base.native().substr(0, base_root_name));
    auto const p_root_dir = path_algorithms::find_root_directory(p);
    std::wstring text = r.native();
    if (p_root_dir.size) {
        // `p` starts from the root, so the directories of the base are left out.
        text += p.native()[p_root_dir.pos];
        r = path(text);
    } else {
        auto const base_root_dir = path_algorithms::find_root_directory(abs_base);
        if (base_root_dir.size) text += abs_base.native()[base_root_dir.pos];
        r = path(text);
        auto const rel = path_algorithms::find_relative_path(abs_base);
        append(r, abs_base.native().substr(rel.pos, rel.size));
    }
    auto const rel = path_algorithms::find_relative_path(p);
    // v3 skips the append for a `p` such as `C:/`, which has nothing after its root.
    if (V4 || rel.size) append(r, p.native().substr(rel.pos, rel.size));
    return r;
}

constexpr win32::DWORD share_all = 7;

// The canonical form of the absolute path `p`, resolved by the file system.
path canonical_common(path const& p, system::error_code* ec) {
    constexpr char const* what = "quelm::filesystem::canonical";
    if (ec) ec->clear();
    // Asking for attribute access is enough to get the name. `FILE_FLAG_BACKUP_SEMANTICS` is what
    // lets the call open a directory, and `OPEN_EXISTING` makes a missing path an error. Links are
    // followed, so the handle refers to the final target.
    handle_wrapper h(win32::CreateFileW(p.c_str(), win32::FILE_READ_ATTRIBUTES | win32::FILE_READ_EA, share_all,
                                        nullptr, win32::OPEN_EXISTING, win32::FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!h.holds()) {
        emit_error(last_error_of_failure(), p, ec, what);
        return path();
    }
    std::vector<wchar_t> buffer(1024);
    win32::DWORD flags = 0;
    win32::DWORD n = 0;
    for (;;) {
        n = win32::GetFinalPathNameByHandleW(h.get(), buffer.data(), static_cast<win32::DWORD>(buffer.size()), flags);
        if (n == 0) {
            int const e = last_error_of_failure();
            // The default form needs a DOS name for the volume, and one without it fails this way.
            // The second try asks for the NT device name; the test of `flags` keeps that try from
            // repeating.
            if (e == static_cast<int>(win32::ERROR_PATH_NOT_FOUND) && flags == 0) {
                flags = win32::VOLUME_NAME_NT;
                continue;
            }
            emit_error(e, p, ec, what);
            return path();
        }
        // On success `n` leaves out the terminator and is below the buffer size; otherwise it is
        // the size needed, terminator included. A need of 1500 gives a buffer of 1500, and the
        // next call then returns 1499.
        if (n >= buffer.size()) {
            buffer.assign(n, L'\0');
            continue;
        }
        break;
    }
    std::wstring name(buffer.data(), n);
    // An NT name such as `\Device\...` cannot be opened as a Win32 path by itself; this prefix
    // makes it one.
    if (flags == win32::VOLUME_NAME_NT) return path(L"\\\\?\\GLOBALROOT" + name);
    std::wstring const& given = p.native();
    // A caller who gave the `\\?\` prefix gets it back; otherwise it is taken off where a plain
    // form exists.
    bool const given_prefixed = given.size() >= 4 && given.compare(0, 4, L"\\\\?\\") == 0;
    if (!given_prefixed && name.size() > 5 && name.compare(0, 4, L"\\\\?\\") == 0) {
        wchar_t const letter = name[4];
        // `\\?\C:\a` becomes `C:\a`. The size test above ensures that `name[5]` exists.
        if (name[5] == L':' && ((letter >= L'a' && letter <= L'z') || (letter >= L'A' && letter <= L'Z')))
            return path(name.substr(4));
        auto upper = [](wchar_t c) { return c >= L'a' && c <= L'z' ? c - L'a' + L'A' : c; };
        // The first 8 characters of `\\?\UNC\srv\x` are replaced by two backslashes, giving
        // `\\srv\x`. Names of other kinds, such as volume GUID names, keep the prefix, as they
        // have no shorter form.
        if (name.size() > 7 && upper(name[4]) == L'U' && upper(name[5]) == L'N' && upper(name[6]) == L'C' &&
            name[7] == L'\\')
            return path(L"\\\\" + name.substr(8));
    }
    return path(name);
}

template <bool V4>
path canonical_impl(path const& p, path const& base, system::error_code* ec) {
    path const abs = absolute_impl<V4>(p, base, ec);
    if (ec && *ec) return path();
    return canonical_common(abs, ec);
}

// Resolves the longest leading part that exists and appends the rest as text. If `C:/a` exists but
// `C:/a/new` does not, then for `C:/a/new/x` the head is `C:/a` and the tail is `new`, `x`.
template <bool V4>
path weakly_canonical_impl(path const& p, path const& base, system::error_code* ec) {
    constexpr char const* what = "quelm::filesystem::weakly_canonical";
    path const abs = absolute_impl<V4>(p, base, ec);
    if (ec && *ec) return path();
    system::error_code local;
    // The elements of `abs`, v4.
    std::vector<local_text> element_text;
    for (auto it = abs.begin(); it != abs.end(); ++it) element_text.push_back({it->native()});
    auto element = [&](std::size_t k) { return path(element_text[k].text); };
    // Index of the next element to examine. The root name and the root directory are elements of
    // their own, so `i` must advance with each one put in `head`; for `C:/a` it is 2 when the walk
    // starts.
    std::size_t i = 0;
    path head;
    std::size_t const root_name = path_algorithms::find_root_name_size(abs);
    if (root_name) {
        head = path(abs.native().substr(0, root_name));
        ++i;
    }
    if (path_algorithms::find_root_directory(abs).size) {
        head = path(head.native() + L"\\");
        ++i;
    }
    bool failed = false;
    bool walk = true;
    if (!head.empty()) {
        file_status const s = status_impl(head, &local);
        if (s.type() == file_type::status_error) failed = true;
        else if (s.type() == file_type::file_not_found) {
            // The root itself does not exist, so nothing can be resolved: the whole path becomes
            // the tail, starting again at element 0.
            head = path();
            i = 0;
            walk = false;
        }
    }
    if (!failed && walk) {
        for (; i < element_text.size(); ++i) {
            path const e = element(i);
            if (path_algorithms::compare_v4(e, dot_path()) == 0) continue;
            if (path_algorithms::compare_v4(e, dot_dot_path()) == 0) {
                // Takes the last name off `head`; at the root there is none, so `head` stays as it
                // is.
                if (path_algorithms::find_relative_path(head).size) head.remove_filename_and_trailing_separators();
                continue;
            }
            // Kept so that the first missing name can be taken back. `i` still points at that name
            // when the loop ends, which makes it the start of the tail.
            path const before = head;
            append(head, e.native());
            file_status const s = status_impl(head, &local);
            if (s.type() == file_type::status_error) {
                failed = true;
                break;
            }
            if (s.type() == file_type::file_not_found) {
                head = before;
                break;
            }
        }
    }
    path tail;
    // Dots in the tail follow names that do not exist, so the file system cannot resolve them and
    // they have to be removed from the text.
    bool tail_has_dots = false;
    if (!failed) {
        for (std::size_t j = i; j < element_text.size(); ++j) {
            path const e = element(j);
            if (path_algorithms::compare_v4(e, dot_path()) == 0 || path_algorithms::compare_v4(e, dot_dot_path()) == 0)
                tail_has_dots = true;
            append(tail, e.native());
        }
        // An empty `head` must be left out: made absolute, it would turn into `base`.
        if (!head.empty()) {
            // `head` is taken from `abs` and is absolute, so `base` has no effect on the result.
            head = canonical_impl<V4>(head, base, &local);
            if (local) failed = true;
        }
    }
    if (failed) {
        emit_error(local, head, ec, what);
        return path();
    }
    if (ec) ec->clear();
    if (!tail.empty()) {
        append(head, tail.native());
        // Runs after the join, so a `..` at the start of the tail can also remove the last name of
        // the head.
        if (tail_has_dots) head = path_algorithms::lexically_normal_v4(head);
    }
    return head;
}

std::once_flag initial_path_once;
std::mutex initial_path_lock;
// Allocated by the first call of `initial_path` and kept for the life of the process. An empty
// string means that no directory has been stored yet; `initial_path_lock` guards the contents.
std::wstring* initial_path_cache;

}  // namespace

// Finds a directory on the volume that holds `p` and asks the system about it. The three fields
// start at the largest value and keep it on each failure return, so a caller using `ec` can
// recognise them as unknown.
space_info space(path const& p, system::error_code* ec) {
    constexpr char const* what = "quelm::filesystem::space";
    space_info info{static_cast<std::uintmax_t>(-1), static_cast<std::uintmax_t>(-1), static_cast<std::uintmax_t>(-1)};
    if (ec) ec->clear();
    system::error_code local;
    file_status const s = status_impl(p, &local);
    if (s.type() == file_type::status_error || s.type() == file_type::file_not_found) {
        emit_error(local, p, ec, what);
        return info;
    }
    std::wstring directory;
    if (s.type() == file_type::directory_file) {
        directory = p.native();
    } else {
        path const cur = current_path(ec);
        if (ec && *ec) return info;
        path target = p;
        file_status const t = symlink_status_impl(p, &local);
        if (t.type() == file_type::status_error) {
            emit_error(local, p, ec, what);
            return info;
        }
        // A link may lead to another volume, so the target's directory is the one to measure.
        if (t.type() == file_type::symlink_file) {
            target = canonical_v4(p, cur, ec);
            if (ec && *ec) return info;
        }
        directory = target.native().substr(0, path_algorithms::find_parent_path_size(target));
        // A bare name such as `f.txt` has no parent, so the file is in the current directory.
        if (directory.empty()) directory = cur.native();
    }
    // For a network name the system call requires a final backslash.
    if (directory.size() > 1 && is_separator(directory[0]) && is_separator(directory[1]) &&
        !is_separator(directory.back()))
        directory += L'\\';
    win32::ULARGE_INTEGER available, total, total_free;
    if (!win32::GetDiskFreeSpaceExW(directory.c_str(), &available, &total, &total_free)) {
        emit_error(last_error_of_failure(), p, ec, what);
        return info;
    }
    if (ec) ec->clear();
    info.capacity = total.QuadPart;
    info.free = total_free.QuadPart;
    // `available` is what the calling user may still use, which a quota can make smaller than
    // `free`, the free space of the whole volume.
    info.available = available.QuadPart;
    return info;
}

path current_path(system::error_code* ec) {
    // The directory may change between the two calls: ask again until the
    // buffer was large enough, so nothing unwritten is returned.
    for (int attempt = 0; attempt < 8; ++attempt) {
        // Called with no buffer, this returns the size with the terminator; the second call
        // returns the length without it. For `C:\a` the values are 5 and 4, so `got` below the
        // buffer size means a complete result.
        win32::DWORD const n = win32::GetCurrentDirectoryW(0, nullptr);
        // At least one element, so the second call has a buffer even if the first failed.
        std::vector<wchar_t> buffer(n > 0 ? n : 1);
        win32::DWORD const got = win32::GetCurrentDirectoryW(static_cast<win32::DWORD>(buffer.size()), buffer.data());
        if (got == 0) {
            emit_error(last_error_of_failure(), ec, "quelm::filesystem::current_path");
            return path();
        }
        if (got >= buffer.size()) continue;  // grew meanwhile
        if (ec) ec->clear();
        return path(std::wstring(buffer.data(), got));
    }
    // Reached after eight attempts in which the directory outgrew the buffer; the limit keeps the
    // loop from running without end.
    emit_error(static_cast<int>(win32::ERROR_INSUFFICIENT_BUFFER), ec, "quelm::filesystem::current_path");
    return path();
}

void current_path(path const& p, system::error_code* ec) {
    // The current directory belongs to the process, so this changes how relative paths resolve in
    // other threads too.
    if (!win32::SetCurrentDirectoryW(p.c_str())) {
        emit_error(last_error_of_failure(), p, ec, "quelm::filesystem::current_path");
        return;
    }
    if (ec) ec->clear();
}

// Returns the current directory as it was at the first successful call, not necessarily at program
// start. Later changes of directory do not affect it.
path initial_path(system::error_code* ec) {
    std::call_once(initial_path_once, [] { initial_path_cache = new std::wstring(); });
    std::lock_guard<std::mutex> guard(initial_path_lock);
    if (initial_path_cache->empty()) {
        // On failure `cur` is empty, so the cache stays empty and the next call asks again.
        path const cur = current_path(ec);
        *initial_path_cache = cur.native();
        return cur;
    }
    if (ec) ec->clear();
    return path(*initial_path_cache);
}

// Tries the variables in order and returns the first that names an existing directory. A variable
// that fails any step is passed over; its error stays in `local`, so `ec` is left clear.
path temp_directory_path(system::error_code* ec) {
    if (ec) ec->clear();
    static constexpr struct {
        wchar_t const* name;
        // The variable names a profile directory, and the candidate is the `Temp` directory below
        // it.
        bool temp_below;
        bool posix;
    } variables[] = {{L"TMPDIR", false, true}, {L"TMP", false, false}, {L"TEMP", false, false},
                     {L"LOCALAPPDATA", true, false}, {L"USERPROFILE", true, false}};
    for (auto const& v : variables) {
        path candidate;
        if (v.posix) {
            // This system's own variable holds a POSIX path: its names are
            // converted as every name from the system is.
            std::wstring text;
            if (win32::get_environment_path(v.name, text) != win32::ERROR_SUCCESS) continue;
            candidate = path(std::move(text));
        } else {
            // Asks for the size first, terminator included; 0 means the variable is not set.
            win32::DWORD const n = win32::GetEnvironmentVariableW(v.name, nullptr, 0);
            if (n == 0) continue;
            std::vector<wchar_t> buffer(n);
            win32::DWORD const got = win32::GetEnvironmentVariableW(v.name, buffer.data(), n);
            if (got == 0 || got >= n) continue;  // unset, or changed meanwhile
            candidate = path(std::wstring(buffer.data(), got));
        }
        // A variable may be set to nothing. This must come before `Temp` is appended, or the bare
        // relative name `Temp` would be tried.
        if (candidate.empty()) continue;
        if (v.temp_below) append(candidate, L"Temp");
        system::error_code local;
        file_status const s = status_impl(candidate, &local);
        if (local || s.type() == file_type::status_error || s.type() == file_type::file_not_found) continue;
        if (status_impl(candidate, &local).type() != file_type::directory_file || local) continue;
        // A relative value names a directory below the current one: the
        // result is that directory's full path, valid wherever it is used.
        if (!is_absolute(candidate)) {
            path const cur = current_path(&local);
            if (local) continue;
            candidate = absolute_impl<true>(candidate, cur, &local);
            if (local) continue;
        }
        return candidate;
    }
    // The fallback when no variable gave a usable directory; it is returned without a check that
    // it exists.
    return path(L"C:\\tmp");
}

// The v3 and v4 forms of these functions differ just in the flag passed to `absolute_impl`, which
// decides what happens when `p` is empty or has nothing after its root.
path absolute_v3(path const& p, path const& base, system::error_code* ec) { return absolute_impl<false>(p, base, ec); }
path absolute_v4(path const& p, path const& base, system::error_code* ec) { return absolute_impl<true>(p, base, ec); }
path canonical_v3(path const& p, path const& base, system::error_code* ec) { return canonical_impl<false>(p, base, ec); }
path canonical_v4(path const& p, path const& base, system::error_code* ec) { return canonical_impl<true>(p, base, ec); }
path weakly_canonical_v3(path const& p, path const& base, system::error_code* ec) {
    return weakly_canonical_impl<false>(p, base, ec);
}
path weakly_canonical_v4(path const& p, path const& base, system::error_code* ec) {
    return weakly_canonical_impl<true>(p, base, ec);
}

// Lets the system complete the path from its own current directory, without a base and without
// requiring that the file exists. An empty path is returned as empty before the system is asked.
path system_complete(path const& p, system::error_code* ec) {
    if (ec) ec->clear();
    if (p.empty()) return path();
    wchar_t stack_buffer[128];
    wchar_t* file_part = nullptr;
    win32::DWORD const n = win32::GetFullPathNameW(p.c_str(), 128, stack_buffer, &file_part);
    if (n == 0) {
        emit_error(last_error_of_failure(), p, ec, "quelm::filesystem::system_complete");
        return path();
    }
    // Up to 127 characters and the terminator fit in the 128 of the stack buffer. A larger `n` is
    // the size needed, terminator included: a result of 128 characters gives 129.
    if (n <= 127) return path(std::wstring(stack_buffer, n));
    std::vector<wchar_t> buffer(n);
    win32::DWORD const got = win32::GetFullPathNameW(p.c_str(), n, buffer.data(), &file_part);
    // The current directory can change between the two calls and make the result longer, so the
    // second return value needs its own check.
    if (got == 0 || got >= n) {
        emit_error(got == 0 ? last_error_of_failure() : static_cast<int>(win32::ERROR_INSUFFICIENT_BUFFER), p, ec,
                   "quelm::filesystem::system_complete");
        return path();
    }
    return path(std::wstring(buffer.data(), got));
}

// Resolves both paths through links as far as they exist, then compares them as text. Paths with
// different root names, such as `C:` and `D:`, share nothing and give an empty path without an
// error.
path relative(path const& p, path const& base, system::error_code* ec) {
    if (ec) ec->clear();
    system::error_code local;
    path cur;
    // Asked for once, so both paths are completed from the same directory even if it changes
    // meanwhile. With two absolute paths `cur` stays empty and is not needed.
    if (!is_absolute(p) || !is_absolute(base)) cur = current_path(&local);
    path wb, wp;
    // Each step runs only if `local` is still clear, so the first error is the one reported below.
    if (!local) wb = weakly_canonical_v4(base, cur, &local);
    if (!local) wp = weakly_canonical_v4(p, cur, &local);
    if (local) {
        emit_error(local, p, base, ec, "quelm::filesystem::relative");
        return path();
    }
    return wp.lexically_relative(wb);
}

bool possible_large_file_size_support() { return true; }

}  // namespace quelm::filesystem::detail
