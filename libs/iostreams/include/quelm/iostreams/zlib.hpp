#pragma once

// The building blocks of zlib streams: zlib's return codes and parameters,
// zlib_error, and zlib_base, which owns one zlib stream and runs it one step
// at a time over the caller's windows.
//
// Calling order for one stream: construct; do_init for one direction; any
// number of steps before / xdeflate or xinflate / after; reset; destroy. The
// destructor frees the stream record only: a stream that do_init started is
// ended by reset(compress, false). Step results come back unchecked for the
// caller to judge; initialisation failures throw (zlib_error::check).
//
// Usage through the streams of filter_streams.hpp:
//   compressing_ostream<zlib_compressor> out(file);  out << text;  out.close();
//   decompressing_istream<zlib_decompressor> in(file);  std::getline(in, line);

#include <cstddef>
#include <cstdint>
#include <ios>
#include <string>

#include <quelm/iostreams/config.hpp>
#include <quelm/system/config.hpp>

namespace quelm::iostreams {

namespace zlib {

// Return codes.
QUELM_IOSTREAMS_DECL extern const int okay;            // 0
QUELM_IOSTREAMS_DECL extern const int stream_end;      // 1
QUELM_IOSTREAMS_DECL extern const int stream_error;    // -2
QUELM_IOSTREAMS_DECL extern const int data_error;      // -3
QUELM_IOSTREAMS_DECL extern const int mem_error;       // -4
QUELM_IOSTREAMS_DECL extern const int buf_error;       // -5
QUELM_IOSTREAMS_DECL extern const int version_error;   // -6
// Flush values.
QUELM_IOSTREAMS_DECL extern const int no_flush;    // 0
QUELM_IOSTREAMS_DECL extern const int sync_flush;  // 2
QUELM_IOSTREAMS_DECL extern const int finish;      // 4
// Levels.
QUELM_IOSTREAMS_DECL extern const int no_compression;       // 0
QUELM_IOSTREAMS_DECL extern const int best_speed;           // 1
QUELM_IOSTREAMS_DECL extern const int best_compression;     // 9
QUELM_IOSTREAMS_DECL extern const int default_compression;  // -1
// Method.
QUELM_IOSTREAMS_DECL extern const int deflated;  // 8
// Strategies.
QUELM_IOSTREAMS_DECL extern const int default_strategy;  // 0
QUELM_IOSTREAMS_DECL extern const int filtered;          // 1
QUELM_IOSTREAMS_DECL extern const int huffman_only;      // 2

// zlib's allocation and release functions (accepted by do_init, not installed).
using xalloc_func = void* (*)(void* opaque, std::uint32_t items, std::uint32_t size);
using xfree_func = void (*)(void* opaque, void* block);

}  // namespace zlib

// Parameters of one zlib stream; read by do_init, never kept. The defaults
// are zlib's own: a 32 KiB window (15) and memory level 8.
struct zlib_params {
    zlib_params(int level_ = -1, int method_ = 8, int window_bits_ = 15, int mem_level_ = 8,
                int strategy_ = 0, bool raw_deflate_ = false, bool compute_crc_ = false)
        : level(level_), method(method_), window_bits(window_bits_), mem_level(mem_level_),
          strategy(strategy_), raw_deflate(raw_deflate_), compute_crc(compute_crc_) {}
    int level;
    int method;
    int window_bits;
    int mem_level;
    int strategy;
    bool raw_deflate;  // no zlib wrapper: the window size goes to zlib negated
    bool compute_crc;  // keep a CRC-32 of the uncompressed side
};

// A zlib failure: what() begins with "zlib error"; `error()` is zlib's code.
class QUELM_SYMBOL_VISIBLE zlib_error : public std::ios_base::failure {
public:
    QUELM_IOSTREAMS_DECL explicit zlib_error(int error);
    QUELM_IOSTREAMS_DECL ~zlib_error() noexcept override;
    int error() const noexcept { return status; }

    // Returns for okay and stream_end; throws std::bad_alloc for mem_error and
    // zlib_error for every other code (need-dictionary 2 and buf_error
    // included), both wrapped in wrapexcept.
    QUELM_IOSTREAMS_DECL static void check(int error);

private:
    int status;
};

namespace detail {

class zlib_base {
public:
    using char_type = char;

    QUELM_IOSTREAMS_DECL zlib_base();
    QUELM_IOSTREAMS_DECL ~zlib_base();
    zlib_base(zlib_base const&) = delete;
    zlib_base& operator=(zlib_base const&) = delete;

    // The CRC-32 published by the last step (with compute_crc).
    std::uint32_t crc() const noexcept { return crc_; }
    // zlib's totals as of the last step, modulo 2^32.
    std::uint32_t total_in() const noexcept { return total_in_; }
    std::uint32_t total_out() const noexcept { return total_out_; }

    // Starts the stream for one direction. The allocation functions are
    // accepted and not installed (zlib's own allocator serves); `derived`
    // becomes zlib's opaque pointer. Throws through zlib_error::check.
    QUELM_IOSTREAMS_DECL void do_init(zlib_params const& p, bool compress, zlib::xalloc_func,
                                      zlib::xfree_func, void* derived);

    // Offers [src_begin, src_end) as input and [dest_begin, dest_end) as room;
    // each window is offered up to 2^32 - 1 bytes.
    QUELM_IOSTREAMS_DECL void before(char const*& src_begin, char const* src_end, char*& dest_begin,
                                     char* dest_end);
    // Ends a step: continues the CRC over the uncompressed bytes handled,
    // copies zlib's totals, and moves both pointers past what zlib took and
    // gave.
    QUELM_IOSTREAMS_DECL void after(char const*& src_begin, char*& dest_begin, bool compress);
    // One zlib deflate / inflate with the flush value; the code is unchecked.
    QUELM_IOSTREAMS_DECL int xdeflate(int flush);
    QUELM_IOSTREAMS_DECL int xinflate(int flush);
    // realloc true: ready for a new member with the same settings; false: the
    // stream is ended. The CRC of the next step starts from 0 either way.
    QUELM_IOSTREAMS_DECL void reset(bool compress, bool realloc);

private:
    void* stream_;  // zlib's z_stream
    bool compute_crc_ = false;
    std::uint32_t crc_ = 0;
    std::uint32_t running_crc_ = 0;
    std::uint32_t total_in_ = 0;
    std::uint32_t total_out_ = 0;
};

}  // namespace detail

}  // namespace quelm::iostreams
