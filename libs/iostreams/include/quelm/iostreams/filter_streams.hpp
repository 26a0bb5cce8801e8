#pragma once

// Standard streams that compress what is written to them, or decompress what
// is read from them, over another stream buffer, with any encoder or decoder
// of codecs.hpp:
//
//   std::ofstream file("log.gz", std::ios::binary);
//   compressing_ostream<gzip_encoder> out(file);
//   out << "text\n";
//   out.close();                         // ends the member; the file stays open
//
//   std::ifstream in_file("log.gz", std::ios::binary);
//   decompressing_istream<gzip_decoder> in(in_file);
//   std::getline(in, line);
//
// Errors of the format (corrupt or truncated data, a failing downstream
// write) reach the caller as the format's exception: the streams set
// exceptions(badbit), so the stream rethrows what the codec threw. A
// decompressing stream stops at a caller-given output limit with
// std::ios_base::failure "decompressed data exceeds the limit", so that a
// small input cannot expand without bound. A compressing stream that is
// destroyed without close() ends its data then, ignoring failures.
//
// The streams borrow the underlying buffer, which must outlive them. They are
// not copyable and are used by one thread at a time.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <istream>
#include <limits>
#include <memory>
#include <ostream>
#include <streambuf>
#include <utility>

#include <quelm/exception/wrapexcept.hpp>
#include <quelm/iostreams/codecs.hpp>
#include <quelm/iostreams/detail/stream_failure.hpp>

namespace quelm::iostreams {

inline constexpr std::size_t default_filter_buffer_size = 128 * 1024;

template <class Encoder>
class compressing_streambuf : public std::streambuf {
public:
    template <class... Args>
    explicit compressing_streambuf(std::streambuf* sink, Args&&... args)
        : sink_(sink), encoder_(std::forward<Args>(args)...),
          in_(new char[default_filter_buffer_size]), out_(new char[default_filter_buffer_size]) {
        setp(in_.get(), in_.get() + default_filter_buffer_size);
    }
    ~compressing_streambuf() override {
        try {
            close();
        } catch (...) {
        }
    }

    // Ends the compressed data and hands all of it to the sink; further
    // writes fail. A second close does nothing.
    void close() {
        if (closed_) return;
        closed_ = true;
        run(true);
        setp(nullptr, nullptr);
        if (sink_->pubsync() == -1) throw_sink_failure();
    }

    Encoder& encoder() noexcept { return encoder_; }

protected:
    int_type overflow(int_type c) override {
        if (closed_) return traits_type::eof();
        run(false);
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }

    std::streamsize xsputn(char const* s, std::streamsize n) override {
        if (closed_) return 0;
        std::streamsize done = 0;
        while (done < n) {
            if (pptr() == epptr()) run(false);
            std::streamsize const room = epptr() - pptr();
            if (pptr() == pbase() && n - done >= room) {
                // A long write bypasses the buffer.
                encode(s + done, s + n, false);
                return n;
            }
            std::streamsize const take = std::min(room, n - done);
            traits_type::copy(pptr(), s + done, static_cast<std::size_t>(take));
            pbump(static_cast<int>(take));
            done += take;
        }
        return n;
    }

    // Compresses what is buffered; the encoder may hold some of it until more
    // comes or the data ends.
    int sync() override {
        if (closed_) return 0;
        run(false);
        return 0;
    }

private:
    void run(bool finish) {
        encode(pbase(), pptr(), finish);
        setp(in_.get(), in_.get() + default_filter_buffer_size);
    }

    void encode(char const* src, char const* src_end, bool finish) {
        for (;;) {
            char* dest = out_.get();
            bool const done =
                encoder_.encode(src, src_end, dest, out_.get() + default_filter_buffer_size, finish);
            std::streamsize const produced = dest - out_.get();
            if (produced > 0 && sink_->sputn(out_.get(), produced) != produced) throw_sink_failure();
            if (finish ? done : src == src_end) return;
        }
    }

    [[noreturn]] static void throw_sink_failure() {
        throw_wrapped(std::ios_base::failure("failed writing compressed data",
                                             detail::stream_error_code()));
    }

    std::streambuf* sink_;
    Encoder encoder_;
    std::unique_ptr<char[]> in_;
    std::unique_ptr<char[]> out_;
    bool closed_ = false;
};

template <class Decoder>
class decompressing_streambuf : public std::streambuf {
public:
    static constexpr std::uint64_t no_limit = std::numeric_limits<std::uint64_t>::max();

    // Reads compressed data from `source` and gives at most `limit` bytes of
    // decompressed data; more fails.
    template <class... Args>
    explicit decompressing_streambuf(std::streambuf* source, std::uint64_t limit, Args&&... args)
        : source_(source), limit_(limit), decoder_(std::forward<Args>(args)...),
          in_(new char[default_filter_buffer_size]), out_(new char[default_filter_buffer_size]) {
        setg(out_.get(), out_.get(), out_.get());
    }

