#pragma once

// Encoders and decoders for the streams of filter_streams.hpp, one pair per
// format, each driving the library's building blocks:
//
//   zlib_encoder / zlib_decoder     zlib-wrapped (or raw) deflate data
//   gzip_encoder / gzip_decoder     gzip members; the decoder reads members
//                                   one after another and checks each trailer
//   bzip2_encoder / bzip2_decoder   bzip2 streams; concatenated streams are read as one
//   lzma_encoder / lzma_decoder     .xz streams; concatenated streams are read as one
//   zstd_encoder / zstd_decoder     zstd frames; concatenated frames are read as one
//
// An encoder's encode(src, src_end, dest, dest_end, finish) takes what it can
// from the source window and fills the destination window, moving both
// pointers; with finish it ends the data and returns true once everything
// has been given out. A decoder's decode(src, src_end, dest, dest_end,
// input_ended) does the same the other way and returns true at the end of the
// data; once the caller's input has ended, data that stops early throws the
// format's error (zlib_error buf_error, gzip_error bad_footer or zlib_error,
// bzip2_error unexpected_eof, lzma_error buf_error, zstd_error with libzstd's
// "Src size is incorrect" code). Empty input is truncated data in every
// format. Each object codes one stream and is not copyable.

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <utility>

#include <quelm/exception/wrapexcept.hpp>
#include <quelm/iostreams/bzip2.hpp>
#include <quelm/iostreams/gzip.hpp>
#include <quelm/iostreams/lzma.hpp>
#include <quelm/iostreams/zlib.hpp>
#include <quelm/iostreams/zstd.hpp>

namespace quelm::iostreams {

class zlib_encoder {
public:
    explicit zlib_encoder(zlib_params const& p = zlib_params()) {
        base_.do_init(p, true, nullptr, nullptr, nullptr);
    }
    ~zlib_encoder() { base_.reset(true, false); }
    zlib_encoder(zlib_encoder const&) = delete;
    zlib_encoder& operator=(zlib_encoder const&) = delete;

    bool encode(char const*& src, char const* src_end, char*& dest, char* dest_end, bool finish) {
        base_.before(src, src_end, dest, dest_end);
        int const result = base_.xdeflate(finish ? zlib::finish : zlib::no_flush);
        base_.after(src, dest, true);
        if (result == zlib::stream_end) return true;
        if (result != zlib::buf_error) zlib_error::check(result);
        return false;
    }

    detail::zlib_base& base() noexcept { return base_; }

private:
    detail::zlib_base base_;
};

class zlib_decoder {
public:
    explicit zlib_decoder(zlib_params const& p = zlib_params()) {
        base_.do_init(p, false, nullptr, nullptr, nullptr);
    }
    ~zlib_decoder() { base_.reset(false, false); }
    zlib_decoder(zlib_decoder const&) = delete;
    zlib_decoder& operator=(zlib_decoder const&) = delete;

    bool decode(char const*& src, char const* src_end, char*& dest, char* dest_end,
                bool input_ended) {
        char const* const src_start = src;
        char* const dest_start = dest;
        base_.before(src, src_end, dest, dest_end);
        int const result = base_.xinflate(zlib::no_flush);
        base_.after(src, dest, false);
        if (result == zlib::stream_end) return true;
        if (result != zlib::okay && result != zlib::buf_error) zlib_error::check(result);
        // No progress with all input given: the data stops early.
        if (src == src_start && dest == dest_start && input_ended && src == src_end)
            throw_wrapped(zlib_error(zlib::buf_error));
        return false;
    }

    detail::zlib_base& base() noexcept { return base_; }

private:
    detail::zlib_base base_;
};

// Writes one gzip member: a header (with the file name when given, mtime,
// operating system 3), raw deflate data, then CRC-32 and length.
class gzip_encoder {
public:
    explicit gzip_encoder(zlib_params p = zlib_params(), std::string file_name = std::string(),
                          std::uint32_t mtime = 0) {
        p.raw_deflate = true;
        p.compute_crc = true;
        base_.do_init(p, true, nullptr, nullptr, nullptr);
        pending_ += '\x1F';
        pending_ += '\x8B';
        pending_ += '\x08';
        pending_ += static_cast<char>(file_name.empty() ? 0 : gzip::flag_name);
        put32(mtime);
        pending_ += static_cast<char>(p.level == zlib::best_compression ? 2
                                      : p.level == zlib::best_speed   ? 4
                                                                      : 0);
        pending_ += '\x03';
        if (!file_name.empty()) {
            pending_ += file_name;
            pending_ += '\0';
        }
    }
    ~gzip_encoder() { base_.reset(true, false); }
    gzip_encoder(gzip_encoder const&) = delete;
    gzip_encoder& operator=(gzip_encoder const&) = delete;

