/*
 * Checks the building blocks beneath the compression filters: the mapping of library codes to
 * exceptions, the gzip header and footer parsers, and the stream bases for zlib, bzip2, lzma and
 * zstd. The parsers take one byte at a time and keep their state between calls, so tests can stop
 * them anywhere. The bases follow a fixed cycle: do_init starts a direction, before hands over the
 * input and output windows, one coding step runs, after moves the caller's pointers, and reset or
 * end finishes or restarts the stream. Tests reduce results to strings or library codes for
 * comparison.
 */
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include <quelm/exception/exception.hpp>
#include <quelm/iostreams/bzip2.hpp>
#include <quelm/iostreams/gzip.hpp>
#include <quelm/iostreams/lzma.hpp>
#include <quelm/iostreams/zlib.hpp>
#include <quelm/iostreams/zstd.hpp>

namespace io = quelm::iostreams;
using io::detail::gzip_footer;
using io::detail::gzip_header;

namespace {

// What a check does with one code: "returns", "bad_alloc" or "error <code>".
template <class Error, class Code>
std::string outcome(void (*check)(Code), Code code) {
    // Names a wrong result instead of failing here, so the table's mismatch message shows what
    // went wrong.
    try {
        check(code);
        return "returns";
    } catch (std::bad_alloc const& e) {
        // The cast goes sideways from bad_alloc to quelm::exception and succeeds when the thrown
        // object has both as bases, which lets callers catch it either way.
        return dynamic_cast<quelm::exception const*>(&e) ? "bad_alloc" : "bad_alloc unwrapped";
    } catch (Error const& e) {
        std::string const what = e.what();
        if (!dynamic_cast<quelm::exception const*>(&e)) return "unwrapped";
        if (e.code() != std::make_error_code(std::io_errc::stream)) return "wrong error code";
        // The text is cut at its first colon to drop the suffix that ios_base::failure adds. Code
        // 2 from zlib thus gives "error 2 zlib error". Without a colon, find gives npos and the
        // whole text stays.
        return "error " + std::to_string(e.error()) + " " + what.substr(0, what.find(':'));
    }
}

TEST(FilterChecks, MapLibraryCodesToSuccessBadAllocOrTheLibraryError) {
    struct Case {
        char const* library;
        int code;
        std::string want;
    };
    // The sign does not tell success from failure: zlib's 2 is an error although positive, bzip2's
    // 4 is a success, and lzma's errors are mostly positive. Each library also has its own code
    // for lack of memory, -4, -3 and 5, and these become bad_alloc.
    const Case cases[] = {
        {"zlib", 0, "returns"},
        {"zlib", 1, "returns"},
        {"zlib", 2, "error 2 zlib error"},  // needs a dictionary
        {"zlib", -3, "error -3 zlib error"},
        {"zlib", -4, "bad_alloc"},
        {"zlib", -5, "error -5 zlib error"},
        {"bzip2", 0, "returns"},
        {"bzip2", 4, "returns"},
        {"bzip2", 5, "error 5 bzip2 error"},
        {"bzip2", -3, "bad_alloc"},
        {"bzip2", -7, "error -7 bzip2 error"},
        {"lzma", 0, "returns"},
        {"lzma", 1, "returns"},
        {"lzma", 2, "error 2 lzma error"},
        {"lzma", 4, "error 4 lzma error"},
        {"lzma", 5, "bad_alloc"},
        {"lzma", 6, "error 6 lzma error"},  // memory limit reached
        {"lzma", -1, "error -1 lzma error"},
    };
    for (auto const& c : cases) {
        // Stays empty if the library name matches none of the three, so a misspelt table entry
        // fails instead of passing.
        std::string got;
        // The error type is given explicitly because it appears in no argument. The code type is
        // deduced from the check function.
        if (std::strcmp(c.library, "zlib") == 0) got = outcome<io::zlib_error>(&io::zlib_error::check, c.code);
        if (std::strcmp(c.library, "bzip2") == 0)
            got = outcome<io::bzip2_error>(&io::bzip2_error::check, c.code);
        if (std::strcmp(c.library, "lzma") == 0) got = outcome<io::lzma_error>(&io::lzma_error::check, c.code);
        EXPECT_EQ(got, c.want) << c.library << " code " << c.code;
    }
}

TEST(FilterChecks, ZstdErrorCarriesLibzstdNameForTheCode) {
    EXPECT_EQ(outcome<io::zstd_error>(&io::zstd_error::check, std::size_t{0}), "returns");
    // libzstd returns its errors as negative numbers cast to size_t, so they show up as values
    // close to the top of the range.
    std::size_t const corrupt = static_cast<std::size_t>(-20);  // libzstd: corruption detected
    try {
        io::zstd_error::check(corrupt);
        FAIL() << "no throw";
    } catch (io::zstd_error const& e) {
        EXPECT_EQ(e.error(), corrupt);
        // Searching backwards from position 0 can match there alone, which makes this a test for a
        // prefix.
        EXPECT_EQ(std::string(e.what()).rfind("Data corruption detected", 0), 0u) << e.what();
    }
}

TEST(FilterConstants, HaveTheLibrariesValues) {
    // The zlib values are compared with the macros of its header, included above. The other
    // libraries' values are written out as numbers.
    EXPECT_EQ(io::zlib::default_compression, Z_DEFAULT_COMPRESSION);
    EXPECT_EQ(io::zlib::finish, Z_FINISH);
    EXPECT_EQ(io::zlib::sync_flush, Z_SYNC_FLUSH);
    EXPECT_EQ(io::zlib::version_error, Z_VERSION_ERROR);
    EXPECT_EQ(io::bzip2::config_error, -9);
    EXPECT_EQ(io::bzip2::finish, 2);
    EXPECT_EQ(io::lzma::prog_error, 11);
    EXPECT_EQ(io::lzma::finish, 3);
    EXPECT_EQ(io::zstd::run, 2);
    EXPECT_EQ(io::zstd::best_compression, 19);
}

// ---- gzip header and trailer ----

std::string render(gzip_header const& h) {
    // The last word tells whether the parser has seen a whole header, which separates a finished
    // header from one that merely has the right fields so far.
    return "name=" + h.file_name() + " comment=" + h.comment() + " os=" + std::to_string(h.os()) +
           " mtime=" + std::to_string(h.mtime()) + " flags=" + std::to_string(h.flags()) +
           (h.done() ? " done" : " open");
}

std::string feed(gzip_header& h, std::vector<unsigned char> const& bytes) {
    try {
        // Feeding stops at the first byte that throws. The header keeps its state after that, so
        // another call goes on with the same header.
        for (unsigned char b : bytes) h.process(static_cast<char>(b));
        return render(h);
    } catch (io::gzip_error const& e) {
        // A header fault comes from the parser and not from zlib, which is why the expected texts
        // carry zlib code 0.
        return "gzip_error " + std::to_string(e.error()) + " zlib " + std::to_string(e.zlib_error_code());
    }
}

TEST(GzipHeader, ReadsEachFieldOfTheFormat) {
    using bytes = std::vector<unsigned char>;
    struct Case {
        char const* what;
        bytes input;
        std::string want;
    };
    // The fixed part is ten bytes: two magic bytes, method 8, the flags, four bytes of time with
    // the lowest first, one byte not shown by render, and the system. Times 1, 2, 3, 4 give
    // 0x04030201, which is 67305985. The flags then announce optional parts in a fixed order: 4 an
    // extra field with a two-byte length, 8 a name, 16 a comment, 2 a two-byte checksum. An extra
    // length of 0 must lead straight on to the name. The failing inputs end at the offending byte,
    // so the refusal has to come there.
    const Case cases[] = {
        {"plain", {0x1F, 0x8B, 8, 0, 1, 2, 3, 4, 0, 3},
         "name= comment= os=3 mtime=67305985 flags=0 done"},
        {"mtime top bit", {0x1F, 0x8B, 8, 0, 0, 0, 0, 0x80, 0, 255},
         "name= comment= os=255 mtime=2147483648 flags=0 done"},
        {"mtime all ones", {0x1F, 0x8B, 8, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0},
         "name= comment= os=0 mtime=4294967295 flags=0 done"},
        {"extra of length 0 then name", {0x1F, 0x8B, 8, 4 | 8, 0, 0, 0, 0, 0, 3, 0, 0, 'a', 0},
         "name=a comment= os=3 mtime=0 flags=12 done"},
        {"extra skipped", {0x1F, 0x8B, 8, 4, 0, 0, 0, 0, 0, 3, 3, 0, 'x', 'y', 'z'},
         "name= comment= os=3 mtime=0 flags=4 done"},
        {"empty name", {0x1F, 0x8B, 8, 8 | 16, 0, 0, 0, 0, 0, 3, 0, 'c', 0},
         "name= comment=c os=3 mtime=0 flags=24 done"},
        {"header crc: two bytes, unchecked", {0x1F, 0x8B, 8, 2 | 8, 0, 0, 0, 0, 0, 3, 'n', 0, 0xAB, 0xCD},
         "name=n comment= os=3 mtime=0 flags=10 done"},
        {"header crc pending", {0x1F, 0x8B, 8, 2, 0, 0, 0, 0, 0, 3, 0xAB},
         "name= comment= os=3 mtime=0 flags=2 open"},
        {"text bit stored only", {0x1F, 0x8B, 8, 1, 0, 0, 0, 0, 0, 3},
         "name= comment= os=3 mtime=0 flags=1 done"},
        {"reserved bit 5", {0x1F, 0x8B, 8, 0x20}, "gzip_error 4 zlib 0"},
        {"reserved bit 6", {0x1F, 0x8B, 8, 0x41}, "gzip_error 4 zlib 0"},
        {"reserved bit 7", {0x1F, 0x8B, 8, 0x88}, "gzip_error 4 zlib 0"},
        {"bytes after the end ignored", {0x1F, 0x8B, 8, 0, 0, 0, 0, 0, 0, 3, 'q', 0x1F, 8},
         "name= comment= os=3 mtime=0 flags=0 done"},
        {"second magic byte", {0x1F, 0x8C}, "gzip_error 4 zlib 0"},
        {"first magic byte", {0x1E}, "gzip_error 4 zlib 0"},
        {"method", {0x1F, 0x8B, 7}, "gzip_error 6 zlib 0"},
    };
    for (auto const& c : cases) {
        // A new header for each case, because a finished or failed one would carry its state over.
        gzip_header h;
        EXPECT_EQ(feed(h, c.input), c.want) << c.what;
    }
}

TEST(GzipHeader, FailureRepeatsUntilReset) {
    gzip_header h;
    EXPECT_EQ(feed(h, {0x1F, 0x8B, 9}), "gzip_error 6 zlib 0");
    EXPECT_EQ(feed(h, {7}), "gzip_error 6 zlib 0") << "the state stays at the method byte";
    // Eight bytes complete the fixed part: the method, the flags, four of time, one more and the
    // system. The two magic bytes were accepted before the failure and are not repeated.
    EXPECT_EQ(feed(h, {8, 0, 0, 0, 0, 0, 0, 3}), "name= comment= os=3 mtime=0 flags=0 done")
        << "a method byte of 8 then continues the same header";
    // A finished header ignores further bytes, so the next member could not be read without this.
    h.reset();
    EXPECT_EQ(feed(h, {0x1F, 0x8B, 8, 8, 0, 0, 0, 0, 0, 3, 'a', 0}),
              "name=a comment= os=3 mtime=0 flags=8 done");
}

TEST(GzipHeader, BoundsNameAndComment) {
    // Flag 8 announces a name and 16 a comment, and the same bound applies to both.
    for (int flag : {8, 16}) {
        gzip_header h;
        std::vector<unsigned char> head = {0x1F, 0x8B, 8, static_cast<unsigned char>(flag), 0, 0, 0, 0, 0, 3};
        feed(h, head);
        std::string const at_cap(gzip_header::max_text_length, 'n');
        // Bytes go in directly here and not through feed, so a refusal before the cap would end
        // the test with an exception instead of being swallowed.
        for (char c : at_cap) h.process(c);
        // The first byte past the cap is refused, which keeps endless text without a terminator
        // from growing the string without bound.
        EXPECT_EQ(feed(h, {'n'}), "gzip_error 4 zlib 0") << "flag " << flag;
        // Exactly at the cap is accepted.
        gzip_header ok;
        feed(ok, head);
        for (char c : at_cap) ok.process(c);
        // The terminating zero does not count towards the length.
        ok.process('\0');
        EXPECT_TRUE(ok.done());
        EXPECT_EQ((flag == 8 ? ok.file_name() : ok.comment()).size(), gzip_header::max_text_length);
    }
}

TEST(GzipFooter, ReadsCrcThenLengthLittleEndian) {
    gzip_footer f;
    // Lowest byte first, 78 56 34 12 reads as 0x12345678. The length of all ones would come out
    // wrong if bytes above 0x7F were sign-extended. The ninth byte lies beyond the footer.
    unsigned char const bytes[] = {0x78, 0x56, 0x34, 0x12, 0xFF, 0xFF, 0xFF, 0xFF, 0x55};
    // Seven of the eight bytes leave the footer open, and the next one completes it.
    for (int i = 0; i < 7; ++i) f.process(static_cast<char>(bytes[i]));
    EXPECT_FALSE(f.done());
    f.process(static_cast<char>(bytes[7]));
    f.process(static_cast<char>(bytes[8]));  // ignored
    EXPECT_TRUE(f.done());
    EXPECT_EQ(f.crc(), 0x12345678u);
    EXPECT_EQ(f.uncompressed_size(), 0xFFFFFFFFu);
    f.reset();
    EXPECT_FALSE(f.done());
    EXPECT_EQ(f.crc(), 0u);
}

// ---- zlib_base ----

// Runs one whole stream through a base with ample room; returns the output.
std::string run_zlib(io::detail::zlib_base& base, std::string const& input, bool compress) {
    // One call has to finish the stream, so the output needs room for all of it: for small inputs
    // the fixed 1024 bytes cover the wrapper when compressing and the growth when decompressing.
    std::string out(input.size() * 2 + 1024, '\0');
    char const* src = input.data();
    char* dest = out.data();
    base.before(src, input.data() + input.size(), dest, out.data() + out.size());
    int const r = compress ? base.xdeflate(io::zlib::finish) : base.xinflate(io::zlib::finish);
    char const* src_start = input.data();
    // Moves dest to the end of what was written, which the resize below relies on. The direction
    // flag tells the base which side is the uncompressed one for the CRC.
    base.after(src_start, dest, compress);
    EXPECT_EQ(r, io::zlib::stream_end);
    out.resize(static_cast<std::size_t>(dest - out.data()));
    return out;
}

TEST(ZlibBase, CrcCoversTheUncompressedSideAndRestartsAfterReset) {
    std::string const text = "The quick brown fox jumps over the lazy dog, again and again.";
    // The expected value comes from zlib's own crc32 over the text, independent of the class under
    // test.
    std::uint32_t const want = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<Bytef const*>(text.data()), static_cast<uInt>(text.size())));
    io::zlib_params p;
    p.compute_crc = true;
    io::detail::zlib_base enc;
    enc.do_init(p, true, nullptr, nullptr, nullptr);
    std::string const packed = run_zlib(enc, text, true);
    EXPECT_EQ(enc.crc(), want);
    EXPECT_EQ(enc.total_in(), text.size());
    EXPECT_EQ(enc.total_out(), packed.size());
    // With true as its second argument, reset makes the base ready for another stream. With false,
    // as in the last call on each base in this test, it is not used again.
    enc.reset(true, true);
    EXPECT_EQ(enc.crc(), want) << "the last member's CRC stays visible after reset";
    std::string const other = "x";
    run_zlib(enc, other, true);
    // The next stream's CRC starts anew: it equals that of "x" alone, not that of the first text
    // followed by "x".
    EXPECT_EQ(enc.crc(), crc32(0, reinterpret_cast<Bytef const*>("x"), 1)) << "continued past reset";
    enc.reset(true, false);

    io::detail::zlib_base dec;
    dec.do_init(p, false, nullptr, nullptr, nullptr);
    EXPECT_EQ(run_zlib(dec, packed, false), text);
    // When decompressing, the CRC runs over the output, so both directions agree on the same
    // value.
    EXPECT_EQ(dec.crc(), want);
    dec.reset(false, false);

    p.compute_crc = false;
    io::detail::zlib_base plain;
    plain.do_init(p, true, nullptr, nullptr, nullptr);
    run_zlib(plain, text, true);
    EXPECT_EQ(plain.crc(), 0u) << "without compute_crc the CRC never changes";
    plain.reset(true, false);
}

