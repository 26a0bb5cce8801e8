#pragma once

// Stream devices over one operating-system file handle: file_descriptor reads,
// writes and seeks; file_descriptor_source only reads and file_descriptor_sink
// only writes.
//
//   file_descriptor_sink out("C:\\tmp\\log.txt", std::ios_base::app);
//   out.write("line\n", 5);
//   file_descriptor_source in("C:\\tmp\\log.txt", std::ios_base::in);
//   char buffer[4096];
//   std::streamsize n = in.read(buffer, sizeof buffer);   // -1 at the end
//
// A device adopts a handle or a runtime descriptor with the flags the caller
// gives (close_on_release: closed when the last copy goes or another handle
// replaces it; close_on_close: closed by close()), or opens a file by name,
// which always sets both. Copies share one handle: close() on any of them
// closes it for all. Copies must not be used by several threads at once.
//
// Open modes (from std::ios_base; ate and binary have no effect):
//   in                 an existing file for reading
//   out, out|trunc     create or truncate for writing
//   in|out             an existing file for reading and writing
//   in|out|trunc       create or truncate for reading and writing
//   app, out|app       open or create for appending
//   in|app             open or create for reading and appending
// Anything else (no in, out or app; trunc with app; trunc without out) throws
// "bad open mode". A source given out or trunc, or a sink given in, throws
// "invalid mode".
//
// Every failure is std::ios_base::failure (wrapped in quelm::wrapexcept) whose
// text is the operation ("failed opening file", "failed reading", "failed
// writing", "failed seeking", "failed closing file") followed by ": " and the
// system's message for the error. End of input, and a pipe whose writer has
// gone, are no failure: read returns -1.

#include <ios>
#include <string>

#include <quelm/exception/shared_ptr.hpp>
#include <quelm/iostreams/config.hpp>
#include <quelm/iostreams/detail/path.hpp>
#include <quelm/win32/types.hpp>

namespace quelm::iostreams {

// What a device does with a handle it adopts: the record's two bits, stored as given.
enum file_descriptor_flags {
    never_close_handle = 0,
    close_on_release = 1,  // closed by the last copy, or when another handle replaces it
    close_on_close = 2,    // closed by close()
    close_handle = 3,
};

namespace detail {
struct file_descriptor_impl;
}

class QUELM_IOSTREAMS_DECL file_descriptor {
public:
    using handle_type = win32::HANDLE;
    using char_type = char;

    file_descriptor();
    file_descriptor(handle_type h, file_descriptor_flags f);
    file_descriptor(int fd, file_descriptor_flags f);
    file_descriptor(std::string const& path, std::ios_base::openmode mode = std::ios_base::in | std::ios_base::out);
    file_descriptor(char const* path, std::ios_base::openmode mode = std::ios_base::in | std::ios_base::out);
    file_descriptor(file_descriptor const& other);
    file_descriptor& operator=(file_descriptor const& other) = default;
    ~file_descriptor();

    void open(handle_type h, file_descriptor_flags f);
    void open(int fd, file_descriptor_flags f);
    void open(std::string const& path, std::ios_base::openmode mode = std::ios_base::in | std::ios_base::out);
    void open(char const* path, std::ios_base::openmode mode = std::ios_base::in | std::ios_base::out);
    // Opens by name with mode (mode | base).
    void open(detail::path const& path, std::ios_base::openmode mode,
              std::ios_base::openmode base = std::ios_base::openmode(0));

    bool is_open() const;
    handle_type handle() const;

    // Up to n bytes; -1 at the end of the data. n of 0 reads nothing and gives 0.
    std::streamsize read(char* s, std::streamsize n);
    // All n bytes, or a failure.
    std::streamsize write(char const* s, std::streamsize n);
    std::streampos seek(std::streamoff off, std::ios_base::seekdir way);
    void close();

protected:
    // Starts over with a new record that holds no handle.
    void init();

private:
    shared_ptr<detail::file_descriptor_impl> pimpl_;
};

class QUELM_IOSTREAMS_DECL file_descriptor_source : private file_descriptor {
public:
    using file_descriptor::char_type;
    using file_descriptor::handle_type;

    file_descriptor_source() = default;
    file_descriptor_source(handle_type h, file_descriptor_flags f);
    file_descriptor_source(int fd, file_descriptor_flags f);
    file_descriptor_source(std::string const& path, std::ios_base::openmode mode = std::ios_base::in);
    file_descriptor_source(char const* path, std::ios_base::openmode mode = std::ios_base::in);
    file_descriptor_source(file_descriptor_source const& other);
    file_descriptor_source& operator=(file_descriptor_source const& other) = default;

    void open(handle_type h, file_descriptor_flags f);
    void open(int fd, file_descriptor_flags f);
    void open(std::string const& path, std::ios_base::openmode mode = std::ios_base::in);
    void open(char const* path, std::ios_base::openmode mode = std::ios_base::in);
    void open(detail::path const& path, std::ios_base::openmode mode = std::ios_base::in);

    using file_descriptor::close;
    using file_descriptor::handle;
    using file_descriptor::is_open;
    using file_descriptor::read;
    using file_descriptor::seek;
};

class QUELM_IOSTREAMS_DECL file_descriptor_sink : private file_descriptor {
public:
    using file_descriptor::char_type;
    using file_descriptor::handle_type;

    file_descriptor_sink() = default;
    file_descriptor_sink(handle_type h, file_descriptor_flags f);
    file_descriptor_sink(int fd, file_descriptor_flags f);
    file_descriptor_sink(std::string const& path, std::ios_base::openmode mode = std::ios_base::out);
    file_descriptor_sink(char const* path, std::ios_base::openmode mode = std::ios_base::out);
    file_descriptor_sink(file_descriptor_sink const& other);
    file_descriptor_sink& operator=(file_descriptor_sink const& other) = default;

    void open(handle_type h, file_descriptor_flags f);
    void open(int fd, file_descriptor_flags f);
    void open(std::string const& path, std::ios_base::openmode mode = std::ios_base::out);
    void open(char const* path, std::ios_base::openmode mode = std::ios_base::out);
    void open(detail::path const& path, std::ios_base::openmode mode = std::ios_base::out);

    using file_descriptor::close;
    using file_descriptor::handle;
    using file_descriptor::is_open;
    using file_descriptor::seek;
    using file_descriptor::write;
};

}  // namespace quelm::iostreams
