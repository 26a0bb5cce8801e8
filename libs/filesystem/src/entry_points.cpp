/*
 * Fills a process-wide table of optional system functions and derives from it the level at which
 * directory reading and removal start. A function the system lacks stays null, and callers test
 * for that before use. init_operations_entry_points has to run before init_directory_read_level,
 * which reads the table.
 */
#include "entry_points.hpp"

#include <quelm/win32/modules.hpp>

namespace quelm::filesystem::detail {

operations_entry_points entry_points;
std::atomic<int> remove_strategy_level{0};
std::atomic<bool> obj_dont_reparse_unsupported{false};
std::atomic<int> directory_read_level{0};

namespace {

template <class F>
F lookup(win32::HMODULE module, char const* name) noexcept {
    // The step through `void (*)()` avoids compiler warnings about casting between unrelated
    // function types.
    return reinterpret_cast<F>(reinterpret_cast<void (*)()>(win32::GetProcAddress(module, name)));
}

}  // namespace

void init_operations_entry_points() noexcept {
    entry_points = operations_entry_points{};
    // GetModuleHandleW takes no reference on the module, so there is nothing to free.
    if (win32::HMODULE kernel32 = win32::GetModuleHandleW(L"kernel32.dll")) {
        entry_points.get_file_information_by_handle_ex =
            lookup<get_file_information_by_handle_ex_t>(kernel32, "GetFileInformationByHandleEx");
        entry_points.get_file_information_by_name =
            lookup<get_file_information_by_name_t>(kernel32, "GetFileInformationByName");
        entry_points.set_file_information_by_handle =
            lookup<set_file_information_by_handle_t>(kernel32, "SetFileInformationByHandle");
        entry_points.create_hard_link_w = lookup<create_hard_link_w_t>(kernel32, "CreateHardLinkW");
        entry_points.create_symbolic_link_w =
            lookup<create_symbolic_link_w_t>(kernel32, "CreateSymbolicLinkW");
    }
    // Handle-based removal needs both the query and the set function; with either missing it
    // starts at 0.
    remove_strategy_level.store(
        entry_points.get_file_information_by_handle_ex && entry_points.set_file_information_by_handle ? 3 : 0,
        std::memory_order_relaxed);
    if (win32::HMODULE ntdll = win32::GetModuleHandleW(L"ntdll.dll")) {
        entry_points.nt_create_file = lookup<nt_create_file_t>(ntdll, "NtCreateFile");
        entry_points.nt_query_directory_file =
            lookup<nt_query_directory_file_t>(ntdll, "NtQueryDirectoryFile");
    }
}

// Running this again also undoes any lowering done by earlier reads.
void init_directory_read_level() noexcept {
    directory_read_level.store(entry_points.get_file_information_by_handle_ex ? 3 : 0,
                               std::memory_order_relaxed);
}

}  // namespace quelm::filesystem::detail