TEST(ZlibBase, RawDeflateHasNoWrapper) {
    std::string const text(1000, 'a');
    io::zlib_params p;
    p.raw_deflate = true;
    io::detail::zlib_base enc;
    enc.do_init(p, true, nullptr, nullptr, nullptr);
    std::string const packed = run_zlib(enc, text, true);
    enc.reset(true, false);
    // An outside raw inflater reads it; a zlib-wrapped one refuses it.
    z_stream s{};
    // Negative window bits tell zlib to expect raw deflate data without header or checksum.
    ASSERT_EQ(inflateInit2(&s, -15), Z_OK);
    std::string out(2000, '\0');
    // zlib's input pointer is not const in its interface, but inflate does not write through it.
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
    s.avail_in = static_cast<uInt>(packed.size());
    s.next_out = reinterpret_cast<Bytef*>(out.data());
    s.avail_out = static_cast<uInt>(out.size());
    // With 2000 bytes of room for 1000 bytes of text, one finishing call reaches the end.
    EXPECT_EQ(inflate(&s, Z_FINISH), Z_STREAM_END);
    EXPECT_EQ(s.total_out, text.size());
    inflateEnd(&s);
    // The first byte of a zlib wrapper holds the method, 8 for deflate, in its low four bits. Any
    // other value there rules the wrapper out.
    EXPECT_NE(static_cast<unsigned char>(packed[0]) & 0x0F, 8) << "no zlib header byte";
}

