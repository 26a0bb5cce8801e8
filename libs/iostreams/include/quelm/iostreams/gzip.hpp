#pragma once

// The gzip member format (RFC 1952) on top of zlib_base: gzip_error, and the
// parsers of a member's header and trailer, fed one byte at a time.
//
// The parsers only collect fields. Checking a trailer against the CRC and the
// length of what was decompressed is the caller's (decompressing streams in
// filter_streams.hpp do it).

#include <cstdint>
#include <ios>
#include <string>

#include <quelm/iostreams/config.hpp>
#include <quelm/iostreams/zlib.hpp>
#include <quelm/system/config.hpp>

namespace quelm::iostreams {

namespace gzip {

// gzip error codes.
inline constexpr int zlib_error = 1;   // the deflate data inside the member is bad
inline constexpr int bad_crc = 2;      // the trailer's CRC-32 differs from the data's
inline constexpr int bad_length = 3;   // the trailer's ISIZE differs from the data's length
inline constexpr int bad_header = 4;   // a magic byte is wrong, a reserved flag is set, or a name or
                                       // comment is too long
inline constexpr int bad_footer = 5;   // the stream ends inside a header or trailer
inline constexpr int bad_method = 6;   // the compression method is not deflate

// Header flag bits.
inline constexpr int flag_text = 1;
inline constexpr int flag_header_crc = 2;
inline constexpr int flag_extra = 4;
inline constexpr int flag_name = 8;
inline constexpr int flag_comment = 16;
// Bits 5 to 7, reserved: a header that sets one is refused.
inline constexpr int flags_reserved = 0xE0;

}  // namespace gzip

// A gzip format failure: what() begins with "gzip error"; `error()` is one of
// the gzip:: codes, `zlib_error_code()` zlib's code when the failure came from
// zlib, else zlib::okay (0).
class QUELM_SYMBOL_VISIBLE gzip_error : public std::ios_base::failure {
public:
    QUELM_IOSTREAMS_DECL explicit gzip_error(int error);
    // A failure of the deflate data inside a member: code gzip::zlib_error,
    // with zlib's code kept.
    QUELM_IOSTREAMS_DECL explicit gzip_error(zlib_error const& error);
    QUELM_IOSTREAMS_DECL ~gzip_error() noexcept override;
    int error() const noexcept { return status; }
    int zlib_error_code() const noexcept { return zlib_status; }

private:
    int status;
    int zlib_status;
};

namespace detail {

// Reads one member header. After reset(), feed the member's bytes with
// process() until done(); bytes fed after that are ignored. A wrong magic
// byte or a reserved flag bit throws gzip_error(gzip::bad_header), a method
// other than deflate gzip_error(gzip::bad_method); the state stays at the failing field, so
// further bytes fail again until reset(). A file name or comment longer than
// max_text_length bytes throws gzip_error(gzip::bad_header): a stream of
// non-zero bytes cannot grow them without bound. The header CRC-16 is skipped,
// not verified.
class gzip_header {
public:
    static constexpr std::size_t max_text_length = 65535;

    gzip_header() { reset(); }

    QUELM_IOSTREAMS_DECL void process(char c);
    QUELM_IOSTREAMS_DECL void reset();
    bool done() const noexcept { return state == s_done; }

    std::string const& file_name() const noexcept { return file_name_; }
    std::string const& comment() const noexcept { return comment_; }
    int os() const noexcept { return os_; }
    std::int64_t mtime() const noexcept { return mtime_; }
    int flags() const noexcept { return flags_; }

private:
    enum {
        s_id1 = 1, s_id2, s_cm, s_flg, s_mtime, s_xfl, s_os, s_xlen, s_extra, s_name,
        s_comment, s_hcrc, s_done
    };
    void choose_optional_field(int skip);

    std::string file_name_;
    std::string comment_;
    int os_;
    std::int64_t mtime_;
    int flags_;
    int state;
    int offset;
    int xlen;
};

// Reads one member trailer: CRC32 then ISIZE, little-endian.
class gzip_footer {
public:
    gzip_footer() { reset(); }

    QUELM_IOSTREAMS_DECL void process(char c);
    QUELM_IOSTREAMS_DECL void reset();
    bool done() const noexcept { return state == 3; }

    std::uint32_t crc() const noexcept { return crc_; }
    std::uint32_t uncompressed_size() const noexcept { return isize_; }

private:
    std::uint32_t crc_;
    std::uint32_t isize_;
    int state;
    int offset;
};

}  // namespace detail

}  // namespace quelm::iostreams
