/*
 * Supplies message texts for error numbers and converts wide strings to UTF-8. FormatMessageA and
 * FormatMessageW share one template, which finds an ASCII text in a fixed table and copies it to
 * the caller's buffer or to a newly allocated one that LocalFree releases. WideCharToMultiByte is
 * independent of the table: it encodes character by character through encode_utf8, either
 * measuring or writing. All of them report failure as 0 with the last error set, except LocalFree,
 * which cannot fail.
 */
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include <quelm/win32/crypto.hpp>
#include <quelm/win32/errors.hpp>
#include <quelm/win32/messages.hpp>

#include "failure.hpp"

namespace quelm::win32 {

namespace {

// `id` is a plain Windows number or a full HRESULT. `text` must stay ASCII and non-empty: it is
// widened byte by byte, and a length of 0 would look like failure to the caller.
struct message_text {
    DWORD id;
    char const* text;
};

// Our own short texts for the numbers this layer can produce.
constexpr message_text texts[] = {
    {ERROR_SUCCESS, "The operation completed successfully.\r\n"},
    {ERROR_INVALID_FUNCTION, "Incorrect function.\r\n"},
    {ERROR_FILE_NOT_FOUND, "The system cannot find the file specified.\r\n"},
    {ERROR_PATH_NOT_FOUND, "The system cannot find the path specified.\r\n"},
    {ERROR_TOO_MANY_OPEN_FILES, "The system cannot open the file.\r\n"},
    {ERROR_ACCESS_DENIED, "Access is denied.\r\n"},
    {ERROR_INVALID_HANDLE, "The handle is invalid.\r\n"},
    {ERROR_NOT_ENOUGH_MEMORY, "Not enough memory resources are available to process this command.\r\n"},
    {ERROR_INVALID_DATA, "The data is invalid.\r\n"},
    {ERROR_OUTOFMEMORY, "Not enough memory resources are available to complete this operation.\r\n"},
    {ERROR_INVALID_DRIVE, "The system cannot find the drive specified.\r\n"},
    {ERROR_NOT_SAME_DEVICE, "The system cannot move the file to a different disk drive.\r\n"},
    {ERROR_NO_MORE_FILES, "There are no more files.\r\n"},
    {ERROR_WRITE_PROTECT, "The media is write protected.\r\n"},
    {ERROR_NOT_READY, "The device is not ready.\r\n"},
    {ERROR_BAD_LENGTH, "The buffer is too small for the record.\r\n"},
    {ERROR_WRITE_FAULT, "The system cannot write to the specified device.\r\n"},
    {ERROR_READ_FAULT, "The system cannot read from the specified device.\r\n"},
    {ERROR_GEN_FAILURE, "A device attached to the system is not functioning.\r\n"},
    {ERROR_SHARING_VIOLATION, "The process cannot access the file because it is being used by another process.\r\n"},
    {ERROR_LOCK_VIOLATION, "The process cannot access the file because another process has locked a portion of the file.\r\n"},
    {ERROR_HANDLE_EOF, "Reached the end of the file.\r\n"},
    {ERROR_HANDLE_DISK_FULL, "The disk is full.\r\n"},
    {ERROR_NOT_SUPPORTED, "The request is not supported.\r\n"},
    {ERROR_BAD_NETPATH, "The network path was not found.\r\n"},
    {ERROR_DEV_NOT_EXIST, "The device does not exist.\r\n"},
    {ERROR_BAD_NET_NAME, "The network name was not found.\r\n"},
    {ERROR_FILE_EXISTS, "The file exists.\r\n"},
    {ERROR_INVALID_PARAMETER, "The parameter is incorrect.\r\n"},
    {ERROR_BROKEN_PIPE, "The pipe has been ended.\r\n"},
    {ERROR_OPEN_FAILED, "The system cannot open the device or file specified.\r\n"},
    {ERROR_BUFFER_OVERFLOW, "The file name is too long.\r\n"},
    {ERROR_DISK_FULL, "There is not enough space on the disk.\r\n"},
    {ERROR_CALL_NOT_IMPLEMENTED, "This function is not supported on this system.\r\n"},
    {ERROR_SEM_TIMEOUT, "The semaphore timeout period has expired.\r\n"},
    {ERROR_INSUFFICIENT_BUFFER, "The data area passed to a system call is too small.\r\n"},
    {ERROR_INVALID_NAME, "The filename, directory name, or volume label syntax is incorrect.\r\n"},
    {ERROR_INVALID_LEVEL, "The system call level is not correct.\r\n"},
    {ERROR_MOD_NOT_FOUND, "The specified module could not be found.\r\n"},
    {ERROR_PROC_NOT_FOUND, "The specified procedure could not be found.\r\n"},
    {ERROR_NEGATIVE_SEEK, "An attempt was made to move the file pointer before the beginning of the file.\r\n"},
    {ERROR_DIR_NOT_EMPTY, "The directory is not empty.\r\n"},
    {ERROR_BAD_PATHNAME, "The path is not valid.\r\n"},
    {ERROR_BUSY, "The requested resource is in use.\r\n"},
    {ERROR_ALREADY_EXISTS, "Cannot create a file when that file already exists.\r\n"},
    {ERROR_FILENAME_EXCED_RANGE, "The filename or extension is too long.\r\n"},
    {ERROR_FILE_TOO_LARGE, "The file is too large for the file system.\r\n"},
    {ERROR_MORE_DATA, "More data is available.\r\n"},
    {WAIT_TIMEOUT, "The wait operation timed out.\r\n"},
    {ERROR_NO_MORE_ITEMS, "No more data is available.\r\n"},
    {ERROR_DIRECTORY, "The directory name is invalid.\r\n"},
    {ERROR_NOT_OWNER, "Attempt to release mutex not owned by caller.\r\n"},
    {ERROR_TOO_MANY_POSTS, "Too many posts were made to a semaphore.\r\n"},
    {ERROR_MR_MID_NOT_FOUND, "The system cannot find message text for the message number.\r\n"},
    {ERROR_INVALID_ADDRESS, "Attempt to access invalid address.\r\n"},
    {ERROR_ARITHMETIC_OVERFLOW, "Arithmetic result exceeded 32 bits.\r\n"},
    {ERROR_OPERATION_ABORTED, "The I/O operation has been aborted.\r\n"},
    {ERROR_NOACCESS, "Invalid access to memory location.\r\n"},
    {ERROR_INVALID_FLAGS, "Invalid flags.\r\n"},
    {ERROR_IO_DEVICE, "The request could not be performed because of an I/O device error.\r\n"},
    {ERROR_TOO_MANY_LINKS, "The file has as many links as the file system allows.\r\n"},
    {ERROR_NOT_FOUND, "The element was not found.\r\n"},
    {ERROR_USER_MAPPED_FILE, "The requested operation cannot be performed on a file with a user-mapped section open.\r\n"},
    {ERROR_REQUEST_ABORTED, "The request was aborted.\r\n"},
    {ERROR_PRIVILEGE_NOT_HELD, "A required privilege is not held by the client.\r\n"},
    {ERROR_TIMEOUT, "This operation returned because the timeout period expired.\r\n"},
    {ERROR_CANT_RESOLVE_FILENAME, "The name of the file cannot be resolved by the system.\r\n"},
    {ERROR_NOT_A_REPARSE_POINT, "The file or directory is not a reparse point.\r\n"},
    // File mappings.
    {1006, "The volume for a file has been externally altered so that the opened file is no longer valid.\r\n"},
    {1132, "The base address or the file offset specified does not have the proper alignment.\r\n"},
    // Cryptographic-provider HRESULTs.
    {NTE_BAD_FLAGS, "Invalid flags specified.\r\n"},
    {NTE_BAD_PROV_TYPE, "Invalid provider type specified.\r\n"},
    {NTE_BAD_KEYSET, "Keyset does not exist.\r\n"},
    {NTE_PROV_TYPE_NOT_DEF, "Provider type not defined.\r\n"},
    {NTE_KEYSET_NOT_DEF, "The keyset is not defined.\r\n"},
    {NTE_PROV_TYPE_NO_MATCH, "The provider type does not match the registered value.\r\n"},
};

// Returns a pointer to static text, or null for an unknown number. For example, 0x80070005 is
// reduced to 5 and finds the access-denied text. The provider HRESULTs have another upper half, so
// they are compared whole.
char const* lookup(DWORD id) noexcept {
    // HRESULT_FROM_WIN32 values carry the Windows number in their low 16 bits.
    if ((id & 0xFFFF0000u) == 0x80070000u) id &= 0xFFFFu;
    // The first match wins, so a second entry with the same id would never be reached.
    for (auto const& entry : texts)
        if (entry.id == id) return entry.text;
    return nullptr;
}

// Shared body of the A and W forms; the texts are ASCII, so a character is a
// byte in either width.
template <class Char>
DWORD format_message(DWORD flags, DWORD id, Char* buffer, DWORD size) noexcept {
    // The character width selects the name, so a failure can be injected into either form
    // separately.
    if (DWORD e = detail::injected_failure(sizeof(Char) == 1 ? "FormatMessageA" : "FormatMessageW"))
        return detail::fail(e);
    // Only system messages are offered. The buffer is required in allocating mode too, since the
    // new pointer is stored through it.
    if (!(flags & FORMAT_MESSAGE_FROM_SYSTEM) || buffer == nullptr)
        return detail::fail(ERROR_INVALID_PARAMETER);
    char const* text = lookup(id);
    if (!text) return detail::fail(ERROR_MR_MID_NOT_FOUND);
    std::size_t length = std::strlen(text);
    Char* out;
    if (flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) {
        // In allocating mode `size` is a minimum in characters, not a limit: a text of 19
        // characters needs room for 20, but a size of 100 allocates 100.
        std::size_t room = length + 1 > size ? length + 1 : size;
        // Comes from malloc because LocalFree hands the block to free.
        out = static_cast<Char*>(std::malloc(room * sizeof(Char)));
        if (!out) return detail::fail(ERROR_NOT_ENOUGH_MEMORY);
        *reinterpret_cast<Char**>(buffer) = out;
    } else {
        // The terminator must fit as well: the 19 characters of the access-denied text need a size
        // of at least 20. The check precedes any write, so a buffer that is too small is left
        // unchanged.
        if (length + 1 > size) return detail::fail(ERROR_INSUFFICIENT_BUFFER);
        out = buffer;
    }
    // Runs up to and including `length` so that the terminating zero is copied; the returned count
    // leaves it out.
    for (std::size_t i = 0; i <= length; ++i) out[i] = static_cast<Char>(text[i]);
    return static_cast<DWORD>(length);
}

// Appends the UTF-8 form of `c` (U+FFFD for what is not a scalar value).
int encode_utf8(char32_t c, char* out) noexcept {
    // Catches surrogates and values above 0x10FFFF. Surrogate halves are not joined, so a pair
    // passed as two characters yields two replacement characters. A negative wchar_t becomes a
    // huge char32_t and is replaced too.
    if (c >= 0xD800 && (c <= 0xDFFF || c > 0x10FFFF)) c = 0xFFFD;
    if (c < 0x80) {
        out[0] = static_cast<char>(c);
        return 1;
    }
    if (c < 0x800) {
        // Two bytes carry 5 and 6 bits: U+00E9 gives C3 A9.
        out[0] = static_cast<char>(0xC0 | (c >> 6));
        out[1] = static_cast<char>(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        // Three bytes carry 4, 6 and 6 bits: U+20AC gives E2 82 AC.
        out[0] = static_cast<char>(0xE0 | (c >> 12));
        out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (c & 0x3F));
        return 3;
    }
    // Four bytes carry 3, 6, 6 and 6 bits: U+1F600 gives F0 9F 98 80. The replacement above keeps
    // larger values from reaching this point.
    out[0] = static_cast<char>(0xF0 | (c >> 18));
    out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (c & 0x3F));
    return 4;
}

}  // namespace

