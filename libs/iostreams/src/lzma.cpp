/*
 * Adapts liblzma's streaming coder to the before, code, after cycle of a stream filter. do_init
 * stores the level and thread count and builds an encoder or decoder; before() hands over the
 * caller's buffers, deflate() or inflate() runs the coder, and after() moves the caller's pointers
 * past what was used. All of them share one heap-held lzma_stream, reached through an untyped
 * pointer. Codes become exceptions only in lzma_error::check.
 */
#include <quelm/iostreams/lzma.hpp>

#include <lzma.h>

#include <new>

#include <quelm/exception/wrapexcept.hpp>
#include <quelm/iostreams/detail/stream_failure.hpp>

namespace quelm::iostreams {

namespace lzma {

const int okay = LZMA_OK;
const int stream_end = LZMA_STREAM_END;
const int unsupported_check = LZMA_UNSUPPORTED_CHECK;
const int mem_error = LZMA_MEM_ERROR;
const int options_error = LZMA_OPTIONS_ERROR;
const int data_error = LZMA_DATA_ERROR;
const int buf_error = LZMA_BUF_ERROR;
const int prog_error = LZMA_PROG_ERROR;

const int run = LZMA_RUN;
const int sync_flush = LZMA_SYNC_FLUSH;
const int full_flush = LZMA_FULL_FLUSH;
const int finish = LZMA_FINISH;

// The level is passed to liblzma as the encoder preset; preset 0 is its fastest setting and still
// compresses.
const int no_compression = 0;
const int best_speed = 1;
const int default_compression = 2;
const int best_compression = 9;

}  // namespace lzma

lzma_error::lzma_error(int error)
    : std::ios_base::failure("lzma error", detail::stream_error_code()), status(error) {}

lzma_error::~lzma_error() noexcept = default;

void lzma_error::check(int error) {
    if (error == LZMA_OK || error == LZMA_STREAM_END) return;
    // Memory exhaustion surfaces as std::bad_alloc; other failures, including LZMA_BUF_ERROR, keep
    // their raw code in status.
    if (error == LZMA_MEM_ERROR) throw_wrapped(std::bad_alloc());
    throw_wrapped(lzma_error(error));
}

namespace detail {

namespace {

lzma_stream& lz(void* stream) { return *static_cast<lzma_stream*>(stream); }

// The most memory a decoder may use; a stream that needs more fails with
// LZMA_MEMLIMIT_ERROR rather than exhausting the process.
constexpr std::uint64_t decoder_memory_limit = 104857600;

}  // namespace

lzma_base::lzma_base() : stream_(new lzma_stream{}) {}

// Frees the record alone; the coder's own memory is released by lzma_end, which reset() calls.
lzma_base::~lzma_base() { delete static_cast<lzma_stream*>(stream_); }

void lzma_base::do_init(lzma_params const& p, bool compress, lzma::alloc_func, lzma::free_func,
                        void*) {
    level_ = p.level;
    // Zero threads means one for each processor liblzma detects.
    threads_ = p.threads != 0 ? p.threads : lzma_cputhreads();
    init_stream(compress);
}

void lzma_base::init_stream(bool compress) {
    lzma_stream& s = lz(stream_);
    // A record that is still running would otherwise lose its coder's memory.
    lzma_end(&s);
    s = lzma_stream{};
    lzma_ret result;
    if (compress) {
        lzma_mt options{};
        options.flags = 0;
        options.threads = threads_;
        options.block_size = 0;
        // In milliseconds: lzma_code may return LZMA_OK after about a second with the output
        // window not yet full.
        options.timeout = 1000;
        options.preset = level_;
        options.filters = nullptr;
        options.check = LZMA_CHECK_CRC32;
        result = lzma_stream_encoder_mt(&s, &options);
    } else {
        // Concatenated streams decode as one, so LZMA_STREAM_END comes only once the caller passes
        // LZMA_FINISH.
        result = lzma_stream_decoder(&s, decoder_memory_limit, LZMA_CONCATENATED);
    }
    lzma_error::check(result);
}

void lzma_base::before(char const*& src_begin, char const* src_end, char*& dest_begin,
                       char* dest_end) {
    lzma_stream& s = lz(stream_);
    s.next_in = reinterpret_cast<std::uint8_t const*>(src_begin);
    s.avail_in = static_cast<std::size_t>(src_end - src_begin);
    s.next_out = reinterpret_cast<std::uint8_t*>(dest_begin);
    s.avail_out = static_cast<std::size_t>(dest_end - dest_begin);
}

void lzma_base::after(char const*& src_begin, char*& dest_begin, bool) {
    lzma_stream& s = lz(stream_);
    src_begin = reinterpret_cast<char const*>(s.next_in);
    dest_begin = reinterpret_cast<char*>(s.next_out);
}

// Same call as inflate(); the direction was fixed by the coder that init_stream built.
int lzma_base::deflate(int action) { return lzma_code(&lz(stream_), static_cast<lzma_action>(action)); }

int lzma_base::inflate(int action) { return lzma_code(&lz(stream_), static_cast<lzma_action>(action)); }

// The coder is torn down in either case; with realloc a new one is built from the stored level and
// threads, so do_init must have run before.
void lzma_base::reset(bool compress, bool realloc) {
    lzma_end(&lz(stream_));
    if (realloc) init_stream(compress);
}

}  // namespace detail

}  // namespace quelm::iostreams
