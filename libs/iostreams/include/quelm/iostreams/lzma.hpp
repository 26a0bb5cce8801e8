#pragma once

// The building blocks of .xz streams over liblzma: its return codes, actions
// and levels, lzma_error, and lzma_base, which owns one liblzma stream.
//
// Compressing runs liblzma's multi-threaded .xz encoder (CRC32 check) with the
// kept level and thread count; decompressing accepts several .xz streams one
// after another as one, and refuses to use more than 100 MiB of memory
// (lzma_error with liblzma's memory-limit code 6 when a stream would need more).
//
// Calling order: construct; do_init; steps before / deflate or inflate /
// after; reset(compress, true) for a new stream with the same settings, or
// reset(compress, false) to end; destroy.

#include <cstdint>
#include <ios>

#include <quelm/iostreams/config.hpp>
#include <quelm/system/config.hpp>

namespace quelm::iostreams {

namespace lzma {

// Return codes.
QUELM_IOSTREAMS_DECL extern const int okay;               // 0
QUELM_IOSTREAMS_DECL extern const int stream_end;         // 1
QUELM_IOSTREAMS_DECL extern const int unsupported_check;  // 3
QUELM_IOSTREAMS_DECL extern const int mem_error;          // 5
QUELM_IOSTREAMS_DECL extern const int options_error;      // 8
QUELM_IOSTREAMS_DECL extern const int data_error;         // 9
QUELM_IOSTREAMS_DECL extern const int buf_error;          // 10
QUELM_IOSTREAMS_DECL extern const int prog_error;         // 11
// Actions.
QUELM_IOSTREAMS_DECL extern const int run;         // 0
QUELM_IOSTREAMS_DECL extern const int sync_flush;  // 1
QUELM_IOSTREAMS_DECL extern const int full_flush;  // 2
QUELM_IOSTREAMS_DECL extern const int finish;      // 3
// Levels.
QUELM_IOSTREAMS_DECL extern const int no_compression;       // 0
QUELM_IOSTREAMS_DECL extern const int best_speed;           // 1
QUELM_IOSTREAMS_DECL extern const int default_compression;  // 2
QUELM_IOSTREAMS_DECL extern const int best_compression;     // 9

using alloc_func = void* (*)(void* opaque, std::size_t items, std::size_t size);
using free_func = void (*)(void* opaque, void* block);

}  // namespace lzma

// Preset `level` (0 to 9) and encoder `threads` (0: as many as liblzma
// counts processors).
struct lzma_params {
    lzma_params(std::uint32_t level_ = 2, std::uint32_t threads_ = 1)
        : level(level_), threads(threads_) {}
    std::uint32_t level;
    std::uint32_t threads;
};

// A liblzma failure: what() begins with "lzma error"; `error()` is liblzma's code.
class QUELM_SYMBOL_VISIBLE lzma_error : public std::ios_base::failure {
public:
    QUELM_IOSTREAMS_DECL explicit lzma_error(int error);
    QUELM_IOSTREAMS_DECL ~lzma_error() noexcept override;
    int error() const noexcept { return status; }

    // Returns for okay and stream_end; throws std::bad_alloc for mem_error and
    // lzma_error for every other code (2, 3, 4, 6 and negative ones
    // included), wrapped in wrapexcept.
    QUELM_IOSTREAMS_DECL static void check(int error);

private:
    int status;
};

namespace detail {

class lzma_base {
public:
    using char_type = char;

    QUELM_IOSTREAMS_DECL lzma_base();
    // Frees the stream record; ending a started stream is reset()'s job.
    QUELM_IOSTREAMS_DECL ~lzma_base();
    lzma_base(lzma_base const&) = delete;
    lzma_base& operator=(lzma_base const&) = delete;

    std::uint32_t level() const noexcept { return level_; }
    std::uint32_t threads() const noexcept { return threads_; }

    // Keeps p's level and thread count (0 threads: lzma_cputhreads()), then
    // starts the stream. The allocation functions and `derived` are ignored.
    QUELM_IOSTREAMS_DECL void do_init(lzma_params const& p, bool compress, lzma::alloc_func,
                                      lzma::free_func, void* derived);
    QUELM_IOSTREAMS_DECL void before(char const*& src_begin, char const* src_end, char*& dest_begin,
                                     char* dest_end);
    QUELM_IOSTREAMS_DECL void after(char const*& src_begin, char*& dest_begin, bool compress);
    // One lzma_code with the action; results unchecked.
    QUELM_IOSTREAMS_DECL int deflate(int action);
    QUELM_IOSTREAMS_DECL int inflate(int action);
    QUELM_IOSTREAMS_DECL void reset(bool compress, bool realloc);
    // Starts a stream for one direction with the kept level and thread count,
    // from a cleared record (a stream still running is ended first). Throws
    // through lzma_error::check.
    QUELM_IOSTREAMS_DECL void init_stream(bool compress);

private:

    void* stream_;  // liblzma's lzma_stream
    std::uint32_t level_ = 2;
    std::uint32_t threads_ = 1;
};

}  // namespace detail

}  // namespace quelm::iostreams