// The source, the language and the insert arguments are ignored; the table texts contain no
// inserts to fill in.
DWORD FormatMessageA(DWORD flags, LPCVOID, DWORD message_id, DWORD, LPSTR buffer, DWORD size,
                     std::va_list*) noexcept {
    return format_message(flags, message_id, buffer, size);
}

// In allocating mode the caller passes the address of its own pointer, cast to LPWSTR, and must
// release the result with LocalFree.
DWORD FormatMessageW(DWORD flags, LPCVOID, DWORD message_id, DWORD, LPWSTR buffer, DWORD size,
                     std::va_list*) noexcept {
    return format_message(flags, message_id, buffer, size);
}

// Null is the Win32 sign of success. A null block is fine, as free ignores it.
HLOCAL LocalFree(HLOCAL block) noexcept {
    std::free(block);
    return nullptr;
}

// With `out_size` 0 it only returns the number of bytes needed; otherwise it writes them and
// returns the number written. A caller can therefore measure first, allocate, and call again with
// the same text.
int WideCharToMultiByte(UINT code_page, DWORD flags, LPCWSTR text, int length, LPSTR out,
                        int out_size, LPCSTR default_char, BOOL* used_default) noexcept {
    if (DWORD e = detail::injected_failure("WideCharToMultiByte")) return detail::fail(e);
    // CP_ACP is accepted as another name for UTF-8. The default-character arguments are refused
    // because unencodable input becomes U+FFFD instead, and a length of 0 is refused so that a
    // result of 0 can only mean failure.
    if ((code_page != CP_ACP && code_page != CP_UTF8) || flags != 0 || text == nullptr ||
        length < -1 || length == 0 || out_size < 0 || (out_size > 0 && out == nullptr) ||
        default_char != nullptr || used_default != nullptr)
        return detail::fail(ERROR_INVALID_PARAMETER);
    // A length of -1 includes the terminator, so the output is terminated and the count covers it:
    // `ab` gives 3. With an explicit length no terminator is added.
    std::size_t count = length == -1 ? std::wcslen(text) + 1 : static_cast<std::size_t>(length);
    std::size_t written = 0;
    char bytes[4];
    for (std::size_t i = 0; i < count; ++i) {
        int n = encode_utf8(static_cast<char32_t>(text[i]), bytes);
        if (out_size > 0) {
            // Tested before the copy, so no sequence is split and nothing goes past the end. With
            // room for 4 bytes, `a` and U+20AC fit exactly and a further `b` fails; the 4 bytes
            // already written stay in the buffer.
            if (written + n > static_cast<std::size_t>(out_size))
                return detail::fail(ERROR_INSUFFICIENT_BUFFER);
            std::memcpy(out + written, bytes, n);
        }
        written += n;
        // The result is an int, so a larger total could not be returned. This matters when
        // measuring, where no buffer size limits the count.
        if (written > 0x7FFFFFFF) return detail::fail(ERROR_ARITHMETIC_OVERFLOW);
    }
    return static_cast<int>(written);
}

}  // namespace quelm::win32
