#pragma once

// Direct memory access to a file through one mapped view:
// mapped_file_source reads, mapped_file reads and writes (and can resize),
// mapped_file_sink writes; any of them can map privately (map_private:
// changes stay in memory and never reach the file).
//
//   mapped_file_params p("C:\\data\\table.bin");
//   p.flags = mapped_file_base::map_read_only;
//   mapped_file_source view;
//   view.open(p);
//   use(view.data(), view.size());
//
// Parameters: either `flags` (a mapping kind) or `mode` (out maps read-write,
// anything else read-only), never both; neither is read-only. `offset` must be
// a multiple of alignment(). `length` is how much to map (all ones: up to the
// end of the file); the view never reaches past the end of the file, and an
// offset at or past the end fails with "failed mapping view". A non-zero
// `new_file_size` with a read-write mapping creates the file (or truncates
// it) with that size; while another view of the file is mapped in this
// process that truncation fails ("failed opening file", the system's error
// 1224), as a resize below another view's end does. A `hint` asks for the
// view at that address; when the address cannot be used the view goes where
// the system puts it and the stored hint becomes null.
//
// Failures are std::ios_base::failure, wrapped: parameter and state errors
// ("invalid flags", "file already open", "can't resize readonly mapped file",
// ...) leave the device as it was; system errors ("failed opening file",
// "failed mapping view", ...; the system's message follows ": ") leave it
// closed, with operator! true until the next successful close. A length whose
// top bit is set throws quelm::numeric::negative_overflow (not wrapped).
//
// Copies share one mapping, closed with the last copy. Copies must not be
// opened, closed or resized from several threads at once; reading the mapped
// bytes needs no lock.

#include <cstdint>
#include <ios>
#include <string>

#include <quelm/exception/shared_ptr.hpp>
#include <quelm/iostreams/config.hpp>
#include <quelm/iostreams/detail/path.hpp>

namespace quelm::iostreams {

namespace detail {
struct mapped_file_impl;
}

class mapped_file_base {
public:
    static constexpr int map_read_only = 1;
    static constexpr int map_read_write = 2;
    static constexpr int map_private = 4;
};

template <class Path>
struct basic_mapped_file_params {
    basic_mapped_file_params() = default;
    explicit basic_mapped_file_params(Path const& p) : path(p) {}

    std::int32_t flags = 0;                  // a mapping kind; 0: not given
    std::ios_base::openmode mode = std::ios_base::openmode(0);  // the alternative to flags
    std::int64_t offset = 0;
    std::uint64_t length = static_cast<std::uint64_t>(-1);  // all ones: to the end of the file
    std::int64_t new_file_size = 0;
    char const* hint = nullptr;
    Path path;
};

using mapped_file_params = basic_mapped_file_params<detail::path>;

class QUELM_IOSTREAMS_DECL mapped_file_source : public mapped_file_base {
    struct safe_bool_helper {
        int x;
    };
    using safe_bool = int safe_bool_helper::*;

public:
    using char_type = char;
    using size_type = std::size_t;
    using iterator = char const*;
    using const_iterator = char const*;

    mapped_file_source();
    mapped_file_source(mapped_file_source const& other);
    mapped_file_source& operator=(mapped_file_source const& other) = default;
    ~mapped_file_source();

    void open(mapped_file_params const& p) { open_impl(p); }
    void open_impl(mapped_file_params const& p);
    void close();

    bool is_open() const;
    // False after a failed open or close, until the next successful close.
    operator safe_bool() const;
    bool operator!() const;

    int flags() const;
    size_type size() const;
    char const* data() const;
    const_iterator begin() const;
    const_iterator end() const;

    // The allocation granularity: offsets are multiples of it.
    static int alignment();

protected:
    void init();

private:
    friend class mapped_file;
    shared_ptr<detail::mapped_file_impl> pimpl_;
};

class QUELM_IOSTREAMS_DECL mapped_file : public mapped_file_base {
public:
    using char_type = char;
    using size_type = std::size_t;
    using iterator = char*;
    using const_iterator = char const*;

    mapped_file() = default;
    mapped_file(mapped_file const& other);
    mapped_file& operator=(mapped_file const& other) = default;

    void open(mapped_file_params p) {
        if (p.flags == 0 && p.mode == std::ios_base::openmode(0)) p.mode = std::ios_base::in | std::ios_base::out;
        delegate_.open(p);
    }
    void close() { delegate_.close(); }
    bool is_open() const { return delegate_.is_open(); }
    bool operator!() const { return !delegate_; }
    explicit operator bool() const { return !!delegate_; }
    int flags() const { return delegate_.flags(); }
    size_type size() const { return delegate_.size(); }
    // The bytes, writable; null for a read-only mapping.
    char* data() const;
    char const* const_data() const { return delegate_.data(); }
    iterator begin() const { return data(); }
    iterator end() const { return data() ? data() + size() : nullptr; }
    static int alignment() { return mapped_file_source::alignment(); }

    // Grows or shrinks the file and maps it anew at the same offset, keeping
    // the bytes that remain. Read-write mappings only; the new size must lie
    // past the offset.
    void resize(long long new_size);

private:
    mapped_file_source delegate_;
};

class QUELM_IOSTREAMS_DECL mapped_file_sink : private mapped_file {
public:
    using mapped_file::char_type;
    using mapped_file::iterator;
    using mapped_file::size_type;

    mapped_file_sink() = default;
    mapped_file_sink(mapped_file_sink const& other);
    mapped_file_sink& operator=(mapped_file_sink const& other) = default;

    // Maps read-write unless flags ask for a private mapping.
    void open(mapped_file_params p) {
        if (p.flags == 0 && p.mode == std::ios_base::openmode(0)) p.flags = map_read_write;
        mapped_file::open(p);
    }
    using mapped_file::alignment;
    using mapped_file::begin;
    using mapped_file::close;
    using mapped_file::data;
    using mapped_file::end;
    using mapped_file::flags;
    using mapped_file::is_open;
    using mapped_file::resize;
    using mapped_file::size;
    using mapped_file::operator bool;
    using mapped_file::operator!;
};

}  // namespace quelm::iostreams
