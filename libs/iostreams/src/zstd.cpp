/*
 * Adapts the zstd streaming calls to the before, code, after cycle of a stream filter. The
 * constructor creates a compression and a decompression stream, and do_init picks the one to
 * prepare. before() describes the caller's windows in two buffer records, deflate() or inflate()
 * advances their positions, and after() turns those positions back into pointers. zstd returns
 * sizes rather than status codes, so the coding methods translate them into okay or stream_end and
 * throw on errors.
 */
#include <quelm/iostreams/zstd.hpp>

#include <zstd.h>

#include <new>

#include <quelm/exception/wrapexcept.hpp>
#include <quelm/iostreams/detail/stream_failure.hpp>

namespace quelm::iostreams {

namespace zstd {

// Results of deflate() and inflate() below, not values that zstd itself returns.
const int okay = 0;
const int stream_end = 1;

// Actions told apart only by the code below; they are not passed on to zstd.
const int finish = 0;
const int flush = 1;
const int run = 2;

const int best_speed = 1;
const int default_compression = 3;
const int best_compression = 19;

}  // namespace zstd

zstd_error::zstd_error(std::size_t error)
    : std::ios_base::failure(ZSTD_getErrorName(error), detail::stream_error_code()),
      status(error) {}

zstd_error::~zstd_error() noexcept = default;

void zstd_error::check(std::size_t error) {
    if (ZSTD_isError(error)) throw_wrapped(zstd_error(error));
}

namespace detail {

namespace {

ZSTD_CStream* cs(void* p) { return static_cast<ZSTD_CStream*>(p); }
ZSTD_DStream* ds(void* p) { return static_cast<ZSTD_DStream*>(p); }
ZSTD_inBuffer& in(void* p) { return *static_cast<ZSTD_inBuffer*>(p); }
ZSTD_outBuffer& out(void* p) { return *static_cast<ZSTD_outBuffer*>(p); }

}  // namespace

zstd_base::zstd_base()
    : cstream_(ZSTD_createCStream()), dstream_(ZSTD_createDStream()), in_(nullptr), out_(nullptr) {
    try {
        if (!cstream_ || !dstream_) throw_wrapped(std::bad_alloc());
        in_ = new ZSTD_inBuffer{};
        out_ = new ZSTD_outBuffer{};
    } catch (...) {
        // Whichever members are still null are harmless to free. out_ needs no release, since its
        // allocation is the last step that can throw.
        delete static_cast<ZSTD_inBuffer*>(in_);
        ZSTD_freeCStream(cs(cstream_));
        ZSTD_freeDStream(ds(dstream_));
        throw;
    }
}

zstd_base::~zstd_base() {
    ZSTD_freeCStream(cs(cstream_));
    ZSTD_freeDStream(ds(dstream_));
    delete static_cast<ZSTD_inBuffer*>(in_);
    delete static_cast<ZSTD_outBuffer*>(out_);
}

void zstd_base::do_init(zstd_params const& p, bool compress, zstd::alloc_func, zstd::free_func,
                        void*) {
    level_ = p.level;
    // The level must be stored first, because reset() reads it.
    reset(compress, true);
}

void zstd_base::before(char const*& src_begin, char const* src_end, char*& dest_begin,
                       char* dest_end) {
    in(in_) = ZSTD_inBuffer{src_begin, static_cast<std::size_t>(src_end - src_begin), 0};
    out(out_) = ZSTD_outBuffer{dest_begin, static_cast<std::size_t>(dest_end - dest_begin), 0};
}

void zstd_base::after(char const*& src_begin, char*& dest_begin, bool) {
    src_begin = static_cast<char const*>(in(in_).src) + in(in_).pos;
    dest_begin = static_cast<char*>(out(out_).dst) + out(out_).pos;
}

int zstd_base::deflate(int action) {
    ZSTD_inBuffer& input = in(in_);
    ZSTD_outBuffer& output = out(out_);
    // The frame is already closed; ending it again would write another, empty frame. New input
    // after that point starts a new frame instead.
    if (eof_ && input.size == 0) return zstd::stream_end;
    zstd_error::check(ZSTD_compressStream(cs(cstream_), &output, &input));
    if (action == zstd::run) return zstd::okay;
    // held is the number of bytes zstd could not yet fit into the output. While it is above zero
    // the result is okay, and the caller has to come back with more room.
    std::size_t const held = action == zstd::finish ? ZSTD_endStream(cs(cstream_), &output)
                                                    : ZSTD_flushStream(cs(cstream_), &output);
    zstd_error::check(held);
    eof_ = action == zstd::finish && held == 0;
    return held == 0 ? zstd::stream_end : zstd::okay;
}

// Loops so that several frames in one input window are decoded in a single call, until the input
// is used up or the output is full.
int zstd_base::inflate(int action) {
    ZSTD_inBuffer& input = in(in_);
    ZSTD_outBuffer& output = out(out_);
    for (;;) {
        std::size_t const in_before = input.pos, out_before = output.pos;
        std::size_t const hint = ZSTD_decompressStream(ds(dstream_), &output, &input);
        zstd_error::check(hint);
        // A call that moved nothing says nothing new about the frame (at a
        // frame boundary it asks for the next header).
        if (hint == 0)
            frame_complete_ = true;
        else if (input.pos != in_before || output.pos != out_before)
            frame_complete_ = false;
        // The end is reported only for a finish call that had no input and produced nothing, so
        // output still held by the decoder is delivered first.
        if (input.pos >= input.size)
            return action == zstd::finish && input.size == 0 && output.pos == 0 ? zstd::stream_end
                                                                                : zstd::okay;
        if (output.pos >= output.size) return zstd::okay;
    }
}

void zstd_base::reset(bool compress, bool realloc) {
    // Nothing to release here: the streams live until the destructor and are reused by the next
    // initialisation.
    if (!realloc) return;
    in(in_) = ZSTD_inBuffer{};
    out(out_) = ZSTD_outBuffer{};
    eof_ = 0;
    frame_complete_ = false;
    // Prepares only the stream for the requested direction, dropping any frame left unfinished in
    // it.
    zstd_error::check(compress ? ZSTD_initCStream(cs(cstream_), level_)
                               : ZSTD_initDStream(ds(dstream_)));
}

}  // namespace detail

}  // namespace quelm::iostreams
