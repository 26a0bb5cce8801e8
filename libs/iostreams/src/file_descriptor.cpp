/*
 * Implements file devices over Windows handles. file_descriptor and its source and sink variants
 * forward to a file_descriptor_impl held by shared_ptr, so copies share one handle, its flags and
 * its file position. A handle is either adopted from the caller with the caller's flags or opened
 * from a path, and then owned. close_on_release governs closing when the handle is replaced or the
 * last copy goes; close_on_close governs an explicit close. Failed system calls throw with the
 * system's message.
 */
#include <quelm/iostreams/file_descriptor.hpp>

#include <algorithm>
#include <cstdint>

#include <quelm/exception/wrapexcept.hpp>
#include "failure_text.hpp"
#include "file_descriptor_impl.hpp"
#include <quelm/iostreams/detail/stream_failure.hpp>
#include <quelm/win32/errors.hpp>
#include <quelm/win32/file_io.hpp>
#include <quelm/win32/files.hpp>

namespace quelm::iostreams {

namespace detail {

namespace {

using std::ios_base;

// The two CreateFile arguments that depend on the open mode.
struct open_plan {
    win32::DWORD disposition;
    win32::DWORD access;
};

// Windows' way of opening for a stream open mode; "bad open mode" for the
// combinations that mean nothing.
open_plan plan_for(ios_base::openmode mode) {
    using namespace win32;
    bool const in = (mode & ios_base::in) != 0, out = (mode & ios_base::out) != 0,
               app = (mode & ios_base::app) != 0, trunc = (mode & ios_base::trunc) != 0;
    // Appending without the right to write elsewhere: the writes go to the end.
    constexpr DWORD append_access =
        FILE_APPEND_DATA | FILE_WRITE_EA | FILE_WRITE_ATTRIBUTES | READ_CONTROL | SYNCHRONIZE;
    if (!in && !out && !app) throw_failure("bad open mode");
    // trunc needs out and excludes app, so in | trunc and out | app | trunc are both refused.
    if (trunc && (app || !out)) throw_failure("bad open mode");
    if (trunc) return {CREATE_ALWAYS, in ? GENERIC_READ | GENERIC_WRITE : GENERIC_WRITE};
    // app implies writing even without out, and creates a missing file but never empties an
    // existing one.
    if (app) return {OPEN_ALWAYS, in ? GENERIC_READ | append_access : append_access};
    // in | out requires the file to exist and keeps its contents.
    if (in && out) return {OPEN_EXISTING, GENERIC_READ | GENERIC_WRITE};
    if (in) return {OPEN_EXISTING, GENERIC_READ};
    // out alone empties an existing file, just as out | trunc does.
    return {CREATE_ALWAYS, GENERIC_WRITE};
}

}  // namespace

file_descriptor_impl::~file_descriptor_impl() {
    // The result of CloseHandle is dropped, since a destructor must not throw.
    if (handle != win32::INVALID_HANDLE_VALUE && (flags & close_on_release)) win32::CloseHandle(handle);
}

void file_descriptor_impl::adopt(win32::HANDLE h, int f) {
    win32::HANDLE const old_handle = handle;
    int const old_flags = flags;
    // The new handle is stored before the old one is closed, so if that close fails and throws,
    // the object already holds h. Adopting the handle it already has changes only the flags and
    // closes nothing.
    handle = h;
    flags = f;
    if (old_handle != win32::INVALID_HANDLE_VALUE && (old_flags & close_on_release) &&
        old_handle != h && !win32::CloseHandle(old_handle))
        throw_system_failure("failed closing file");
}

void file_descriptor_impl::open(path const& p, ios_base::openmode mode) {
    if (handle != win32::INVALID_HANDLE_VALUE) {
        // As in adopt, close_on_release decides here, not close_on_close. The state is reset
        // before the throw, so a handle whose close failed is not closed again later.
        bool const closed = !(flags & close_on_release) || win32::CloseHandle(handle);
        handle = win32::INVALID_HANDLE_VALUE;
        flags = 0;
        if (!closed) throw_system_failure("failed closing file");
    }
    // The previous file is already gone by now, so "bad open mode" leaves the device closed.
    open_plan const plan = plan_for(mode);
    using namespace win32;
    // Others may open the file for reading or writing meanwhile, but without FILE_SHARE_DELETE
    // they cannot delete or rename it.
    HANDLE const h =
        p.is_wide()
            ? CreateFileW(p.c_wstr(), plan.access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                          plan.disposition, FILE_ATTRIBUTE_NORMAL, nullptr)
            : CreateFileA(p.c_str(), plan.access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                          plan.disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        flags = 0;
        throw_system_failure("failed opening file");
    }
    handle = h;
    flags = close_on_release | close_on_close;
}

std::streamsize file_descriptor_impl::read(char* s, std::streamsize n) {
    if (n <= 0) return 0;
    // One call takes at most 2^32 - 1 bytes; the caller asks again for more.
    win32::DWORD const ask = static_cast<win32::DWORD>(std::min<std::streamsize>(n, 0xFFFFFFFF));
    win32::DWORD got = 0;
    if (!win32::ReadFile(handle, s, ask, &got, nullptr)) {
        // For a pipe, the writer having closed its end is the end of the data, not a failure.
        if (win32::GetLastError() == win32::ERROR_BROKEN_PIPE) return -1;
        throw_system_failure("failed reading");
    }
    // -1 marks the end of the file, whereas 0 is returned only for a request of no bytes. A short
    // count is passed on as it is.
    return got == 0 ? -1 : static_cast<std::streamsize>(got);
}

std::streamsize file_descriptor_impl::write(char const* s, std::streamsize n) {
    std::streamsize done = 0;
    while (done < n) {
        // A 5 GiB write goes out as 4294967295 bytes and then 1073741825, provided each call
        // writes its whole chunk.
        win32::DWORD const chunk =
            static_cast<win32::DWORD>(std::min<std::streamsize>(n - done, 0xFFFFFFFF));
        win32::DWORD written = 0;
        if (!win32::WriteFile(handle, s + done, chunk, &written, nullptr))
            throw_system_failure("failed writing");
        done += written;
    }
    return n;
}

std::streampos file_descriptor_impl::seek(std::streamoff off, ios_base::seekdir way) {
    using namespace win32;
    // SetFilePointer takes the offset in two halves: 5 GiB becomes high 1 and low 0x40000000, and
    // -1 becomes high -1 and low 0xFFFFFFFF. The arithmetic shift keeps the sign for backward
    // seeks.
    LONG high = static_cast<LONG>(static_cast<std::int64_t>(off) >> 32);
    DWORD const method = way == ios_base::beg ? FILE_BEGIN : way == ios_base::cur ? FILE_CURRENT : FILE_END;
    DWORD const low = SetFilePointer(handle, static_cast<LONG>(off & 0xFFFFFFFF), &high, method);
    // 0xFFFFFFFF is also a valid low half, for example at position 4294967295, so only the last
    // error tells a failure from success.
    if (low == INVALID_SET_FILE_POINTER && GetLastError() != ERROR_SUCCESS)
        throw_system_failure("failed seeking");
    // high now holds the upper half of the new position; going through unsigned types keeps the
    // low half from being sign-extended over it.
    return std::streampos(static_cast<std::streamoff>(
        (static_cast<std::uint64_t>(static_cast<std::uint32_t>(high)) << 32) | low));
}

void file_descriptor_impl::close() {
    if (handle == win32::INVALID_HANDLE_VALUE) return;
    if (flags & close_on_close) {
        bool const closed = win32::CloseHandle(handle) != 0;
        // Reset before throwing, so the device counts as closed even when CloseHandle fails.
        handle = win32::INVALID_HANDLE_VALUE;
        flags = 0;
        if (!closed) throw_system_failure("failed closing file");
        return;
    }
    // Without close_on_close the handle is only forgotten: it stays open in the system, and with
    // the flags cleared the destructor will not close it either.
    handle = win32::INVALID_HANDLE_VALUE;
    flags = 0;
}

}  // namespace detail

using std::ios_base;

// ---- file_descriptor ----

file_descriptor::file_descriptor() : pimpl_(new detail::file_descriptor_impl) {}

// Delegating to the default constructor creates the implementation that open needs.
file_descriptor::file_descriptor(handle_type h, file_descriptor_flags f) : file_descriptor() { open(h, f); }

file_descriptor::file_descriptor(int fd, file_descriptor_flags f) : file_descriptor() { open(fd, f); }

file_descriptor::file_descriptor(std::string const& path, ios_base::openmode mode) : file_descriptor() {
    open(path, mode);
}

file_descriptor::file_descriptor(char const* path, ios_base::openmode mode) : file_descriptor() {
    open(path, mode);
}

file_descriptor::file_descriptor(file_descriptor const& other) = default;

file_descriptor::~file_descriptor() = default;

// Gives this object a fresh, closed implementation; copies made earlier keep the old one.
void file_descriptor::init() { pimpl_ = shared_ptr<detail::file_descriptor_impl>(new detail::file_descriptor_impl); }

void file_descriptor::open(handle_type h, file_descriptor_flags f) { pimpl_->adopt(h, f); }

void file_descriptor::open(int fd, file_descriptor_flags f) {
    // The flags apply to the system handle underneath the C runtime descriptor, which is what gets
    // stored.
    pimpl_->adopt(reinterpret_cast<handle_type>(win32::_get_osfhandle(fd)), f);
}

void file_descriptor::open(std::string const& path, ios_base::openmode mode) {
    open(detail::path(path), mode);
}

void file_descriptor::open(char const* path, ios_base::openmode mode) { open(detail::path(path), mode); }

void file_descriptor::open(detail::path const& path, ios_base::openmode mode, ios_base::openmode base) {
    // base adds the direction a source or sink stands for: a sink opened with mode 0 gets out and
    // so empties the file, while app becomes out | app and keeps it.
    pimpl_->open(path, mode | base);
}

bool file_descriptor::is_open() const { return pimpl_->handle != win32::INVALID_HANDLE_VALUE; }

file_descriptor::handle_type file_descriptor::handle() const { return pimpl_->handle; }

std::streamsize file_descriptor::read(char* s, std::streamsize n) { return pimpl_->read(s, n); }

std::streamsize file_descriptor::write(char const* s, std::streamsize n) { return pimpl_->write(s, n); }

std::streampos file_descriptor::seek(std::streamoff off, ios_base::seekdir way) {
    return pimpl_->seek(off, way);
}

void file_descriptor::close() { pimpl_->close(); }

// ---- file_descriptor_source ----

file_descriptor_source::file_descriptor_source(handle_type h, file_descriptor_flags f) { open(h, f); }
file_descriptor_source::file_descriptor_source(int fd, file_descriptor_flags f) { open(fd, f); }
file_descriptor_source::file_descriptor_source(std::string const& path, ios_base::openmode mode) {
    open(path, mode);
}
file_descriptor_source::file_descriptor_source(char const* path, ios_base::openmode mode) { open(path, mode); }
file_descriptor_source::file_descriptor_source(file_descriptor_source const& other) = default;

void file_descriptor_source::open(handle_type h, file_descriptor_flags f) { file_descriptor::open(h, f); }
void file_descriptor_source::open(int fd, file_descriptor_flags f) { file_descriptor::open(fd, f); }
void file_descriptor_source::open(std::string const& path, ios_base::openmode mode) {
    open(detail::path(path), mode);
}
void file_descriptor_source::open(char const* path, ios_base::openmode mode) { open(detail::path(path), mode); }
void file_descriptor_source::open(detail::path const& path, ios_base::openmode mode) {
    // Checked before anything is closed, so a refused mode leaves the current file open, unlike
    // the modes plan_for refuses.
    if (mode & (ios_base::out | ios_base::trunc)) detail::throw_failure("invalid mode");
    file_descriptor::open(path, mode, ios_base::in);
}

// ---- file_descriptor_sink ----

file_descriptor_sink::file_descriptor_sink(handle_type h, file_descriptor_flags f) { open(h, f); }
file_descriptor_sink::file_descriptor_sink(int fd, file_descriptor_flags f) { open(fd, f); }
file_descriptor_sink::file_descriptor_sink(std::string const& path, ios_base::openmode mode) { open(path, mode); }
file_descriptor_sink::file_descriptor_sink(char const* path, ios_base::openmode mode) { open(path, mode); }
file_descriptor_sink::file_descriptor_sink(file_descriptor_sink const& other) = default;

void file_descriptor_sink::open(handle_type h, file_descriptor_flags f) { file_descriptor::open(h, f); }
void file_descriptor_sink::open(int fd, file_descriptor_flags f) { file_descriptor::open(fd, f); }
void file_descriptor_sink::open(std::string const& path, ios_base::openmode mode) {
    open(detail::path(path), mode);
}
void file_descriptor_sink::open(char const* path, ios_base::openmode mode) { open(detail::path(path), mode); }
void file_descriptor_sink::open(detail::path const& path, ios_base::openmode mode) {
    // A sink refuses in, which rules out the in | out plan that keeps existing contents; only app
    // preserves them here.
    if (mode & ios_base::in) detail::throw_failure("invalid mode");
    file_descriptor::open(path, mode, ios_base::out);
}

}  // namespace quelm::iostreams
