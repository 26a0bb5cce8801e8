/*
 * Runs one libbz2 stream step by step over windows the caller supplies. do_init starts one
 * direction; then each step is before, which lends the windows, compress or decompress, and after,
 * which hands back the advanced pointers. end releases what libbz2 allocated, while the destructor
 * frees only the bz_stream record. Step results come back unchecked, and bzip2_error::check turns
 * negative codes into exceptions.
 */
#include <quelm/iostreams/bzip2.hpp>

#include <bzlib.h>

#include <climits>
#include <cstring>

#include <quelm/exception/wrapexcept.hpp>
#include <quelm/iostreams/detail/stream_failure.hpp>

namespace quelm::iostreams {

namespace bzip2 {

const int ok = BZ_OK;
const int run_ok = BZ_RUN_OK;
const int flush_ok = BZ_FLUSH_OK;
const int finish_ok = BZ_FINISH_OK;
const int stream_end = BZ_STREAM_END;
const int sequence_error = BZ_SEQUENCE_ERROR;
const int param_error = BZ_PARAM_ERROR;
const int mem_error = BZ_MEM_ERROR;
const int data_error = BZ_DATA_ERROR;
const int data_error_magic = BZ_DATA_ERROR_MAGIC;
const int io_error = BZ_IO_ERROR;
const int unexpected_eof = BZ_UNEXPECTED_EOF;
const int outbuff_full = BZ_OUTBUFF_FULL;
const int config_error = BZ_CONFIG_ERROR;

const int run = BZ_RUN;
const int finish = BZ_FINISH;

}  // namespace bzip2

bzip2_error::bzip2_error(int error)
    : std::ios_base::failure("bzip2 error", detail::stream_error_code()), status(error) {}

bzip2_error::~bzip2_error() noexcept = default;

void bzip2_error::check(int error) {
    // libbz2's codes 0 to 4 all mean progress: BZ_FINISH_OK (3) returns here, while BZ_PARAM_ERROR
    // (-2) goes on to the throws.
    if (error >= BZ_OK && error <= BZ_STREAM_END) return;
    if (error == BZ_MEM_ERROR) throw_wrapped(std::bad_alloc());
    throw_wrapped(bzip2_error(error));
}

namespace detail {

namespace {

bz_stream& bz(void* stream) { return *static_cast<bz_stream*>(stream); }

// avail_in and avail_out are 32-bit, so a 5 GiB window is offered as 4294967295 bytes and the rest
// waits for a later step.
unsigned int window_length(std::ptrdiff_t n) {
    return n > static_cast<std::ptrdiff_t>(UINT_MAX) ? UINT_MAX : static_cast<unsigned int>(n);
}

}  // namespace

bzip2_base::bzip2_base(bzip2_params const& p) : params_(p), stream_(new bz_stream{}) {}

bzip2_base::~bzip2_base() { delete static_cast<bz_stream*>(stream_); }

void bzip2_base::do_init(bool compress, bzip2::alloc_func, bzip2::free_func, void* derived) {
    bz_stream& s = bz(stream_);
    // Null functions make libbz2 use malloc and free; the caller's two are ignored.
    s.bzalloc = nullptr;
    s.bzfree = nullptr;
    s.opaque = derived;
    int result;
    if (compress) {
        result = BZ2_bzCompressInit(&s, params_.block_size, 0, params_.work_factor);
    } else {
        // The decompression flag shares the block size's storage: its first
        // byte, read as a truth value (libbz2 takes only 0 or 1).
        unsigned char first;
        std::memcpy(&first, &params_.block_size, 1);
        result = BZ2_bzDecompressInit(&s, 0, first != 0 ? 1 : 0);
    }
    bzip2_error::check(result);
    // Set only after the check, so end has nothing to release when initialisation failed.
    ready_ = true;
}

void bzip2_base::before(char const*& src_begin, char const* src_end, char*& dest_begin,
                        char* dest_end) {
    bz_stream& s = bz(stream_);
    s.next_in = const_cast<char*>(src_begin);
    s.avail_in = window_length(src_end - src_begin);
    s.next_out = dest_begin;
    s.avail_out = window_length(dest_end - dest_begin);
}

void bzip2_base::after(char const*& src_begin, char*& dest_begin) {
    bz_stream& s = bz(stream_);
    src_begin = s.next_in;
    dest_begin = s.next_out;
}

int bzip2_base::compress(int action) { return BZ2_bzCompress(&bz(stream_), action); }

int bzip2_base::decompress() { return BZ2_bzDecompress(&bz(stream_)); }

int bzip2_base::check_end(char const* src_begin, char const* dest_begin) {
    bz_stream& s = bz(stream_);
    // Both pointers must be the positions from before the step. No input left, none taken and
    // nothing produced means the compressed data stopped early.
    if (s.next_in == src_begin && s.avail_in == 0 && s.next_out == dest_begin)
        return BZ_UNEXPECTED_EOF;
    return BZ_OK;
}

int bzip2_base::end(bool compress, std::nothrow_t const&) {
    if (!ready_) return BZ_OK;
    // Cleared first, so a second call returns BZ_OK without touching libbz2. The direction must
    // match the one given to do_init.
    ready_ = false;
    bz_stream& s = bz(stream_);
    return compress ? BZ2_bzCompressEnd(&s) : BZ2_bzDecompressEnd(&s);
}

void bzip2_base::end(bool compress) { bzip2_error::check(end(compress, std::nothrow)); }

}  // namespace detail

}  // namespace quelm::iostreams
