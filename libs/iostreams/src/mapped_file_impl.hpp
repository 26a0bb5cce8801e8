#pragma once

// The mapping record that copies of a mapped file share. Internal.

#include <quelm/iostreams/mapped_file.hpp>
#include <quelm/win32/types.hpp>

namespace quelm::iostreams::detail {

struct mapped_file_impl {
    mapped_file_params params;  // as normalised by the open; cleared when closed
    char* data = nullptr;
    std::int64_t size = 0;
    win32::HANDLE file = win32::INVALID_HANDLE_VALUE;
    win32::HANDLE mapping = nullptr;
    bool error = false;

    mapped_file_impl() = default;
    mapped_file_impl(mapped_file_impl const&) = delete;
    mapped_file_impl& operator=(mapped_file_impl const&) = delete;
    // Closes as close() does, swallowing any failure.
    ~mapped_file_impl();

    void open(mapped_file_params p);
    void close();
    void resize(std::int64_t new_size);

private:
    // Creates the mapping and the view; false (file kept, mapping closed) when
    // only the view failed and `may_retry`.
    bool map_view(mapped_file_params const& p, bool may_retry);
    void try_map(mapped_file_params& p);
    [[noreturn]] void cleanup_and_throw(char const* msg);
    void clear(bool error_state);
};

}  // namespace quelm::iostreams::detail
