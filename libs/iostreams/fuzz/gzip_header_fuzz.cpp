// Differential: our gzip member header parser against zlib's own gzip header
// reading (inflate with a gzip wrapper and inflateGetHeader). Both must agree
// on whether the bytes form a header and on every field they read.

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <quelm/iostreams/gzip.hpp>

namespace io = quelm::iostreams;

namespace {

struct zlib_view {
    bool done = false;  // zlib read a whole header
    bool refused = false;
    std::string name, comment;
    int os = 0, text = 0;
    std::uint64_t time = 0;
};

zlib_view zlib_reading(std::uint8_t const* data, std::size_t size) {
    zlib_view v;
    std::vector<Bytef> name(io::detail::gzip_header::max_text_length + 2);
    std::vector<Bytef> comment(io::detail::gzip_header::max_text_length + 2);
    gz_header head{};
    head.name = name.data();
    head.name_max = static_cast<uInt>(name.size());
    head.comment = comment.data();
    head.comm_max = static_cast<uInt>(comment.size());
    z_stream s{};
    if (inflateInit2(&s, 16 + 15) != Z_OK) std::abort();
    inflateGetHeader(&s, &head);
    std::vector<Bytef> out(4096);
    s.next_in = const_cast<Bytef*>(data);
    s.avail_in = static_cast<uInt>(size);
    for (;;) {
        s.next_out = out.data();
        s.avail_out = static_cast<uInt>(out.size());
        int const r = inflate(&s, Z_NO_FLUSH);
        if (head.done == 1) break;
        if (r != Z_OK) {
            v.refused = r == Z_DATA_ERROR;
            break;
        }
        if (s.avail_in == 0) break;
    }
    v.done = head.done == 1;
    if (v.done) {
        v.name = std::string(reinterpret_cast<char*>(name.data()), strnlen(reinterpret_cast<char*>(name.data()), name.size()));
        v.comment = std::string(reinterpret_cast<char*>(comment.data()),
                                strnlen(reinterpret_cast<char*>(comment.data()), comment.size()));
        if (!head.name) v.name.clear();
        v.os = head.os;
        v.text = head.text;
        v.time = head.time;
    }
    inflateEnd(&s);
    return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    io::detail::gzip_header h;
    bool failed = false;
    int error = 0;
    std::size_t used = 0;
    try {
        while (used < size && !h.done()) h.process(static_cast<char>(data[used++]));
    } catch (io::gzip_error const& e) {
        failed = true;
        error = e.error();
    }
    if (failed && error != io::gzip::bad_header && error != io::gzip::bad_method) std::abort();
    // Past the first three bytes, the fourth was read as the flags.
    int const flags = used >= 4 ? data[3] : 0;
    if (flags & io::gzip::flags_reserved) {
        // Both readers refuse reserved flag bits, at the flag byte.
        if (!failed || error != io::gzip::bad_header || used != 4) std::abort();
        zlib_view const z = zlib_reading(data, size);
        if (z.done || !z.refused) std::abort();
        return 0;
    }
    // Where the formats' readers differ on purpose, compare nothing: zlib
    // checks the header CRC, which we store and skip; we refuse names and
    // comments past our bound, which zlib cuts.
    if (flags & io::gzip::flag_header_crc) return 0;
    zlib_view const z = zlib_reading(data, size);
    if (failed) {
        // Names and comments follow the ten bytes of the fixed part.
        bool const too_long = error == io::gzip::bad_header && used > 10;
        if (!too_long && z.done) std::abort();  // zlib took a header we refused
        return 0;
    }
    if (h.done() != z.done) std::abort();
    if (!h.done()) return 0;
    if (h.file_name() != z.name || h.comment() != z.comment) std::abort();
    if (h.os() != z.os || static_cast<std::uint64_t>(h.mtime()) != z.time) std::abort();
    if ((h.flags() & io::gzip::flag_text) != z.text) std::abort();
    // The trailer after the header: CRC32 and ISIZE as the footer reads them.
    if (size - used >= 8) {
        io::detail::gzip_footer f;
        for (int i = 0; i < 8; ++i) f.process(static_cast<char>(data[size - 8 + i]));
        std::uint8_t const* t = data + size - 8;
        std::uint32_t const crc = t[0] | t[1] << 8 | t[2] << 16 | static_cast<std::uint32_t>(t[3]) << 24;
        std::uint32_t const isize = t[4] | t[5] << 8 | t[6] << 16 | static_cast<std::uint32_t>(t[7]) << 24;
        if (!f.done() || f.crc() != crc || f.uncompressed_size() != isize) std::abort();
    }
    return 0;
}
