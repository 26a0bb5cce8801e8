#pragma once

// The building blocks of zstd streams over libzstd: result codes, actions and
// levels of this library's own, zstd_error, and zstd_base, which holds one
// compression and one decompression stream of libzstd for its whole life.
//
// Steps throw zstd_error themselves. deflate and inflate return
// zstd::stream_end (1) at the end of the data (rules below) and zstd::okay (0)
// otherwise. A truncated frame never reaches stream_end: inflate keeps
// returning 0 with no progress, which the caller must notice.

#include <cstddef>
#include <cstdint>
#include <ios>
#include <string>

#include <quelm/iostreams/config.hpp>
#include <quelm/system/config.hpp>

namespace quelm::iostreams {

namespace zstd {

// Results.
QUELM_IOSTREAMS_DECL extern const int okay;        // 0
QUELM_IOSTREAMS_DECL extern const int stream_end;  // 1
// Actions.
QUELM_IOSTREAMS_DECL extern const int finish;  // 0
QUELM_IOSTREAMS_DECL extern const int flush;   // 1
QUELM_IOSTREAMS_DECL extern const int run;     // 2
// Levels.
QUELM_IOSTREAMS_DECL extern const int best_speed;           // 1
QUELM_IOSTREAMS_DECL extern const int default_compression;  // 3
QUELM_IOSTREAMS_DECL extern const int best_compression;     // 19

using alloc_func = void* (*)(void* opaque, std::size_t items, std::size_t size);
using free_func = void (*)(void* opaque, void* block);

}  // namespace zstd

struct zstd_params {
    zstd_params(int level_ = 3) : level(level_) {}
    int level;
};

// A libzstd failure: what() is libzstd's name for the code; `error()` the code.
class QUELM_SYMBOL_VISIBLE zstd_error : public std::ios_base::failure {
public:
    QUELM_IOSTREAMS_DECL explicit zstd_error(std::size_t error);
    QUELM_IOSTREAMS_DECL ~zstd_error() noexcept override;
    std::size_t error() const noexcept { return status; }

    // Returns unless libzstd calls `error` an error code; else throws
    // zstd_error wrapped in wrapexcept.
    QUELM_IOSTREAMS_DECL static void check(std::size_t error);

private:
    std::uint64_t status;
};

namespace detail {

class zstd_base {
public:
    using char_type = char;

    // Creates both libzstd streams; std::bad_alloc (wrapped) when libzstd
    // cannot.
    QUELM_IOSTREAMS_DECL zstd_base();
    QUELM_IOSTREAMS_DECL ~zstd_base();
    zstd_base(zstd_base const&) = delete;
    zstd_base& operator=(zstd_base const&) = delete;

    // Non-zero once a compressed stream was ended and fully flushed.
    int eof() const noexcept { return eof_; }
    // Decompressing: true when the last step ended exactly on a complete,
    // fully flushed frame. False after a restart until a frame is done, so
    // that a caller whose input ends can tell a truncated frame from a
    // finished one (inflate alone cannot).
    bool frame_complete() const noexcept { return frame_complete_; }

    // (Re)starts the stream of one direction at p's level; the allocation
    // functions and `derived` are ignored.
    QUELM_IOSTREAMS_DECL void do_init(zstd_params const& p, bool compress, zstd::alloc_func,
                                      zstd::free_func, void* derived);
    QUELM_IOSTREAMS_DECL void before(char const*& src_begin, char const* src_end, char*& dest_begin,
                                     char* dest_end);
    QUELM_IOSTREAMS_DECL void after(char const*& src_begin, char*& dest_begin, bool compress);
    // run: compress what fits, return 0. flush / finish: also flush or end the
    // frame, and return 1 once libzstd holds nothing more; after a finished
    // frame, a deflate with empty input returns 1 at once.
    QUELM_IOSTREAMS_DECL int deflate(int action);
    // Decompresses until the input is used up or the output full. Returns 1
    // only for action finish with an empty input window and no output: the
    // caller has no more data and the decoder none to give.
    QUELM_IOSTREAMS_DECL int inflate(int action);
    // realloc false: nothing; true: restarts the direction at the kept level.
    QUELM_IOSTREAMS_DECL void reset(bool compress, bool realloc);

private:
    void* cstream_;  // libzstd's ZSTD_CStream
    void* dstream_;  // libzstd's ZSTD_DStream
    void* in_;       // libzstd's ZSTD_inBuffer: source, size, position
    void* out_;      // libzstd's ZSTD_outBuffer: destination, size, position
    int eof_ = 0;
    int level_ = 3;
    bool frame_complete_ = false;
};

}  // namespace detail

}  // namespace quelm::iostreams