    bool encode(char const*& src, char const* src_end, char*& dest, char* dest_end, bool finish) {
        if (!drain(dest, dest_end)) return false;
        if (trailer_written_) return true;
        base_.before(src, src_end, dest, dest_end);
        int const result = base_.xdeflate(finish ? zlib::finish : zlib::no_flush);
        base_.after(src, dest, true);
        if (result != zlib::stream_end) {
            if (result != zlib::buf_error) zlib_error::check(result);
            return false;
        }
        put32(base_.crc());
        put32(base_.total_in());
        trailer_written_ = true;
        return drain(dest, dest_end);
    }

private:
    void put32(std::uint32_t v) {
        for (int i = 0; i < 4; ++i) pending_ += static_cast<char>((v >> (8 * i)) & 0xFF);
    }
    // Moves pending header or trailer bytes out; true when none is left.
    bool drain(char*& dest, char* dest_end) {
        while (pending_at_ < pending_.size() && dest != dest_end) *dest++ = pending_[pending_at_++];
        if (pending_at_ < pending_.size()) return false;
        pending_.clear();
        pending_at_ = 0;
        return true;
    }

    detail::zlib_base base_;
    std::string pending_;
    std::size_t pending_at_ = 0;
    bool trailer_written_ = false;
};

// Reads gzip members one after another and checks each member's CRC-32 and
// length against what it decompressed (gzip_error bad_crc, bad_length).
// Anything after a member other than another member is gzip_error bad_header.
class gzip_decoder {
public:
    gzip_decoder() {
        zlib_params p;
        p.raw_deflate = true;
        p.compute_crc = true;
        base_.do_init(p, false, nullptr, nullptr, nullptr);
    }
    ~gzip_decoder() { base_.reset(false, false); }
    gzip_decoder(gzip_decoder const&) = delete;
    gzip_decoder& operator=(gzip_decoder const&) = delete;

    // The header of the member being read (or of the last one): empty until
    // the first header is complete.
    detail::gzip_header const& header() const noexcept { return shown_; }
    int members() const noexcept { return members_; }

    bool decode(char const*& src, char const* src_end, char*& dest, char* dest_end,
                bool input_ended) {
        for (;;) {
            switch (phase_) {
            case phase::header:
                while (src != src_end && !header_.done()) {
                    header_.process(*src++);
                    header_started_ = true;
                }
                if (!header_.done()) {
                    if (input_ended && src == src_end) {
                        // A clean end lies between members, never inside one.
                        if (members_ > 0 && !header_started_) return true;
                        throw_wrapped(gzip_error(gzip::bad_footer));
                    }
                    return false;
                }
                // The parser keeps the header it replaces, for reset() to clear
                // at the next member.
                std::swap(shown_, header_);
                phase_ = phase::body;
                break;
            case phase::body: {
                char const* const src_start = src;
                char* const dest_start = dest;
                base_.before(src, src_end, dest, dest_end);
                int const result = base_.xinflate(zlib::no_flush);
                base_.after(src, dest, false);
                if (result == zlib::stream_end) {
                    phase_ = phase::footer;
                    footer_.reset();
                    break;
                }
                if (result != zlib::okay && result != zlib::buf_error)
                    throw_wrapped(gzip_error(zlib_error(result)));
                if (src == src_start && dest == dest_start && input_ended && src == src_end)
                    throw_wrapped(gzip_error(gzip::bad_footer));
                return false;
            }
            case phase::footer:
                while (src != src_end && !footer_.done()) footer_.process(*src++);
                if (!footer_.done()) {
                    if (input_ended && src == src_end) throw_wrapped(gzip_error(gzip::bad_footer));
                    return false;
                }
                if (footer_.crc() != base_.crc()) throw_wrapped(gzip_error(gzip::bad_crc));
                if (footer_.uncompressed_size() != base_.total_out())
                    throw_wrapped(gzip_error(gzip::bad_length));
                ++members_;
                base_.reset(false, true);
                header_.reset();
                header_started_ = false;
                phase_ = phase::header;
                // The caller learns of the end only when the input has ended.
                if (src == src_end && !input_ended) return false;
                break;
            }
        }
    }

private:
    enum class phase { header, body, footer };
    detail::zlib_base base_;
    detail::gzip_header header_;  // the parser
    detail::gzip_header shown_;   // the last complete header
    detail::gzip_footer footer_;
    phase phase_ = phase::header;
    bool header_started_ = false;
    int members_ = 0;
};

class bzip2_encoder {
public:
    explicit bzip2_encoder(bzip2_params const& p = bzip2_params()) : base_(p) {
        base_.do_init(true, nullptr, nullptr, nullptr);
    }
    ~bzip2_encoder() { base_.end(true, std::nothrow); }
    bzip2_encoder(bzip2_encoder const&) = delete;
    bzip2_encoder& operator=(bzip2_encoder const&) = delete;

    bool encode(char const*& src, char const* src_end, char*& dest, char* dest_end, bool finish) {
        // libbz2 answers a run step that can take no input with param_error;
        // with nothing to take there is nothing to do.
        if (!finish && src == src_end) return false;
        base_.before(src, src_end, dest, dest_end);
        int const result = base_.compress(finish ? bzip2::finish : bzip2::run);
        base_.after(src, dest);
        bzip2_error::check(result);
        return result == bzip2::stream_end;
    }

private:
    detail::bzip2_base base_;
};

class bzip2_decoder {
public:
    explicit bzip2_decoder(bool small = false) : base_(bzip2_params::decompression(small)) {
        base_.do_init(false, nullptr, nullptr, nullptr);
    }
    ~bzip2_decoder() { base_.end(false, std::nothrow); }
    bzip2_decoder(bzip2_decoder const&) = delete;
    bzip2_decoder& operator=(bzip2_decoder const&) = delete;

