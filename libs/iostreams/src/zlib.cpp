/*
 * Adapts zlib's deflate and inflate to the before, code, after cycle of a stream filter. do_init
 * sets up one z_stream for a single direction; before() loads the caller's buffers into it,
 * xdeflate() or xinflate() runs zlib, and after() moves the caller's pointers on and updates the
 * CRC and totals. reset() either readies the same stream for new data or ends it. The coding calls
 * return zlib's codes unchanged, and zlib_error::check is what turns them into exceptions.
 */
#include <quelm/iostreams/zlib.hpp>

#include <zlib.h>

#include <climits>
#include <new>

#include <quelm/exception/wrapexcept.hpp>
#include <quelm/iostreams/detail/stream_failure.hpp>

namespace quelm::iostreams {

namespace zlib {

const int okay = Z_OK;
const int stream_end = Z_STREAM_END;
const int stream_error = Z_STREAM_ERROR;
const int data_error = Z_DATA_ERROR;
const int mem_error = Z_MEM_ERROR;
const int buf_error = Z_BUF_ERROR;
const int version_error = Z_VERSION_ERROR;

const int no_flush = Z_NO_FLUSH;
const int sync_flush = Z_SYNC_FLUSH;
const int finish = Z_FINISH;

const int no_compression = Z_NO_COMPRESSION;
const int best_speed = Z_BEST_SPEED;
const int best_compression = Z_BEST_COMPRESSION;
const int default_compression = Z_DEFAULT_COMPRESSION;

const int deflated = Z_DEFLATED;

const int default_strategy = Z_DEFAULT_STRATEGY;
const int filtered = Z_FILTERED;
const int huffman_only = Z_HUFFMAN_ONLY;

}  // namespace zlib

zlib_error::zlib_error(int error)
    : std::ios_base::failure("zlib error", detail::stream_error_code()), status(error) {}

zlib_error::~zlib_error() noexcept = default;

// Z_BUF_ERROR counts as a failure here too, although zlib uses it for a call that could make no
// progress.
void zlib_error::check(int error) {
    switch (error) {
    case Z_OK:
    case Z_STREAM_END:
        return;
    case Z_MEM_ERROR:
        throw_wrapped(std::bad_alloc());
    default:
        throw_wrapped(zlib_error(error));
    }
}

namespace detail {

namespace {

z_stream& z(void* stream) { return *static_cast<z_stream*>(stream); }

// zlib counts window lengths in 32 bits: a longer window is offered in part.
uInt window_length(std::ptrdiff_t n) {
    return n > static_cast<std::ptrdiff_t>(UINT_MAX) ? UINT_MAX : static_cast<uInt>(n);
}

}  // namespace

zlib_base::zlib_base() : stream_(new z_stream{}) {}

// Frees only the record; zlib's internal state is released by reset() with realloc false, which
// has to come first.
zlib_base::~zlib_base() { delete static_cast<z_stream*>(stream_); }

void zlib_base::do_init(zlib_params const& p, bool compress, zlib::xalloc_func, zlib::xfree_func,
                        void* derived) {
    z_stream& s = z(stream_);
    // Null allocators make zlib use its own; the allocation functions passed in are not used.
    s.zalloc = nullptr;
    s.zfree = nullptr;
    s.opaque = derived;
    compute_crc_ = p.compute_crc;
    // zlib takes a negative window size as a request for raw deflate without header or trailer: 15
    // becomes -15.
    int const window_bits = p.raw_deflate ? -p.window_bits : p.window_bits;
    int const result =
        compress ? deflateInit2_(&s, p.level, p.method, window_bits, p.mem_level, p.strategy,
                                 ZLIB_VERSION, static_cast<int>(sizeof(z_stream)))
                 : inflateInit2_(&s, window_bits, ZLIB_VERSION, static_cast<int>(sizeof(z_stream)));
    zlib_error::check(result);
}

void zlib_base::before(char const*& src_begin, char const* src_end, char*& dest_begin,
                       char* dest_end) {
    z_stream& s = z(stream_);
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(src_begin));
    s.avail_in = window_length(src_end - src_begin);
    s.next_out = reinterpret_cast<Bytef*>(dest_begin);
    s.avail_out = window_length(dest_end - dest_begin);
}

// Must follow the coding call and see the pointers that before() was given, since the distance
// moved is the number of bytes processed.
void zlib_base::after(char const*& src_begin, char*& dest_begin, bool compress) {
    z_stream& s = z(stream_);
    char const* next_in = reinterpret_cast<char const*>(s.next_in);
    char* next_out = reinterpret_cast<char*>(s.next_out);
    if (compute_crc_) {
        // The CRC covers the uncompressed side: what deflate took, or what
        // inflate gave.
        Bytef const* first = reinterpret_cast<Bytef const*>(compress ? src_begin : dest_begin);
        std::size_t length = compress ? static_cast<std::size_t>(next_in - src_begin)
                                      : static_cast<std::size_t>(next_out - dest_begin);
        running_crc_ = static_cast<std::uint32_t>(crc32_z(running_crc_, first, length));
        // Published separately because reset() zeroes only the running value; the CRC of the
        // finished stream stays readable until the next after().
        crc_ = running_crc_;
    }
    // Totals are kept modulo 2^32: after 4294967306 bytes the value is 10.
    total_in_ = static_cast<std::uint32_t>(s.total_in);
    total_out_ = static_cast<std::uint32_t>(s.total_out);
    src_begin = next_in;
    dest_begin = next_out;
}

int zlib_base::xdeflate(int flush) { return ::deflate(&z(stream_), flush); }

int zlib_base::xinflate(int flush) { return ::inflate(&z(stream_), flush); }

// The direction must match the one given to do_init, as the two kinds of internal state differ. A
// reset keeps the level and window settings. Results are dropped, so ending a deflate stream with
// output still pending, which zlib reports as Z_DATA_ERROR, does not throw.
void zlib_base::reset(bool compress, bool realloc) {
    z_stream& s = z(stream_);
    if (realloc)
        compress ? deflateReset(&s) : inflateReset(&s);
    else
        compress ? deflateEnd(&s) : inflateEnd(&s);
    running_crc_ = 0;
}

}  // namespace detail

}  // namespace quelm::iostreams
