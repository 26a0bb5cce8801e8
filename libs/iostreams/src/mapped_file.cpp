/*
 * Maps a file, or part of one, into memory through the Win32 file mapping calls and shares the
 * result between copies of the public classes. An open checks the parameters, opens and perhaps
 * sizes the file, works out the view length, then creates the mapping and the view. The record in
 * mapped_file_impl owns the view and both handles, and a non-null data pointer is what marks it as
 * open. System failures go through cleanup_and_throw, which releases the handles and leaves the
 * error flag set. The public classes below only forward to that record.
 */
#include <quelm/iostreams/mapped_file.hpp>

#include <exception>

#include <quelm/exception/wrapexcept.hpp>
#include <quelm/iostreams/detail/stream_failure.hpp>
#include "failure_text.hpp"
#include <quelm/numeric/conversion_errors.hpp>
#include <quelm/win32/errors.hpp>
#include <quelm/win32/file_io.hpp>
#include <quelm/win32/file_mapping.hpp>
#include <quelm/win32/files.hpp>
#include <quelm/win32/modules.hpp>
#include <quelm/win32/sysinfo.hpp>

#include "mapped_file_impl.hpp"

namespace quelm::iostreams {

namespace detail {

namespace {

using std::ios_base;

// Reduces the two ways of asking for access to flags alone, so later code tests just that field.
// With mode in | out the flags become map_read_write and mode is cleared; with neither given the
// file is read-only. Private mapping can be asked for only through flags.
void normalize(mapped_file_params& p) {
    if (p.mode != ios_base::openmode(0)) {
        if (p.flags != 0) throw_failure("at most one of 'mode' and 'flags' may be specified");
        p.flags = (p.mode & ios_base::out) ? mapped_file_base::map_read_write : mapped_file_base::map_read_only;
        p.mode = ios_base::openmode(0);
    } else if (p.flags != 0) {
        if (p.flags != mapped_file_base::map_read_only && p.flags != mapped_file_base::map_read_write &&
            p.flags != mapped_file_base::map_private)
            throw_failure("invalid flags");
    } else {
        p.flags = mapped_file_base::map_read_only;
    }
    if (p.offset < 0) throw_failure("invalid offset");
    if (p.new_file_size < 0) throw_failure("invalid new file size");
}

using get_file_size_ex_fn = win32::BOOL (*)(win32::HANDLE, win32::LARGE_INTEGER*);

// The file's size through GetFileSizeEx when the system has it, else GetFileSize.
bool query_file_size(win32::HANDLE file, std::int64_t& size) {
    using namespace win32;
    if (HMODULE kernel = GetModuleHandleA("kernel32.dll")) {
        if (FARPROC entry = GetProcAddress(kernel, "GetFileSizeEx")) {
            LARGE_INTEGER value;
            // A failure here is final and does not fall back to GetFileSize, so the last error
            // stays that of this call.
            if (!reinterpret_cast<get_file_size_ex_fn>(reinterpret_cast<void (*)()>(entry))(file, &value))
                return false;
            size = value.QuadPart;
            return true;
        }
    }
    DWORD high = 0;
    DWORD const low = GetFileSize(file, &high);
    if (low == INVALID_FILE_SIZE) return false;
    // Widened before the shift, which would otherwise lose the high half: high 1 and low 0 give
    // 4294967296.
    size = static_cast<std::int64_t>((static_cast<std::uint64_t>(high) << 32) | low);
    return true;
}

// Moves the file pointer to `position` from the start; false with the last
// error set.
bool move_pointer(win32::HANDLE file, std::int64_t position) {
    using namespace win32;
    // Position 0x100000005 is split into high 1 and low 5.
    LONG high = static_cast<LONG>(position >> 32);
    DWORD const low = SetFilePointer(file, static_cast<LONG>(position & 0xFFFFFFFF), &high, FILE_BEGIN);
    // 0xFFFFFFFF is also a valid low half of a position, so only the last error tells a failure
    // from it.
    return !(low == INVALID_SET_FILE_POINTER && GetLastError() != ERROR_SUCCESS);
}

// How much to map: `length` when it is given and shorter than what the file
// holds past the offset, else all of that. A length with its top bit set is
// kept as the negative size it becomes, for the view step to refuse.
std::int64_t view_size(std::uint64_t length, std::int64_t available) {
    constexpr std::uint64_t whole_file = static_cast<std::uint64_t>(-1);
    if (length == whole_file) return available;
    if (length >> 63) return static_cast<std::int64_t>(length);
    // With 34464 bytes available, a length of 4096 is kept and a length of 50000 is cut to 34464.
    return length < static_cast<std::uint64_t>(available) ? static_cast<std::int64_t>(length) : available;
}

}  // namespace

mapped_file_impl::~mapped_file_impl() {
    try {
        close();
    } catch (...) {
    }
}

// Only forgets the handles and the view; callers must have released them first, or they leak.
void mapped_file_impl::clear(bool error_state) {
    params = mapped_file_params();
    data = nullptr;
    size = 0;
    file = win32::INVALID_HANDLE_VALUE;
    mapping = nullptr;
    error = error_state;
}

void mapped_file_impl::cleanup_and_throw(char const* msg) {
    // Saved first because CloseHandle may overwrite the last error, which is restored below for
    // throw_system_failure to report.
    win32::DWORD const error = win32::GetLastError();
    if (mapping) win32::CloseHandle(mapping);
    if (file != win32::INVALID_HANDLE_VALUE) win32::CloseHandle(file);
    win32::SetLastError(error);
    clear(true);
    throw_system_failure(msg);
}

void mapped_file_impl::open(mapped_file_params p) {
    using namespace win32;
    if (data) throw_failure("file already open");
    normalize(p);
    bool const read_write = p.flags == mapped_file_base::map_read_write;
    DWORD const access = read_write ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ;
    // A new size on a read-write open creates the file or empties an existing one; in the other
    // modes the size is ignored and the file must exist.
    DWORD const disposition = read_write && p.new_file_size != 0 ? CREATE_ALWAYS : OPEN_EXISTING;
    DWORD const attributes = read_write ? FILE_ATTRIBUTE_TEMPORARY : FILE_ATTRIBUTE_READONLY;
    // Sharing is for reading only, so others cannot open the file for writing while it is held
    // here.
    file = p.path.is_wide()
               ? CreateFileW(p.path.c_wstr(), access, FILE_SHARE_READ, nullptr, disposition, attributes, nullptr)
               : CreateFileA(p.path.c_str(), access, FILE_SHARE_READ, nullptr, disposition, attributes, nullptr);
    if (file == INVALID_HANDLE_VALUE) cleanup_and_throw("failed opening file");
    if (read_write && p.new_file_size != 0) {
        if (!move_pointer(file, p.new_file_size) || !SetEndOfFile(file))
            cleanup_and_throw("failed setting file size");
    }
    std::int64_t file_size = 0;
    if (!query_file_size(file, file_size)) cleanup_and_throw("failed querying file size");
    // The view ends at the end of the file: a page past it cannot be read.
    // An offset at or past the end is refused when the view is made.
    std::int64_t const available = file_size > p.offset ? file_size - p.offset : 0;
    size = view_size(p.length, available);
    try_map(p);
    // Stored only once the mapping has succeeded, and after try_map, which may have dropped the
    // hint. resize() relies on these values.
    params = p;
}

// Uses the file handle and size already set in the record. On success it sets data; on failure it
// throws after releasing everything, except for the retry case.
bool mapped_file_impl::map_view(mapped_file_params const& p, bool may_retry) {
    using namespace win32;
    bool const read_only = p.flags == mapped_file_base::map_read_only;
    bool const priv = p.flags == mapped_file_base::map_private;
    // Write-copy pages let a private view be modified without the changes reaching the file. The
    // zero sizes make the mapping as long as the file.
    mapping = CreateFileMappingA(file, nullptr, priv ? PAGE_WRITECOPY : read_only ? PAGE_READONLY : PAGE_READWRITE,
                                 0, 0, nullptr);
    if (!mapping) cleanup_and_throw("failed create mapping");
    if (size < 0) {
        CloseHandle(mapping);
        CloseHandle(file);
        clear(true);
        throw numeric::negative_overflow();
    }
    // To MapViewOfFileEx a zero count means the rest of the mapping, so an empty range has to be
    // refused here.
    if (size == 0) {
        // Nothing of the file lies at the offset.
        SetLastError(ERROR_ACCESS_DENIED);
        cleanup_and_throw("failed mapping view");
    }
    auto const offset = static_cast<std::uint64_t>(p.offset);
    // Windows requires the offset to be a multiple of the granularity that alignment() returns,
    // and likewise the hint address.
    void* view = MapViewOfFileEx(mapping, priv ? FILE_MAP_COPY : read_only ? FILE_MAP_READ : FILE_MAP_WRITE,
                                 static_cast<DWORD>(offset >> 32), static_cast<DWORD>(offset & 0xFFFFFFFF),
                                 static_cast<SIZE_T>(size), const_cast<char*>(p.hint));
    if (!view) {
        if (may_retry) {
            // Keep the file for the next attempt.
            CloseHandle(mapping);
            // The second attempt creates its own mapping, and a stale handle must not remain for
            // cleanup to close again.
            mapping = nullptr;
            return false;
        }
        cleanup_and_throw("failed mapping view");
    }
    data = static_cast<char*>(view);
    return true;
}

// A hint that cannot be had gives way to an address of the system's choice,
// once; the parameters then keep a null hint.
void mapped_file_impl::try_map(mapped_file_params& p) {
    if (p.hint && map_view(p, true)) return;
    p.hint = nullptr;
    // Without a retry a failed view throws, so the result needs no test.
    map_view(p, false);
}

// Does nothing on a closed record. The three releases run separately, so one failing does not keep
// the others from being tried, and the record is cleared before any throw.
void mapped_file_impl::close() {
    using namespace win32;
    if (!data) return;
    bool const unmapped = UnmapViewOfFile(data) != 0;
    bool const mapping_closed = CloseHandle(mapping) != 0;
    bool const file_closed = CloseHandle(file) != 0;
    mapping = nullptr;
    bool const ok = unmapped && mapping_closed && file_closed;
    clear(!ok);
    if (!ok) throw_system_failure("failed closing mapped file");
}

// Replaces the view, so pointers obtained from data() before the call are no longer valid, even
// when the size is unchanged.
void mapped_file_impl::resize(std::int64_t new_size) {
    using namespace win32;
    if (!data) throw_failure("file is closed");
    if (params.flags == mapped_file_base::map_private) throw_failure("can't resize private mapped file");
    if (params.flags != mapped_file_base::map_read_write) throw_failure("can't resize readonly mapped file");
    // A size equal to the offset would leave no byte to view.
    if (new_size <= params.offset) throw_failure("can't resize below mapped offset");
    // Windows needs the view and the mapping gone before the end of the file can be moved.
    bool const unmapped = UnmapViewOfFile(data) != 0;
    bool const mapping_closed = CloseHandle(mapping) != 0;
    // Cleared before the check so that cleanup_and_throw does not close the mapping a second time.
    data = nullptr;
    mapping = nullptr;
    if (!unmapped || !mapping_closed) cleanup_and_throw("failed unmapping file");
    DWORD const position = SetFilePointer(file, 0, nullptr, FILE_CURRENT);
    if (position == INVALID_SET_FILE_POINTER && GetLastError() != ERROR_SUCCESS)
        cleanup_and_throw("failed querying file pointer");
    if (!move_pointer(file, new_size) || !SetEndOfFile(file)) cleanup_and_throw("failed resizing mapped file");
    move_pointer(file, position);
    // Works on a copy because a failure inside try_map resets params while the argument is still
    // in use.
    mapped_file_params p = params;
    // The new view runs from the offset to the new end, whatever length was asked for at the open:
    // offset 65536 and new size 200000 give 134464.
    size = new_size - p.offset;
    try_map(p);
    params = p;
}

}  // namespace detail
}  // namespace quelm::iostreams