    bool decode(char const*& src, char const* src_end, char*& dest, char* dest_end,
                bool input_ended) {
        if (!base_.ready()) {
            // Between streams: another one follows, or the data ends here.
            if (src == src_end) return input_ended;
            base_.do_init(false, nullptr, nullptr, nullptr);
        }
        char const* const src_start = src;
        char* const dest_start = dest;
        base_.before(src, src_end, dest, dest_end);
        int const result = base_.decompress();
        base_.after(src, dest);
        bzip2_error::check(result);
        if (result == bzip2::stream_end) {
            base_.end(false);
            return src == src_end && input_ended;
        }
        if (input_ended && src == src_end &&
            base_.check_end(src_start, dest_start) == bzip2::unexpected_eof)
            throw_wrapped(bzip2_error(bzip2::unexpected_eof));
        return false;
    }

private:
    detail::bzip2_base base_;
};

class lzma_encoder {
public:
    explicit lzma_encoder(lzma_params const& p = lzma_params()) {
        base_.do_init(p, true, nullptr, nullptr, nullptr);
    }
    ~lzma_encoder() { base_.reset(true, false); }
    lzma_encoder(lzma_encoder const&) = delete;
    lzma_encoder& operator=(lzma_encoder const&) = delete;

    bool encode(char const*& src, char const* src_end, char*& dest, char* dest_end, bool finish) {
        base_.before(src, src_end, dest, dest_end);
        int const result = base_.deflate(finish ? lzma::finish : lzma::run);
        base_.after(src, dest, true);
        lzma_error::check(result);
        return result == lzma::stream_end;
    }

private:
    detail::lzma_base base_;
};

class lzma_decoder {
public:
    lzma_decoder() { base_.do_init(lzma_params(), false, nullptr, nullptr, nullptr); }
    ~lzma_decoder() { base_.reset(false, false); }
    lzma_decoder(lzma_decoder const&) = delete;
    lzma_decoder& operator=(lzma_decoder const&) = delete;

    // liblzma itself reports truncation: finishing without the end of a
    // stream gives buf_error.
    bool decode(char const*& src, char const* src_end, char*& dest, char* dest_end,
                bool input_ended) {
        char const* const src_start = src;
        char* const dest_start = dest;
        int result;
        // liblzma tells buf_error on the second step in a row that cannot
        // move, so a stalled finish is asked twice.
        for (int attempt = 0; attempt < 2; ++attempt) {
            base_.before(src, src_end, dest, dest_end);
            result = base_.inflate(input_ended ? lzma::finish : lzma::run);
            base_.after(src, dest, false);
            if (!input_ended || result != lzma::okay || src != src_start || dest != dest_start)
                break;
        }
        if (result == lzma::buf_error && !input_ended) return false;
        lzma_error::check(result);
        return result == lzma::stream_end;
    }

private:
    detail::lzma_base base_;
};

class zstd_encoder {
public:
    explicit zstd_encoder(zstd_params const& p = zstd_params()) {
        base_.do_init(p, true, nullptr, nullptr, nullptr);
    }
    zstd_encoder(zstd_encoder const&) = delete;
    zstd_encoder& operator=(zstd_encoder const&) = delete;

    // Ending a frame takes no more input, so the frame ends only once every
    // byte is in.
    bool encode(char const*& src, char const* src_end, char*& dest, char* dest_end, bool finish) {
        int const action = finish && src == src_end ? zstd::finish : zstd::run;
        base_.before(src, src_end, dest, dest_end);
        int const result = base_.deflate(action);
        base_.after(src, dest, true);
        return action == zstd::finish && result == zstd::stream_end;
    }

private:
    detail::zstd_base base_;
};

class zstd_decoder {
public:
    zstd_decoder() { base_.do_init(zstd_params(), false, nullptr, nullptr, nullptr); }
    zstd_decoder(zstd_decoder const&) = delete;
    zstd_decoder& operator=(zstd_decoder const&) = delete;

    // libzstd's code for data that stops inside a frame (ZSTD_error_srcSize_wrong).
    static constexpr std::size_t truncated_code = static_cast<std::size_t>(-72);

    bool decode(char const*& src, char const* src_end, char*& dest, char* dest_end,
                bool input_ended) {
        char* const dest_start = dest;
        base_.before(src, src_end, dest, dest_end);
        int const result = base_.inflate(input_ended && src == src_end ? zstd::finish : zstd::run);
        base_.after(src, dest, false);
        if (!input_ended || src != src_end) return false;
        // All input is in: the data ends when the decoder has nothing more to give.
        if (result != zstd::stream_end && dest != dest_start) return false;
        if (!base_.frame_complete()) throw_wrapped(zstd_error(truncated_code));
        return true;
    }

private:
    detail::zstd_base base_;
};

}  // namespace quelm::iostreams