TEST(ZlibBase, BadParametersThrowZlibError) {
    io::zlib_params p;
    // zlib takes no window this small. The parameters can be built freely, and the fault appears
    // when do_init hands them over.
    p.window_bits = 3;
    io::detail::zlib_base base;
    EXPECT_THROW(base.do_init(p, true, nullptr, nullptr, nullptr), io::zlib_error);
}

// ---- bzip2_base ----

TEST(Bzip2Base, CheckEndSeesOnlyAStepWithoutProgress) {
    io::detail::bzip2_base dec(io::bzip2_params::decompression(false));
    dec.do_init(false, nullptr, nullptr, nullptr);
    char out[64];
    char const* src = "";
    char* dest = out;
    // The starting points of input and output are kept so that check_end can compare them with
    // where the step left off.
    char const* src_start = src;
    dec.before(src, src, dest, out + sizeof out);
    dec.decompress();
    dec.after(src, dest);
    // Nothing was taken and nothing written, so the data ended before the stream did.
    EXPECT_EQ(dec.check_end(src_start, out), io::bzip2::unexpected_eof);
    // A step that takes input is progress.
    std::string const magic = "BZh9";
    src = magic.data();
    src_start = src;
    dest = out;
    dec.before(src, magic.data() + magic.size(), dest, out + sizeof out);
    // These four bytes are just the start of a bzip2 header. They produce no output, but consuming
    // them is enough to count as progress.
    EXPECT_EQ(dec.decompress(), io::bzip2::ok);
    dec.after(src, dest);
    EXPECT_EQ(dec.check_end(src_start, out), io::bzip2::ok);
    // The nothrow form returns the library's code, whereas end(false) below throws on failure.
    // Ending twice is allowed in both forms.
    EXPECT_EQ(dec.end(false, std::nothrow), io::bzip2::ok);
    EXPECT_FALSE(dec.ready());
    EXPECT_EQ(dec.end(false, std::nothrow), 0) << "a second end does nothing";
    EXPECT_NO_THROW(dec.end(false));
}