namespace quelm::iostreams {

// ---- mapped_file_source ----

mapped_file_source::mapped_file_source() : pimpl_(new detail::mapped_file_impl) {}
// Copies share one record, so closing or resizing through one is seen by the others.
mapped_file_source::mapped_file_source(mapped_file_source const& other) = default;
mapped_file_source::~mapped_file_source() = default;

// Switches this object to a fresh record; copies made earlier keep the old one.
void mapped_file_source::init() { pimpl_ = shared_ptr<detail::mapped_file_impl>(new detail::mapped_file_impl); }
void mapped_file_source::open_impl(mapped_file_params const& p) { pimpl_->open(p); }
void mapped_file_source::close() { pimpl_->close(); }
bool mapped_file_source::is_open() const { return pimpl_->data != nullptr; }
// Reports the error flag, not openness: a source that was never opened and has not failed tests
// true.
mapped_file_source::operator safe_bool() const { return pimpl_->error ? nullptr : &safe_bool_helper::x; }
bool mapped_file_source::operator!() const { return pimpl_->error; }
int mapped_file_source::flags() const { return pimpl_->params.flags; }
mapped_file_source::size_type mapped_file_source::size() const { return static_cast<size_type>(pimpl_->size); }
char const* mapped_file_source::data() const { return pimpl_->data; }
mapped_file_source::const_iterator mapped_file_source::begin() const { return data(); }
// On a closed source data is null and size is 0, so begin() equals end().
mapped_file_source::const_iterator mapped_file_source::end() const { return data() + size(); }

int mapped_file_source::alignment() {
    win32::SYSTEM_INFO info;
    win32::GetSystemInfo(&info);
    return static_cast<int>(info.dwAllocationGranularity);
}

// ---- mapped_file, mapped_file_sink ----

mapped_file::mapped_file(mapped_file const& other) = default;
void mapped_file::resize(long long new_size) { delegate_.pimpl_->resize(new_size); }
// Null for a read-only mapping, whose pages would fault on a write; mapped_file_source::data()
// still gives read access.
char* mapped_file::data() const { return flags() == map_read_only ? nullptr : delegate_.pimpl_->data; }

mapped_file_sink::mapped_file_sink(mapped_file_sink const& other) = default;

}  // namespace quelm::iostreams