    Decoder& decoder() noexcept { return decoder_; }
    std::uint64_t total_out() const noexcept { return total_out_; }

protected:
    int_type underflow() override {
        if (gptr() != egptr()) return traits_type::to_int_type(*gptr());
        std::size_t const produced = decode_into(out_.get(), default_filter_buffer_size);
        if (produced == 0) return traits_type::eof();
        setg(out_.get(), out_.get(), out_.get() + produced);
        return traits_type::to_int_type(*gptr());
    }

    // A read of a whole buffer or more is decoded straight into the caller's
    // memory.
    std::streamsize xsgetn(char* s, std::streamsize n) override {
        std::streamsize done = 0;
        while (done < n) {
            if (gptr() != egptr()) {
                std::streamsize const take = std::min<std::streamsize>(egptr() - gptr(), n - done);
                traits_type::copy(s + done, gptr(), static_cast<std::size_t>(take));
                gbump(static_cast<int>(take));
                done += take;
            } else if (n - done >= static_cast<std::streamsize>(default_filter_buffer_size)) {
                std::size_t const produced = decode_into(s + done, static_cast<std::size_t>(n - done));
                if (produced == 0) break;
                done += static_cast<std::streamsize>(produced);
            } else if (traits_type::eq_int_type(underflow(), traits_type::eof())) {
                break;
            }
        }
        return done;
    }

private:
    // Decodes into [dest, dest + room) until something comes out or the data
    // ends; returns how much came out (0 at the end).
    std::size_t decode_into(char* const dest_begin, std::size_t room) {
        while (!done_) {
            if (src_ == src_end_ && !input_ended_) {
                std::streamsize const got =
                    source_->sgetn(in_.get(), static_cast<std::streamsize>(default_filter_buffer_size));
                src_ = in_.get();
                src_end_ = in_.get() + (got > 0 ? got : 0);
                input_ended_ = got <= 0;
            }
            char* dest = dest_begin;
            char const* const src_before = src_;
            done_ = decoder_.decode(src_, src_end_, dest, dest_begin + room, input_ended_);
            std::size_t const produced = static_cast<std::size_t>(dest - dest_begin);
            if (produced > limit_ - total_out_)
                throw_wrapped(std::ios_base::failure("decompressed data exceeds the limit",
                                                     detail::stream_error_code()));
            total_out_ += produced;
            if (produced > 0) return produced;
            // A decoder that neither moves nor ends with all input in would
            // spin; the codecs throw first, this is the backstop.
            if (!done_ && input_ended_ && src_ == src_before && src_ == src_end_)
                throw_wrapped(std::ios_base::failure("compressed data ends early",
                                                     detail::stream_error_code()));
        }
        return 0;
    }

    std::streambuf* source_;
    std::uint64_t limit_;
    Decoder decoder_;
    std::unique_ptr<char[]> in_;
    std::unique_ptr<char[]> out_;
    char const* src_ = nullptr;
    char const* src_end_ = nullptr;
    std::uint64_t total_out_ = 0;
    bool input_ended_ = false;
    bool done_ = false;
};

template <class Encoder>
class compressing_ostream : public std::ostream {
public:
    template <class... Args>
    explicit compressing_ostream(std::ostream& sink, Args&&... args)
        : std::ostream(nullptr), buffer_(sink.rdbuf(), std::forward<Args>(args)...) {
        rdbuf(&buffer_);
        exceptions(std::ios_base::badbit);
    }
    template <class... Args>
    explicit compressing_ostream(std::streambuf* sink, Args&&... args)
        : std::ostream(nullptr), buffer_(sink, std::forward<Args>(args)...) {
        rdbuf(&buffer_);
        exceptions(std::ios_base::badbit);
    }

    // Ends the compressed data (see compressing_streambuf::close).
    void close() { buffer_.close(); }
    compressing_streambuf<Encoder>& buffer() noexcept { return buffer_; }

private:
    compressing_streambuf<Encoder> buffer_;
};

template <class Decoder>
class decompressing_istream : public std::istream {
public:
    template <class... Args>
    explicit decompressing_istream(std::istream& source, Args&&... args)
        : decompressing_istream(source.rdbuf(), decompressing_streambuf<Decoder>::no_limit,
                                std::forward<Args>(args)...) {}
    template <class... Args>
    decompressing_istream(std::streambuf* source, std::uint64_t limit, Args&&... args)
        : std::istream(nullptr), buffer_(source, limit, std::forward<Args>(args)...) {
        rdbuf(&buffer_);
        exceptions(std::ios_base::badbit);
    }

    decompressing_streambuf<Decoder>& buffer() noexcept { return buffer_; }

private:
    decompressing_streambuf<Decoder> buffer_;
};

}  // namespace quelm::iostreams
