/*
 * Tests the compressing and decompressing streams as a caller uses them: whole data goes through
 * pack and unpack, and failures become short strings through outcome. The table from formats()
 * hides the template types behind functions, so most tests can loop over all five formats. Further
 * tests build damaged, joined or oversized data from packed streams, look at the gzip decoder's
 * headers and member count, and exchange files with the command-line tools in a temporary
 * directory. Test data comes from generators with fixed seeds, so each run sees the same bytes.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <sstream>
#include <string>

#include <quelm/iostreams/filter_streams.hpp>

namespace io = quelm::iostreams;

namespace {

// Compresses through a stream into a string. The extra arguments go on to the stream's
// constructor, which is how the gzip tests pass parameters, a file name and a time.
template <class Encoder, class... Args>
std::string pack(std::string const& input, Args&&... args) {
    std::stringbuf sink;
    io::compressing_ostream<Encoder> out(&sink, std::forward<Args>(args)...);
    // Written in uneven pieces, so that buffer edges fall inside the data.
    for (std::size_t at = 0; at < input.size();) {
        // Pieces grow with the position: 1 byte at 0, 2 at 1, 4 at 3, 8 at 7, and so on until the
        // remainder wraps at 70001. The last piece is cut to what is left.
        std::size_t const n = std::min<std::size_t>(input.size() - at, 1 + at % 70001);
        out.write(input.data() + at, static_cast<std::streamsize>(n));
        at += n;
    }
    // Closing writes out what the encoder still holds and the end of the format, so the string is
    // taken only afterwards.
    out.close();
    return sink.str();
}

template <class Decoder>
std::string unpack(std::string const& packed, std::uint64_t limit = UINT64_MAX) {
    std::stringbuf source(packed);
    io::decompressing_istream<Decoder> in(&source, limit);
    // The iterators read the stream's buffer directly and bypass the istream functions, which
    // would catch a decoder's exception and just set a state bit. This way the exception reaches
    // the caller, and outcome depends on that.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The same through reads of `chunk` bytes: a chunk larger than the stream's
// buffer is decoded straight into the caller's memory.
template <class Decoder>
std::string unpack_in_reads(std::string const& packed, std::size_t chunk) {
    std::stringbuf source(packed);
    io::decompressing_istream<Decoder> in(&source, UINT64_MAX);
    std::string out, buffer(chunk, '\0');
    // The last read is usually short: it sets the fail state but still has bytes to its count, so
    // the second condition keeps them. The loop ends when a read brings nothing.
    while (in.read(buffer.data(), static_cast<std::streamsize>(chunk)) || in.gcount() > 0)
        out.append(buffer.data(), static_cast<std::size_t>(in.gcount()));
    return out;
}

// What decompressing gives: the text, or the name of the error thrown.
template <class Decoder>
std::string outcome(std::string const& packed) {
    // The general ios_base::failure is caught last, so that a format's own error reaches the
    // branch that names it. That last branch takes what remains, such as the failure for passing
    // the limit.
    try {
        return "ok " + unpack<Decoder>(packed);
    } catch (io::gzip_error const& e) {
        return "gzip_error " + std::to_string(e.error());
    } catch (io::zlib_error const& e) {
        return "zlib_error " + std::to_string(e.error());
    } catch (io::bzip2_error const& e) {
        return "bzip2_error " + std::to_string(e.error());
    } catch (io::lzma_error const& e) {
        return "lzma_error " + std::to_string(e.error());
    } catch (io::zstd_error const& e) {
        std::string const what = e.what();
        // A zstd code is an error number cast to size_t and unreadable as such, so the text up to
        // the first colon stands in for it.
        return "zstd_error " + what.substr(0, what.find(':'));
    } catch (std::ios_base::failure const& e) {
        return std::string("failure ") + e.what();
    }
}

std::string text_like(std::size_t n) {
    static char const* const words[] = {"stream ", "device ", "filter ", "buffer ", "mapped ",
                                        "gzip\n",  "the ",    "of ",     "and ",    "file "};
    std::string s;
    // The last word may run past n by up to 6 characters, which the spare room covers and the
    // resize below cuts off.
    s.reserve(n + 16);
    // The standard fixes this generator's output for a given seed, so calls with the same length
    // return the same text. Tests rely on that when they compare results.
    std::mt19937 rng(7);
    while (s.size() < n) s += words[rng() % 10];
    s.resize(n);
    return s;
}

std::size_t default_buffer_bytes() { return io::default_filter_buffer_size; }

std::string random_bytes(std::size_t n) {
    std::string s(n, '\0');
    std::mt19937_64 rng(11);
    // Keeps the low byte of each draw. The result hardly compresses, which exercises the encoders
    // where output is about as large as input.
    for (auto& c : s) c = static_cast<char>(rng());
    return s;
}

// One compression format, with its stream templates wrapped in functions of the same type so that
// different encoders and decoders fit into one table.
struct format {
    char const* name;
    std::function<std::string(std::string const&)> pack;
    std::function<std::string(std::string const&)> unpack;
    std::function<std::string(std::string const&)> outcome;
    std::function<std::string(std::string const&, std::size_t)> unpack_in_reads;
    // Null where no tool is used, and such formats are skipped in the tool tests. The text is
    // pasted in front of the arguments in a shell command, so it may hold options too, as "zstd
    // -q" does.
    char const* tool;  // decompresses stdin to stdout with -dc
};

std::vector<format> const& formats() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static std::vector<format> const all = {
        {"zlib", [](auto& s) { return pack<io::zlib_encoder>(s); },
         [](auto& s) { return unpack<io::zlib_decoder>(s); },
         [](auto& s) { return outcome<io::zlib_decoder>(s); },
         [](auto& s, std::size_t n) { return unpack_in_reads<io::zlib_decoder>(s, n); }, nullptr},
        {"gzip", [](auto& s) { return pack<io::gzip_encoder>(s); },
         [](auto& s) { return unpack<io::gzip_decoder>(s); },
         [](auto& s) { return outcome<io::gzip_decoder>(s); },
         [](auto& s, std::size_t n) { return unpack_in_reads<io::gzip_decoder>(s, n); }, "gzip"},
        {"bzip2", [](auto& s) { return pack<io::bzip2_encoder>(s); },
         [](auto& s) { return unpack<io::bzip2_decoder>(s); },
         [](auto& s) { return outcome<io::bzip2_decoder>(s); },
         [](auto& s, std::size_t n) { return unpack_in_reads<io::bzip2_decoder>(s, n); }, "bzip2"},
        {"xz", [](auto& s) { return pack<io::lzma_encoder>(s); },
         [](auto& s) { return unpack<io::lzma_decoder>(s); },
         [](auto& s) { return outcome<io::lzma_decoder>(s); },
         [](auto& s, std::size_t n) { return unpack_in_reads<io::lzma_decoder>(s, n); }, "xz"},
        {"zstd", [](auto& s) { return pack<io::zstd_encoder>(s); },
         [](auto& s) { return unpack<io::zstd_decoder>(s); },
         [](auto& s) { return outcome<io::zstd_decoder>(s); },
         [](auto& s, std::size_t n) { return unpack_in_reads<io::zstd_decoder>(s, n); }, "zstd -q"},
    };
    return all;
}

TEST(FilterStreams, RoundTripEmptyOneByteAndLargeInputs) {
    // Nothing, a single byte, 64 MiB that compress well and 3 MiB that do not.
    std::string const inputs[] = {"", "x", text_like(64 << 20), random_bytes(3 << 20)};
    for (auto const& f : formats()) {
        for (auto const& input : inputs) {
            std::string const packed = f.pack(input);
            // Even an empty input has to leave a header and an end behind, or the decoder could
            // not tell it from missing data.
            EXPECT_FALSE(packed.empty()) << f.name;
            // Compared inside EXPECT_TRUE, because EXPECT_EQ would print megabytes of data when it
            // fails.
            EXPECT_TRUE(f.unpack(packed) == input) << f.name << " input of " << input.size();
        }
        std::string const large = inputs[2].substr(0, 8 << 20);
        std::string const packed = f.pack(large);
        // Small reads, reads of exactly the default buffer size and reads of 3 MiB. Neither 1000
        // bytes nor 3 MiB divides the 8 MiB evenly, so these also end in a short read.
        for (std::size_t chunk : {std::size_t{1000}, io::default_filter_buffer_size, std::size_t{3} << 20})
            EXPECT_TRUE(f.unpack_in_reads(packed, chunk) == large) << f.name << " in reads of " << chunk;
    }
}

TEST(FilterStreams, TruncatedAndCorruptDataThrowTheFormatsError) {
    std::string const input = text_like(200000);
    struct Want {
        char const* format;
        std::string empty, truncated, corrupt;
    };
    // Empty and halved data give the same error per format, since both end too early. The corrupt
    // entry is compared as a prefix, so a bare "gzip_error" or "zstd_error" accepts any code or
    // text of that type.
    const Want wants[] = {
        {"zlib", "zlib_error -5", "zlib_error -5", "zlib_error -3"},
        {"gzip", "gzip_error 5", "gzip_error 5", "gzip_error"},  // bad data or a CRC that differs
        {"bzip2", "bzip2_error -7", "bzip2_error -7", "bzip2_error -4"},
        {"xz", "lzma_error 10", "lzma_error 10", "lzma_error 9"},
        {"zstd", "zstd_error Src size is incorrect", "zstd_error Src size is incorrect",
         "zstd_error"},
    };
    for (auto const& f : formats()) {
        Want const* want = nullptr;
        for (auto const& w : wants)
            if (std::string(w.format) == f.name) want = &w;
        // A format added to the table without an entry here stops the test instead of going
        // unchecked.
        ASSERT_TRUE(want);
        std::string const packed = f.pack(input);
        EXPECT_EQ(f.outcome(""), want->empty) << f.name << " empty input";
        EXPECT_EQ(f.outcome(packed.substr(0, packed.size() / 2)), want->truncated) << f.name;
        std::string corrupt = packed;
        // Changes 64 bytes from one third of the way in, which leaves the header intact and
        // damages the compressed data. The packed text must be at least 96 bytes long for this
        // range to fit, which 200000 characters ensure.
        for (std::size_t i = packed.size() / 3; i < packed.size() / 3 + 64; ++i) corrupt[i] ^= 0x5A;
        EXPECT_EQ(f.outcome(corrupt).substr(0, want->corrupt.size()), want->corrupt) << f.name << " corrupt";
    }
}

TEST(FilterStreams, GzipTrailerIsChecked) {
    std::string const packed = pack<io::gzip_encoder>(std::string("hello, trailer"));
    struct Case {
        std::size_t from_end;
        std::string want;
    };
    // The trailer is the last 8 bytes: four of CRC, then four of length, both lowest byte first.
    // Counted from the end, 8 is the first CRC byte, while 4 and 1 are the lowest and highest
    // bytes of the length.
    const Case cases[] = {{8, "gzip_error 2"}, {4, "gzip_error 3"}, {1, "gzip_error 3"}};
    for (auto const& c : cases) {
        std::string bad = packed;
        bad[bad.size() - c.from_end] ^= 1;
        EXPECT_EQ(outcome<io::gzip_decoder>(bad), c.want) << "byte " << c.from_end << " from the end";
    }
    // After a complete member, more bytes must begin another one. "junk" fails at the first magic
    // byte, while the two correct magic bytes below are accepted and then run out.
    EXPECT_EQ(outcome<io::gzip_decoder>(packed + "junk"), "gzip_error 4") << "trailing bytes";
    EXPECT_EQ(outcome<io::gzip_decoder>(packed + "\x1f\x8b"), "gzip_error 5") << "a member cut short";
}

TEST(FilterStreams, ConcatenatedMembersAndStreamsReadAsOne) {
    std::string const a = "first member\n", b = text_like(300000);
    for (auto const& f : formats()) {
        if (std::string(f.name) == "zlib") continue;  // a zlib stream is one stream
        // The empty member at the end adds no data, but it still has to be read and accepted.
        EXPECT_TRUE(f.unpack(f.pack(a) + f.pack(b) + f.pack("")) == a + b) << f.name;
    }
    std::stringbuf source(pack<io::gzip_encoder>(a) + pack<io::gzip_encoder>(b));
    io::decompressing_istream<io::gzip_decoder> in(&source, UINT64_MAX);
    std::string all(std::istreambuf_iterator<char>(in), {});
    // The count is asked for after reading to the end, since members are counted as they are
    // decoded.
    EXPECT_EQ(in.buffer().decoder().members(), 2);
}

// Flushing with nothing buffered (twice in a row, or after a write long
// enough to bypass the buffer) leaves the stream good and the data whole.
template <class Encoder, class Decoder>
void check_flushes_with_nothing_buffered(char const* name) {
    // The large piece is exactly as long as the default buffer, which is enough for a write to go
    // past it.
    std::string const small = "abc", large = text_like(default_buffer_bytes());
    std::stringbuf sink;
    io::compressing_ostream<Encoder> out(&sink);
    // The flushes fall before any write, twice in a row, and after the long write that left
    // nothing in the buffer.
    out.flush();
    out.write(small.data(), static_cast<std::streamsize>(small.size()));
    out.flush();
    out.flush();
    out.write(large.data(), static_cast<std::streamsize>(large.size()));
    out.flush();
    out.write(small.data(), static_cast<std::streamsize>(small.size()));
    out.flush();
    // Checked before the close, so that a flush that failed is not mistaken for a failing close.
    EXPECT_TRUE(out.good()) << name;
    out.close();
    EXPECT_TRUE(unpack<Decoder>(sink.str()) == small + large + small) << name;
}

TEST(FilterStreams, FlushWithNothingBufferedDoesNothing) {
    check_flushes_with_nothing_buffered<io::zlib_encoder, io::zlib_decoder>("zlib");
    check_flushes_with_nothing_buffered<io::gzip_encoder, io::gzip_decoder>("gzip");
    check_flushes_with_nothing_buffered<io::bzip2_encoder, io::bzip2_decoder>("bzip2");
    check_flushes_with_nothing_buffered<io::lzma_encoder, io::lzma_decoder>("xz");
    check_flushes_with_nothing_buffered<io::zstd_encoder, io::zstd_decoder>("zstd");
}

// The decoder shows the header of the member being read, and of the last one
// once the data has ended, also for members read in one go.
TEST(FilterStreams, GzipDecoderShowsTheHeaderOfTheLastMember) {
    std::string const first = pack<io::gzip_encoder>(std::string("one\n"), io::zlib_params(), "first.txt", 11u);
    std::string const second =
        pack<io::gzip_encoder>(text_like(300000), io::zlib_params(), "second.txt", 22u);
    {
        std::stringbuf source(first);
        io::decompressing_istream<io::gzip_decoder> in(&source, UINT64_MAX);
        std::string all(std::istreambuf_iterator<char>(in), {});
        EXPECT_EQ(in.buffer().decoder().header().file_name(), "first.txt");
        EXPECT_EQ(in.buffer().decoder().header().mtime(), 11);
    }
    {
        std::stringbuf source(first + second);
        io::decompressing_istream<io::gzip_decoder> in(&source, UINT64_MAX);
        std::string all(std::istreambuf_iterator<char>(in), {});
        EXPECT_EQ(in.buffer().decoder().header().file_name(), "second.txt");
        EXPECT_EQ(in.buffer().decoder().members(), 2);
    }
    // Fed by hand: after the first member, and while the second one's header
    // is still incomplete, the first member's header stays in view.
    io::gzip_decoder d;
    // The two members are joined so that one call can be cut inside the second header.
    std::string const both = first + second;
    char const* src = both.data();
    std::string out(1 << 20, '\0');
    char* dest = out.data();
    // The input stops three bytes into the second member, after its magic bytes and method. The
    // first member is complete by then and counted, but the data as a whole has not ended.
    EXPECT_FALSE(d.decode(src, both.data() + first.size() + 3, dest, out.data() + out.size(), false));
    EXPECT_EQ(d.members(), 1);
    EXPECT_EQ(d.header().file_name(), "first.txt");
    // Carries on with the same src and dest, now up to the end of the data, and the decoder
    // reports that it is finished.
    EXPECT_TRUE(d.decode(src, both.data() + both.size(), dest, out.data() + out.size(), true));
    EXPECT_EQ(d.header().file_name(), "second.txt");
    EXPECT_EQ(d.header().mtime(), 22);
}

// FLG bits 5 to 7 are reserved; a member that sets one is refused, as the gzip
// tool refuses it.
TEST(FilterStreams, GzipEncoderWritesNameAndTime) {
    std::string const packed = pack<io::gzip_encoder>(std::string("x"), io::zlib_params(), "a.txt", 1234567u);
    io::detail::gzip_header h;
    for (char c : packed) {
        // The packed bytes behind the header are compressed data, so parsing stops once the header
        // is complete.
        if (h.done()) break;
        h.process(c);
    }
    EXPECT_EQ(h.file_name(), "a.txt");
    EXPECT_EQ(h.mtime(), 1234567);
    EXPECT_EQ(h.os(), 3);
}

TEST(FilterStreams, DecompressionStopsAtTheCallersLimit) {
    std::string const bomb = pack<io::zstd_encoder>(std::string(50 << 20, '\0'));
    // A few thousand bytes stand for 50 MiB, so the size of the input says nothing about the
    // output. The limit therefore has to count decompressed bytes.
    ASSERT_LT(bomb.size(), 10000u);
    // The limit is inclusive: output of exactly that size is delivered in full.
    EXPECT_EQ(unpack<io::zstd_decoder>(bomb, 50 << 20).size(), std::size_t{50} << 20) << "at the limit";
    try {
        unpack<io::zstd_decoder>(bomb, 1 << 20);
        FAIL() << "no throw";
    } catch (std::ios_base::failure const& e) {
        EXPECT_EQ(std::string(e.what()).rfind("decompressed data exceeds the limit", 0), 0u) << e.what();
    }
    std::string const gz = pack<io::gzip_encoder>(std::string(5 << 20, 'a'));
    EXPECT_THROW(unpack<io::gzip_decoder>(gz, 4 << 20), std::ios_base::failure);
}

// ---- the command-line tools ----

class ToolInterop : public ::testing::Test {
protected:
    void SetUp() override {
        // An array and not a pointer to a literal, because mkdtemp writes the unique name over the
        // X characters.
        char pattern[] = "/tmp/quelm-iostreams-XXXXXX";
        ASSERT_TRUE(mkdtemp(pattern));
        dir_ = pattern;
    }
    // Runs after a failed assertion in the test body as well, so the directory does not stay
    // behind.
    void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

    std::string path(char const* name) const { return dir_ + "/" + name; }
    static void write(std::string const& p, std::string const& bytes) {
        // The temporary stream is destroyed at the end of the statement, which flushes and closes
        // the file before a tool opens it.
        std::ofstream(p, std::ios::binary) << bytes;
    }
    static std::string read(std::string const& p) {
        // A file that cannot be opened reads as an empty string, which then fails the caller's
        // comparison.
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::string dir_;
};

TEST_F(ToolInterop, ToolsReadOurFilesAndWeReadTheirs) {
    // Text followed by random bytes makes the files hold both well and badly compressible parts.
    std::string const input = text_like(1 << 20) + random_bytes(100000);
    write(path("plain"), input);
    for (auto const& f : formats()) {
        if (!f.tool) continue;
        write(path("ours"), f.pack(input));
        std::string const tool = f.tool;
        // For gzip the command is gzip -dc with our file as standard input and "back" as output.
        // The exit status is checked first, since a tool may write good data and still complain at
        // the end.
        ASSERT_EQ(std::system((tool + " -dc < '" + path("ours") + "' > '" + path("back") + "'").c_str()), 0)
            << f.name;
        EXPECT_TRUE(read(path("back")) == input) << f.tool << " read our file";
        ASSERT_EQ(std::system((tool + " -c < '" + path("plain") + "' > '" + path("theirs") + "'").c_str()), 0);
        EXPECT_TRUE(f.unpack(read(path("theirs"))) == input) << "we read " << f.tool << "'s file";
    }
}

TEST_F(ToolInterop, GzipToolSeesTheFileName) {
    std::ofstream file(path("named.gz"), std::ios::binary);
    {
        // The inner block ends the compressing stream before the file beneath it is closed, so the
        // end of the gzip data still reaches the file.
        io::compressing_ostream<io::gzip_encoder> out(file, io::zlib_params(), "inner.txt", 0u);
        out << "named\n";
    }
    file.close();
    ASSERT_EQ(std::system(("gzip -lN '" + path("named.gz") + "' > '" + path("list") + "'").c_str()), 0);
    // The listing would show "named" if it went by the file's own name, so "inner.txt" can come
    // from the header alone.
    EXPECT_NE(read(path("list")).find("inner.txt"), std::string::npos) << read(path("list"));
}

TEST_F(ToolInterop, GzipMembersWithReservedFlagsAreRefused) {
    std::string const packed = pack<io::gzip_encoder>(std::string("flagged\n"));
    // The unchanged data must decode, so that the refusals below can be put down to the flag.
    ASSERT_EQ(outcome<io::gzip_decoder>(packed), "ok flagged\n");
    for (int bit : {0x20, 0x40, 0x80}) {
        std::string bad = packed;
        // Byte 3, after the two magic bytes and the method, holds the flags. Setting a bit there
        // changes nothing else in the member.
        bad[3] = static_cast<char>(bad[3] | bit);
        EXPECT_EQ(outcome<io::gzip_decoder>(bad), "gzip_error 4") << "flag " << bit;
        // The same bit on a second member.
        EXPECT_EQ(outcome<io::gzip_decoder>(packed + bad), "gzip_error 4") << "flag " << bit;
        write(path("flagged.gz"), bad);
        // The system's tool serves as the reference: it must end with a nonzero status on the same
        // bytes.
        EXPECT_NE(std::system(("gzip -dc < '" + path("flagged.gz") + "' > /dev/null 2>&1").c_str()), 0)
            << "gzip took flag " << bit;
    }
}

TEST_F(ToolInterop, LzmaDecoderRefusesStreamsNeedingMoreThanItsMemoryLimit) {
    write(path("plain"), "small input, big dictionary");
    ASSERT_EQ(std::system(("xz --lzma2=dict=192MiB -c < '" + path("plain") + "' > '" + path("big.xz") + "'").c_str()),
              0);
    // The memory needed follows from the dictionary size that the stream declares, not from its
    // data, so even this tiny input is refused when it asks for 192 MiB.
    EXPECT_EQ(outcome<io::lzma_decoder>(read(path("big.xz"))), "lzma_error 6");
    // 64 MiB needs less than the limit.
    ASSERT_EQ(std::system(("xz --lzma2=dict=64MiB -c < '" + path("plain") + "' > '" + path("ok.xz") + "'").c_str()),
              0);
    EXPECT_EQ(outcome<io::lzma_decoder>(read(path("ok.xz"))), "ok small input, big dictionary");
}

}  // namespace