TEST(Bzip2Base, LowMemoryFlagIsTheFirstByteOfTheBlockSize) {
    // Block size 9 read as the flag is "small": libbz2 takes it as 1, not 9.
    io::detail::bzip2_base dec(io::bzip2_params(9, 0));
    // The parameters were built for compression but start a decompressor here. libbz2 refuses a
    // flag other than 0 or 1, so passing 9 through unchanged would throw.
    EXPECT_NO_THROW(dec.do_init(false, nullptr, nullptr, nullptr));
    dec.end(false);
    // Block sizes run from 1 to 9, and when compressing the number is used as such.
    io::detail::bzip2_base bad(io::bzip2_params(10, 0));
    EXPECT_THROW(bad.do_init(true, nullptr, nullptr, nullptr), io::bzip2_error) << "block size 10";
}

// ---- lzma_base ----

TEST(LzmaBase, ZeroThreadsMeansOnePerProcessorAndSettingsSurviveReset) {
    io::detail::lzma_base base;
    // Level 2 and one thread are what a base reports before do_init gives it settings.
    EXPECT_EQ(base.level(), 2u);
    EXPECT_EQ(base.threads(), 1u);
    base.do_init(io::lzma_params(6, 0), true, nullptr, nullptr, nullptr);
    std::uint32_t const processors = std::thread::hardware_concurrency();
    // The 0 is replaced by the real count when the base starts, so threads() does not report 0
    // back.
    EXPECT_EQ(base.threads(), processors);
    base.reset(true, true);
    EXPECT_EQ(base.level(), 6u);
    EXPECT_EQ(base.threads(), processors);
    base.reset(true, false);
}

