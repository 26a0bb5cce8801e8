/*
 * Parses the gzip header and trailer one byte at a time, so a caller can feed them from buffers
 * split at arbitrary points. Both parsers are state machines: process() takes a byte, stores or
 * checks it, and moves state on, while offset counts bytes inside a multi-byte field. Header
 * fields follow a fixed order, and the flags byte decides which optional ones are expected. Bad
 * input is reported by throwing gzip_error. Both accumulate numbers by adding, so reset() must
 * come before each reuse.
 */
#include <quelm/iostreams/gzip.hpp>

#include <quelm/exception/wrapexcept.hpp>
#include <quelm/iostreams/detail/stream_failure.hpp>

namespace quelm::iostreams {

gzip_error::gzip_error(int error)
    : std::ios_base::failure("gzip error", detail::stream_error_code()), status(error),
      zlib_status(0) {}

// Keeps both levels of the failure: status says that zlib failed, zlib_status holds zlib's own
// code.
gzip_error::gzip_error(zlib_error const& error)
    : std::ios_base::failure("gzip error", detail::stream_error_code()), status(gzip::zlib_error),
      zlib_status(error.error()) {}

gzip_error::~gzip_error() noexcept = default;

namespace detail {

void gzip_header::reset() {
    file_name_.clear();
    comment_.clear();
    os_ = 0;
    mtime_ = 0;
    flags_ = 0;
    state = s_id1;
    offset = 0;
    // The length must start at zero because its two bytes are added in, not assigned.
    xlen = 0;
}

// The next optional field after those in `skip`, in the order of the format:
// name, comment, header CRC; the header is done when none is left.
void gzip_header::choose_optional_field(int skip) {
    int const pending = flags_ & ~skip;
    if (pending & gzip::flag_name)
        state = s_name;
    else if (pending & gzip::flag_comment)
        state = s_comment;
    else if (pending & gzip::flag_header_crc)
        state = s_hcrc;
    else
        state = s_done;
}

void gzip_header::process(char c) {
    // Plain char may be signed; without this step 0x8B would arrive as a negative number and fail
    // the magic test.
    unsigned const value = static_cast<unsigned char>(c);
    switch (state) {
    case s_id1:
        if (value != 0x1F) throw_wrapped(gzip_error(gzip::bad_header));
        state = s_id2;
        break;
    case s_id2:
        if (value != 0x8B) throw_wrapped(gzip_error(gzip::bad_header));
        state = s_cm;
        break;
    case s_cm:
        if (value != 8) throw_wrapped(gzip_error(gzip::bad_method));
        state = s_flg;
        break;
    case s_flg:
        // Reserved bits announce fields this reader cannot know the length of.
        if (value & gzip::flags_reserved) throw_wrapped(gzip_error(gzip::bad_header));
        flags_ = static_cast<int>(value);
        state = s_mtime;
        break;
    case s_mtime:
        // Least significant byte first: 10 00 01 00 in hex gives 0x10 + 0x10000 = 65552.
        mtime_ += static_cast<std::int64_t>(value) << (offset * 8);
        if (++offset == 4) {
            offset = 0;
            state = s_xfl;
        }
        break;
    case s_xfl:
        state = s_os;
        break;
    case s_os:
        os_ = static_cast<int>(value);
        if (flags_ & gzip::flag_extra)
            state = s_xlen;
        else
            choose_optional_field(0);
        break;
    case s_xlen:
        xlen += static_cast<int>(value) << (offset * 8);
        if (++offset == 2) {
            offset = 0;
            // An empty extra field must skip s_extra, which decrements before it tests and would
            // take xlen from 0 to -1.
            if (xlen != 0)
                state = s_extra;
            else
                choose_optional_field(gzip::flag_extra);
        }
        break;
    case s_extra:
        if (--xlen == 0) choose_optional_field(gzip::flag_extra);
        break;
    case s_name:
        if (value != 0) {
            // Bounds the memory that a name with no terminating zero can take up.
            if (file_name_.size() >= max_text_length) throw_wrapped(gzip_error(gzip::bad_header));
            file_name_ += c;
        } else {
            choose_optional_field(gzip::flag_extra | gzip::flag_name);
        }
        break;
    case s_comment:
        if (value != 0) {
            if (comment_.size() >= max_text_length) throw_wrapped(gzip_error(gzip::bad_header));
            comment_ += c;
        } else {
            state = (flags_ & gzip::flag_header_crc) ? s_hcrc : s_done;
        }
        break;
    case s_hcrc:
        // The two CRC bytes are stepped over and their values are not kept.
        if (++offset == 2) {
            offset = 0;
            state = s_done;
        }
        break;
    default:
        break;
    }
}

void gzip_footer::reset() {
    crc_ = 0;
    isize_ = 0;
    state = 1;
    offset = 0;
}

// Collects two 32-bit little-endian numbers: state 1 fills the CRC, state 2 the length, and state
// 3 ignores further bytes. The bytes 78 56 34 12 in hex give 0x12345678.
void gzip_footer::process(char c) {
    std::uint32_t const value = static_cast<unsigned char>(c);
    if (state == 1) {
        crc_ += value << (offset * 8);
        if (++offset == 4) {
            offset = 0;
            state = 2;
        }
    } else if (state == 2) {
        isize_ += value << (offset * 8);
        if (++offset == 4) {
            offset = 0;
            state = 3;
        }
    }
}

}  // namespace detail

}  // namespace quelm::iostreams
