#pragma once

// The optional system entry points, looked up once at load, and the
// process-wide levels that remember which roads work. Internal.

#include <atomic>

#include <quelm/win32/directory_query.hpp>
#include <quelm/win32/file_information.hpp>
#include <quelm/win32/files.hpp>
#include <quelm/win32/links.hpp>

namespace quelm::filesystem::detail {

using get_file_information_by_handle_ex_t = win32::BOOL (*)(win32::HANDLE,
                                                           win32::FILE_INFO_BY_HANDLE_CLASS,
                                                           win32::LPVOID, win32::DWORD) noexcept;
using get_file_information_by_name_t = win32::BOOL (*)(win32::LPCWSTR, win32::FILE_INFO_BY_NAME_CLASS,
                                                      win32::LPVOID, win32::DWORD) noexcept;
using set_file_information_by_handle_t = win32::BOOL (*)(win32::HANDLE,
                                                        win32::FILE_INFO_BY_HANDLE_CLASS,
                                                        win32::LPVOID, win32::DWORD) noexcept;
using create_hard_link_w_t = win32::BOOL (*)(win32::LPCWSTR, win32::LPCWSTR,
                                            win32::LPSECURITY_ATTRIBUTES) noexcept;
using create_symbolic_link_w_t = win32::BOOLEAN (*)(win32::LPCWSTR, win32::LPCWSTR,
                                                   win32::DWORD) noexcept;
using nt_create_file_t = win32::NTSTATUS (*)(win32::HANDLE*, win32::ACCESS_MASK,
                                            win32::OBJECT_ATTRIBUTES*, win32::IO_STATUS_BLOCK*,
                                            win32::LARGE_INTEGER*, win32::ULONG, win32::ULONG,
                                            win32::ULONG, win32::ULONG, win32::LPVOID,
                                            win32::ULONG) noexcept;
using nt_query_directory_file_t = win32::NTSTATUS (*)(
    win32::HANDLE, win32::HANDLE, win32::LPVOID, win32::LPVOID, win32::IO_STATUS_BLOCK*,
    win32::LPVOID, win32::ULONG, win32::FILE_INFORMATION_CLASS, win32::BOOLEAN,
    win32::UNICODE_STRING*, win32::BOOLEAN) noexcept;

struct operations_entry_points {
    get_file_information_by_handle_ex_t get_file_information_by_handle_ex = nullptr;
    // Asks a name without opening it (newer systems only).
    get_file_information_by_name_t get_file_information_by_name = nullptr;
    set_file_information_by_handle_t set_file_information_by_handle = nullptr;
    create_hard_link_w_t create_hard_link_w = nullptr;
    create_symbolic_link_w_t create_symbolic_link_w = nullptr;
    nt_create_file_t nt_create_file = nullptr;
    nt_query_directory_file_t nt_query_directory_file = nullptr;
};

// Written by the start-up before any operation can run; read-only after,
// except by tests that look the entry points up again.
extern operations_entry_points entry_points;
extern std::atomic<int> remove_strategy_level;      // 0 by name, 1-3 by handle
extern std::atomic<bool> obj_dont_reparse_unsupported;
extern std::atomic<int> directory_read_level;       // 0-3

void init_operations_entry_points() noexcept;
void init_directory_read_level() noexcept;

}  // namespace quelm::filesystem::detail
