#pragma once

// The building blocks of bzip2 streams over libbz2: its return codes and
// actions, bzip2_error, and bzip2_base, which owns one libbz2 stream.
//
// Calling order: construct; do_init for one direction; steps before /
// compress or decompress / after; end; destroy (or do_init again after end).
// Step results come back unchecked; check_end tells a stalled decompression
// from one that still moves.

#include <cstdint>
#include <ios>
#include <new>

#include <quelm/iostreams/config.hpp>
#include <quelm/system/config.hpp>

namespace quelm::iostreams {

namespace bzip2 {

// Return codes.
QUELM_IOSTREAMS_DECL extern const int ok;                // 0
QUELM_IOSTREAMS_DECL extern const int run_ok;            // 1
QUELM_IOSTREAMS_DECL extern const int flush_ok;          // 2
QUELM_IOSTREAMS_DECL extern const int finish_ok;         // 3
QUELM_IOSTREAMS_DECL extern const int stream_end;        // 4
QUELM_IOSTREAMS_DECL extern const int sequence_error;    // -1
QUELM_IOSTREAMS_DECL extern const int param_error;       // -2
QUELM_IOSTREAMS_DECL extern const int mem_error;         // -3
QUELM_IOSTREAMS_DECL extern const int data_error;        // -4
QUELM_IOSTREAMS_DECL extern const int data_error_magic;  // -5
QUELM_IOSTREAMS_DECL extern const int io_error;          // -6
QUELM_IOSTREAMS_DECL extern const int unexpected_eof;    // -7
QUELM_IOSTREAMS_DECL extern const int outbuff_full;      // -8
QUELM_IOSTREAMS_DECL extern const int config_error;      // -9
// Actions.
QUELM_IOSTREAMS_DECL extern const int run;     // 0
QUELM_IOSTREAMS_DECL extern const int finish;  // 2

// libbz2's allocation and release functions (accepted by do_init, not installed).
using alloc_func = void* (*)(void* opaque, int items, int size);
using free_func = void (*)(void* opaque, void* block);

}  // namespace bzip2

// Parameters of one bzip2 stream. Compressing reads `block_size` (1 to 9,
// units of 100 000 bytes) and `work_factor` (0 to 250, 0 is libbz2's 30).
// Decompressing reads the first byte of `block_size` as libbz2's low-memory
// flag: non-zero selects the slower decoder that needs about half the memory.
struct bzip2_params {
    bzip2_params(int block_size_ = 9, int work_factor_ = 30)
        : block_size(block_size_), work_factor(work_factor_) {}
    // Decompression parameters; `small` selects the low-memory decoder.
    static bzip2_params decompression(bool small) { return bzip2_params(small ? 1 : 0, 0); }
    int block_size;
    int work_factor;
};

// A libbz2 failure: what() begins with "bzip2 error"; `error()` is libbz2's code.
class QUELM_SYMBOL_VISIBLE bzip2_error : public std::ios_base::failure {
public:
    QUELM_IOSTREAMS_DECL explicit bzip2_error(int error);
    QUELM_IOSTREAMS_DECL ~bzip2_error() noexcept override;
    int error() const noexcept { return status; }

    // Returns for ok to stream_end (0 to 4); throws std::bad_alloc for
    // mem_error and bzip2_error for every other code, wrapped in wrapexcept.
    QUELM_IOSTREAMS_DECL static void check(int error);

private:
    int status;
};

namespace detail {

class bzip2_base {
public:
    using char_type = char;

    QUELM_IOSTREAMS_DECL explicit bzip2_base(bzip2_params const& p);
    // Frees the stream record; ending a started stream is end()'s job.
    QUELM_IOSTREAMS_DECL ~bzip2_base();
    bzip2_base(bzip2_base const&) = delete;
    bzip2_base& operator=(bzip2_base const&) = delete;

    bool ready() const noexcept { return ready_; }

    // Starts a stream for one direction (libbz2's own allocator serves; the
    // functions given are not installed). Throws through bzip2_error::check.
    QUELM_IOSTREAMS_DECL void do_init(bool compress, bzip2::alloc_func, bzip2::free_func,
                                      void* derived);
    // Windows are offered up to 2^32 - 1 bytes each.
    QUELM_IOSTREAMS_DECL void before(char const*& src_begin, char const* src_end, char*& dest_begin,
                                     char* dest_end);
    QUELM_IOSTREAMS_DECL void after(char const*& src_begin, char*& dest_begin);
    // One libbz2 step; results unchecked.
    QUELM_IOSTREAMS_DECL int compress(int action);
    QUELM_IOSTREAMS_DECL int decompress();
    // unexpected_eof when the last step neither took input (none is left) nor
    // gave output; else ok.
    QUELM_IOSTREAMS_DECL int check_end(char const* src_begin, char const* dest_begin);
    // Ends a started stream once, returning libbz2's result (0 when nothing
    // was started). `compress` must be do_init's direction.
    QUELM_IOSTREAMS_DECL int end(bool compress, std::nothrow_t const&);
    // The same, checked.
    QUELM_IOSTREAMS_DECL void end(bool compress);

private:
    bzip2_params params_;
    void* stream_;  // libbz2's bz_stream
    bool ready_ = false;
};

}  // namespace detail

}  // namespace quelm::iostreams
