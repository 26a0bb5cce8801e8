#include "ntstatus.hpp"

namespace quelm::filesystem::detail {

int translate_ntstatus(win32::NTSTATUS status) noexcept {
    switch (static_cast<unsigned long>(static_cast<win32::ULONG>(status))) {
        case 0x80000005ul: return 111;  // STATUS_BUFFER_OVERFLOW: ERROR_BUFFER_OVERFLOW
        case 0x80000006ul: return 18;   // STATUS_NO_MORE_FILES: ERROR_NO_MORE_FILES
        case 0xC0000008ul: return 6;    // STATUS_INVALID_HANDLE: ERROR_INVALID_HANDLE
        case 0xC000000Dul: return 87;   // STATUS_INVALID_PARAMETER: ERROR_INVALID_PARAMETER
        case 0xC000000Eul:              // STATUS_NO_SUCH_DEVICE
        case 0xC00000C0ul: return 55;   // STATUS_DEVICE_DOES_NOT_EXIST: ERROR_DEV_NOT_EXIST
        case 0xC000000Ful:              // STATUS_NO_SUCH_FILE
        case 0xC0000034ul:              // STATUS_OBJECT_NAME_NOT_FOUND
        case 0xC000003Aul: return 2;    // STATUS_OBJECT_PATH_NOT_FOUND: ERROR_FILE_NOT_FOUND
        case 0xC0000017ul: return 14;   // STATUS_NO_MEMORY: ERROR_OUTOFMEMORY
        case 0xC0000022ul: return 5;    // STATUS_ACCESS_DENIED: ERROR_ACCESS_DENIED
        case 0xC0000043ul: return 32;   // STATUS_SHARING_VIOLATION: ERROR_SHARING_VIOLATION
        case 0xC000004Ful: return 282;  // STATUS_EAS_NOT_SUPPORTED: ERROR_EAS_NOT_SUPPORTED
        case 0xC00000BEul: return 53;   // STATUS_BAD_NETWORK_PATH: ERROR_BAD_NETPATH
        case 0xC00000CCul: return 67;   // STATUS_BAD_NETWORK_NAME: ERROR_BAD_NET_NAME
        case 0xC0000101ul: return 145;  // STATUS_DIRECTORY_NOT_EMPTY: ERROR_DIR_NOT_EMPTY
        case 0xC0000103ul: return 267;  // STATUS_NOT_A_DIRECTORY: ERROR_DIRECTORY
        case 0xC0000225ul: return 1168; // STATUS_NOT_FOUND: ERROR_NOT_FOUND
        // Not "not supported": a caller must see descriptor exhaustion, a bad
        // name or an unresolvable link for what it is.
        case 0xC000011Ful: return 4;    // STATUS_TOO_MANY_OPENED_FILES: ERROR_TOO_MANY_OPEN_FILES
        case 0xC0000106ul: return 206;  // STATUS_NAME_TOO_LONG: ERROR_FILENAME_EXCED_RANGE
        case 0xC0000033ul: return 123;  // STATUS_OBJECT_NAME_INVALID: ERROR_INVALID_NAME
        case 0xC0000279ul:              // STATUS_IO_REPARSE_TAG_NOT_HANDLED
        case 0xC0000280ul: return 1921; // STATUS_REPARSE_POINT_NOT_RESOLVED: ERROR_CANT_RESOLVE_FILENAME
        default: return 50;             // ERROR_NOT_SUPPORTED
    }
}

bool not_found_ntstatus(win32::NTSTATUS status) noexcept {
    switch (static_cast<unsigned long>(static_cast<win32::ULONG>(status))) {
        case 0xC000000Ful:  // STATUS_NO_SUCH_FILE
        case 0xC0000034ul:  // STATUS_OBJECT_NAME_NOT_FOUND
        case 0xC000003Aul:  // STATUS_OBJECT_PATH_NOT_FOUND
        case 0xC00000BEul:  // STATUS_BAD_NETWORK_PATH
        case 0xC00000CCul:  // STATUS_BAD_NETWORK_NAME
            return true;
        default: return false;
    }
}

}  // namespace quelm::filesystem::detail