// init_stream on its own restarts a running stream, in either direction,
// with the kept settings (the running one is ended, not leaked).
TEST(LzmaBase, InitStreamStartsEitherDirection) {
    io::detail::lzma_base base;
    base.do_init(io::lzma_params(1, 1), true, nullptr, nullptr, nullptr);
    std::string const text = "init_stream on its own, twice";
    // Codes one whole input through the shared base in a single call. The direction must match the
    // one that init_stream last started.
    auto code = [&](std::string const& input, bool compress) {
        std::string out(4096, '\0');
        char const* src = input.data();
        char* dest = out.data();
        base.before(src, input.data() + input.size(), dest, out.data() + out.size());
        int const r = compress ? base.deflate(io::lzma::finish) : base.inflate(io::lzma::finish);
        base.after(src, dest, compress);
        EXPECT_EQ(r, io::lzma::stream_end);
        out.resize(static_cast<std::size_t>(dest - out.data()));
        return out;
    };
    // do_init has already started a compressor, so this call replaces a running stream.
    base.init_stream(true);
    std::string const packed = code(text, true);
    EXPECT_EQ(base.level(), 1u);
    // The first call turns the base from compressing to decompressing, and the second restarts a
    // decompressor that has read nothing yet. Decoding afterwards shows that the last start is the
    // one in force.
    base.init_stream(false);
    base.init_stream(false);
    EXPECT_EQ(code(packed, false), text);
    base.reset(false, false);
}

