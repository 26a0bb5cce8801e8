#pragma once

// The handle record that copies of a file device share. Internal.

#include <ios>

#include <quelm/iostreams/detail/path.hpp>
#include <quelm/iostreams/file_descriptor.hpp>
#include <quelm/win32/types.hpp>

namespace quelm::iostreams::detail {

struct file_descriptor_impl {
    win32::HANDLE handle = win32::INVALID_HANDLE_VALUE;
    int flags = 0;  // close_on_release | close_on_close; 0 when nothing is open

    file_descriptor_impl() = default;
    file_descriptor_impl(file_descriptor_impl const&) = delete;
    file_descriptor_impl& operator=(file_descriptor_impl const&) = delete;
    // Closes the handle when the flags say so; a failure is ignored.
    ~file_descriptor_impl();

    void adopt(win32::HANDLE h, int f);
    void open(path const& p, std::ios_base::openmode mode);
    std::streamsize read(char* s, std::streamsize n);
    std::streamsize write(char const* s, std::streamsize n);
    std::streampos seek(std::streamoff off, std::ios_base::seekdir way);
    void close();
};

}  // namespace quelm::iostreams::detail