// ---- zstd_base ----

struct zstd_step {
    // Held by reference, so the base has to outlive the step.
    io::detail::zstd_base& base;
    // Runs one compression step and appends its output. The string first grows by the given room
    // and is then cut back to what was written, so it ends up holding produced bytes alone, and a
    // step that writes nothing leaves it as it was.
    int deflate(std::string const& input, std::string& out, std::size_t room, int action) {
        char const* src = input.data();
        std::size_t const at = out.size();
        out.resize(at + room);
        // Taken after the resize, which may have moved the string's memory.
        char* dest = out.data() + at;
        base.before(src, input.data() + input.size(), dest, out.data() + out.size());
        int const r = base.deflate(action);
        base.after(src, dest, true);
        out.resize(static_cast<std::size_t>(dest - out.data()));
        return r;
    }
};

TEST(ZstdBase, FinishReturnsStreamEndOnlyOnceEverythingIsOut) {
    io::detail::zstd_base base;
    base.do_init(io::zstd_params(3), true, nullptr, nullptr, nullptr);
    std::string input;
    // Multiples of 7919 written as digits give an input whose compressed form is far larger than
    // the 16-byte window used below.
    for (int i = 0; i < 20000; ++i) input += std::to_string(i * 7919);
    std::string out;
    zstd_step step{base};
    // With a megabyte of room the step takes the whole input, but libzstd may keep compressed data
    // back until it is told to finish.
    EXPECT_EQ(step.deflate(input, out, 1 << 20, io::zstd::run), io::zstd::okay);
    // Finishing through a tiny window takes several calls.
    int calls = 0, r = 0;
    while ((r = step.deflate("", out, 16, io::zstd::finish)) == io::zstd::okay) ++calls;
    EXPECT_EQ(r, io::zstd::stream_end);
    // Counts the finishing calls that returned okay, meaning that output was still waiting. At
    // least one is needed for the test to mean anything.
    EXPECT_GT(calls, 0) << "libzstd still held data after the first finish";
    EXPECT_NE(base.eof(), 0);
    std::size_t const size = out.size();
    // Finishing again after the end reports the end once more and must not start a new, empty
    // frame behind the first.
    EXPECT_EQ(step.deflate("", out, 16, io::zstd::finish), io::zstd::stream_end);
    EXPECT_EQ(out.size(), size) << "after the end, nothing more is written";

    // Here the second argument is false, and the end mark stays. The call after it passes true and
    // clears the mark for the next stream.
    base.reset(true, false);
    EXPECT_NE(base.eof(), 0) << "reset without realloc changes nothing";
    base.reset(true, true);
    EXPECT_EQ(base.eof(), 0);

    // The output decompresses to the input.
    io::detail::zstd_base dec;
    dec.do_init(io::zstd_params(), false, nullptr, nullptr, nullptr);
    std::string back(input.size() + 10, '\0');
    char const* src = out.data();
    char* dest = back.data();
    dec.before(src, out.data() + out.size(), dest, back.data() + back.size());
    // Although this call decodes the entire frame, it returns okay and not stream_end, because
    // input was given. Whether the frame is complete is asked separately below.
    EXPECT_EQ(dec.inflate(io::zstd::run), io::zstd::okay);
    dec.after(src, dest, false);
    back.resize(static_cast<std::size_t>(dest - back.data()));
    EXPECT_EQ(back, input);
    EXPECT_TRUE(dec.frame_complete());
}

TEST(ZstdBase, InflateEndsOnlyWithEmptyInputAndNoOutput) {
    io::detail::zstd_base dec;
    dec.do_init(io::zstd_params(), false, nullptr, nullptr, nullptr);
    char out[16];
    struct Case {
        std::string input;
        int action;
        int want;
    };
    // A complete empty frame made by libzstd's streaming encoder.
    std::string frame;
    {
        io::detail::zstd_base enc;
        enc.do_init(io::zstd_params(), true, nullptr, nullptr, nullptr);
        // An empty input still yields a frame, and 64 bytes are enough to finish it in one call.
        zstd_step{enc}.deflate("", frame, 64, io::zstd::finish);
    }
    // The cases share one decoder and their order matters: the two without input come first, while
    // no frame has begun. Finishing with a whole frame as input still gives okay, so a caller
    // learns of the end by calling again with nothing.
    const Case cases[] = {
        {"", io::zstd::finish, io::zstd::stream_end},
        {"", io::zstd::run, io::zstd::okay},
        {frame, io::zstd::finish, io::zstd::okay},  // input given
    };
    for (auto const& c : cases) {
        char const* src = c.input.data();
        char* dest = out;
        dec.before(src, c.input.data() + c.input.size(), dest, out + sizeof out);
        EXPECT_EQ(dec.inflate(c.action), c.want) << "input of " << c.input.size() << " action " << c.action;
        dec.after(src, dest, false);
    }
    // The decoder has just completed a frame, so these bytes are taken as the start of another one
    // and fail its magic number.
    EXPECT_THROW(
        {
            std::string const junk = "not a zstd frame";
            char const* src = junk.data();
            char* dest = out;
            dec.before(src, junk.data() + junk.size(), dest, out + sizeof out);
            dec.inflate(io::zstd::run);
        },
        io::zstd_error);
}

}  // namespace
