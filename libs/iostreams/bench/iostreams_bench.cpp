// Our filters and devices beside the raw library and system calls, on the same
// 64 MiB inputs (text-like and random) with the same parameters and buffer
// sizes. "ours/..." goes through the header-level streams (or the devices);
// "peer/..." calls zlib, libbz2, liblzma, libzstd, mmap or read/write itself.

#include <benchmark/benchmark.h>

#include <bzlib.h>
#include <fcntl.h>
#include <lzma.h>
#include <sys/mman.h>
#include <unistd.h>
#include <zlib.h>
#include <zstd.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <streambuf>
#include <string>

#include <quelm/iostreams/file_descriptor.hpp>
#include <quelm/iostreams/filter_streams.hpp>
#include <quelm/iostreams/mapped_file.hpp>

namespace io = quelm::iostreams;

namespace {

// 67108864 bytes. It has to stay a multiple of 8 for random_input and of chunk for the descriptor
// writes, since both loops take full steps up to the end.
constexpr std::size_t input_size = std::size_t{64} << 20;
// The library's own default buffer size, used for the raw calls too, so that both sides work in
// equal output steps.
constexpr std::size_t window = io::default_filter_buffer_size;

// Built on the first call and kept until the process ends. The fixed seed gives the same bytes in
// every run, which keeps results comparable.
std::string const& text_input() {
    static std::string const s = [] {
        static char const* const words[] = {"stream ", "device ", "filter ", "buffer ", "mapped ", "gzip\n",
                                            "the ",    "of ",     "and ",    "file ",   "data ",   "block "};
        std::string out;
        // The last round starts at most one byte short and adds at most 7 letters and 5 digits, so
        // it ends no more than 11 bytes past input_size. The 16 spare bytes rule out a
        // reallocation.
        out.reserve(input_size + 16);
        std::mt19937 rng(7);
        while (out.size() < input_size) {
            out += words[rng() % 12];
            if (rng() % 16 == 0) out += std::to_string(rng() % 100000);
        }
        out.resize(input_size);
        return out;
    }();
    return s;
}

std::string const& random_input() {
    static std::string const s = [] {
        std::string out(input_size, '\0');
        std::mt19937_64 rng(11);
        // Fills 8 bytes at a time, which stays inside the string only because its size divides by
        // 8.
        for (std::size_t i = 0; i < out.size(); i += 8) {
            std::uint64_t const v = rng();
            std::memcpy(&out[i], &v, 8);
        }
        return out;
    }();
    return s;
}

std::string const& input(int which) { return which == 0 ? text_input() : random_input(); }

// Appends what is written into a string reserved up front.
class string_sink : public std::streambuf {
public:
    explicit string_sink(std::string& to) : to_(to) {}

protected:
    // Takes a whole block in one append and reports all of it as written, so the stream sees no
    // short write.
    std::streamsize xsputn(char const* s, std::streamsize n) override {
        to_.append(s, static_cast<std::size_t>(n));
        return n;
    }
    // With no put area set, characters written one by one end up here. An eof argument adds
    // nothing, and not_eof turns it into another value, because returning eof would signal
    // failure.
    int_type overflow(int_type c) override {
        if (c != traits_type::eof()) to_.push_back(static_cast<char>(c));
        return traits_type::not_eof(c);
    }

private:
    // Refers to the caller's string, which has to outlive the sink.
    std::string& to_;
};

// Hands out a string in windows, as a file would.
class string_source : public std::streambuf {
public:
    // setg wants a mutable pointer, but this class only reads through it. The whole string becomes
    // the get area at once; underflow is not overridden, so reaching the end means end of file.
    // The string must stay alive and unchanged while the source is in use.
    explicit string_source(std::string const& from) {
        char* p = const_cast<char*>(from.data());
        setg(p, p, p + from.size());
    }
};

// Compresses the whole input through the stream class into a string. Further arguments go to the
// stream's constructor after the sink; the table below passes none.
template <class Encoder, class... Args>
std::string ours_pack(std::string const& in, Args... args) {
    std::string out;
    // Room for the input plus an eighth and 1 KiB, about 72 MiB here, so that random data, which
    // grows a little when compressed, does not make the string reallocate during the timing. The
    // peers reserve the same.
    out.reserve(in.size() + in.size() / 8 + 1024);
    string_sink sink(out);
    io::compressing_ostream<Encoder> s(&sink, args...);
    s.write(in.data(), static_cast<std::streamsize>(in.size()));
    // The stream has to be finished before out is returned, so that what it still holds, such as
    // the end of the format, gets into the string.
    s.close();
    return out;
}

template <class Decoder>
std::size_t ours_unpack(std::string const& packed, std::string& out) {
    // Emptying the string leaves its capacity in place, so the space the benchmark reserved serves
    // each iteration without a new allocation.
    out.clear();
    string_source source(packed);
    io::decompressing_istream<Decoder> s(&source, UINT64_MAX);
    // Kept static so that no iteration pays for allocating it. The loop that follows also tests
    // gcount(), because the last read is usually short: it sets failbit yet still delivers the
    // tail.
    static thread_local char buffer[window];
    while (s.read(buffer, sizeof buffer) || s.gcount() > 0) out.append(buffer, static_cast<std::size_t>(s.gcount()));
    return out.size();
}

// The decoder alone over the compressed bytes in place, as the raw calls read
// them: what the streams add is the copy of the compressed input out of the
// source buffer.
template <class Decoder>
std::size_t ours_decode_in_place(std::string const& packed, std::string& out) {
    out.clear();
    Decoder decoder;
    static thread_local char buffer[window];
    char const* src = packed.data();
    char const* const src_end = src + packed.size();
    for (bool done = false; !done;) {
        char* dest = buffer;
        // decode moves dest forward itself, so dest - buffer is what this step produced. The
        // append comes before done is tested, which keeps the bytes of the final step.
        done = decoder.decode(src, src_end, dest, buffer + window, true);
        out.append(buffer, static_cast<std::size_t>(dest - buffer));
    }
    return out.size();
}

// ---- the raw libraries, driven the same way: window-sized output steps ----

std::string peer_zlib_pack(std::string const& in, int window_bits) {
    std::string out;
    out.reserve(in.size() + in.size() / 8 + 1024);
    z_stream z{};
    // window_bits also selects the container: 15 writes the zlib format, and adding 16 writes a
    // gzip header and trailer instead.
    deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY);
    static thread_local char buffer[window];
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    // zlib counts input in a 32-bit uInt; 64 MiB fits, so one assignment covers all of it.
    z.avail_in = static_cast<uInt>(in.size());
    int r;
    do {
        z.next_out = reinterpret_cast<Bytef*>(buffer);
        z.avail_out = window;
        // The whole input is present from the start, so each call passes Z_FINISH. deflate returns
        // Z_OK as long as the window was too small and Z_STREAM_END once everything is out.
        r = deflate(&z, Z_FINISH);
        out.append(buffer, window - z.avail_out);
    } while (r != Z_STREAM_END);
    deflateEnd(&z);
    return out;
}

// Decompresses into out in window-sized steps. With negative window_bits inflate expects raw
// deflate data and checks no sum itself, so gzip_crc adds the CRC-32 here to match the work of the
// gzip decoder.
std::size_t peer_zlib_unpack(std::string const& packed, std::string& out, int window_bits, bool gzip_crc) {
    out.clear();
    z_stream z{};
    inflateInit2(&z, window_bits);
    static thread_local char buffer[window];
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
    z.avail_in = static_cast<uInt>(packed.size());
    int r;
    uLong crc = 0;
    do {
        z.next_out = reinterpret_cast<Bytef*>(buffer);
        z.avail_out = window;
        // The output is appended before r is tested, so the step that returns Z_STREAM_END still
        // counts. Any error also ends the loop, and shows later as a round trip that differs.
        r = inflate(&z, Z_NO_FLUSH);
        std::size_t const got = window - z.avail_out;
        if (gzip_crc) crc = crc32(crc, reinterpret_cast<Bytef*>(buffer), static_cast<uInt>(got));
        out.append(buffer, got);
    } while (r == Z_OK);
    inflateEnd(&z);
    // The sum is used nowhere else; without this the compiler could drop the CRC work and make the
    // peer look faster.
    benchmark::DoNotOptimize(crc);
    return out.size();
}

std::string peer_bzip2_pack(std::string const& in) {
    std::string out;
    out.reserve(in.size() + in.size() / 8 + 1024);
    bz_stream b{};
    // Block size 9 means 900 kB blocks, 0 keeps the library quiet, and 30 is its usual work
    // factor.
    BZ2_bzCompressInit(&b, 9, 0, 30);
    static thread_local char buffer[window];
    b.next_in = const_cast<char*>(in.data());
    b.avail_in = static_cast<unsigned>(in.size());
    int r;
    do {
        b.next_out = buffer;
        b.avail_out = window;
        // Returns BZ_FINISH_OK while output is still pending, so the loop runs on until
        // BZ_STREAM_END.
        r = BZ2_bzCompress(&b, BZ_FINISH);
        out.append(buffer, window - b.avail_out);
    } while (r != BZ_STREAM_END);
    BZ2_bzCompressEnd(&b);
    return out;
}

std::size_t peer_bzip2_unpack(std::string const& packed, std::string& out) {
    out.clear();
    bz_stream b{};
    BZ2_bzDecompressInit(&b, 0, 0);
    static thread_local char buffer[window];
    b.next_in = const_cast<char*>(packed.data());
    b.avail_in = static_cast<unsigned>(packed.size());
    int r;
    do {
        b.next_out = buffer;
        b.avail_out = window;
        // As with inflate above, only BZ_OK goes on; the end of the stream and an error both stop
        // the loop after their bytes have been appended.
        r = BZ2_bzDecompress(&b);
        out.append(buffer, window - b.avail_out);
    } while (r == BZ_OK);
    BZ2_bzDecompressEnd(&b);
    return out.size();
}

// Runs a liblzma stream over all of `in` to its end.
void run_lzma(lzma_stream& s, std::string const& in, std::string& out) {
    static thread_local char buffer[window];
    s.next_in = reinterpret_cast<uint8_t const*>(in.data());
    s.avail_in = in.size();
    lzma_ret r;
    do {
        s.next_out = reinterpret_cast<uint8_t*>(buffer);
        s.avail_out = window;
        // LZMA_FINISH suits both directions. The encoder needs it to write the end of the stream,
        // and a decoder set to LZMA_CONCATENATED reports its end only when told that no more input
        // will come.
        r = lzma_code(&s, LZMA_FINISH);
        out.append(buffer, window - s.avail_out);
    } while (r == LZMA_OK);
    // Frees what the initialiser allocated, so callers set up the stream and must not end it
    // again.
    lzma_end(&s);
}

std::string peer_xz_pack(std::string const& in) {
    std::string out;
    out.reserve(in.size() + in.size() / 8 + 1024);
    lzma_stream s = LZMA_STREAM_INIT;
    lzma_mt mt{};
    // One worker, so the result shows the codec and not the number of cores.
    mt.threads = 1;
    // In milliseconds. When it runs out, lzma_code may return LZMA_OK with the window only partly
    // filled; run_lzma copes, as it appends just what was produced.
    mt.timeout = 1000;
    mt.preset = 2;
    mt.check = LZMA_CHECK_CRC32;
    lzma_stream_encoder_mt(&s, &mt);
    run_lzma(s, in, out);
    return out;
}

std::size_t peer_xz_unpack(std::string const& packed, std::string& out) {
    out.clear();
    lzma_stream s = LZMA_STREAM_INIT;
    // The memory limit is 100 MiB (100 * 1024 * 1024). Decoding would stop with an error if the
    // stream needed more.
    lzma_stream_decoder(&s, 104857600, LZMA_CONCATENATED);
    run_lzma(s, packed, out);
    return out.size();
}

std::string peer_zstd_pack(std::string const& in) {
    std::string out;
    out.reserve(in.size() + in.size() / 8 + 1024);
    ZSTD_CStream* c = ZSTD_createCStream();
    ZSTD_initCStream(c, 3);
    static thread_local char buffer[window];
    ZSTD_inBuffer src{in.data(), in.size(), 0};
    // The library advances src.pos, and one call may take only part of the input, for instance
    // when the output window is full.
    while (src.pos < src.size) {
        ZSTD_outBuffer dst{buffer, window, 0};
        ZSTD_compressStream(c, &dst, &src);
        out.append(buffer, dst.pos);
    }
    std::size_t left;
    do {
        ZSTD_outBuffer dst{buffer, window, 0};
        // Returns how many bytes are still waiting inside the encoder; 0 means that the frame is
        // complete. The bytes of this call are appended before that is tested.
        left = ZSTD_endStream(c, &dst);
        out.append(buffer, dst.pos);
    } while (left != 0);
    ZSTD_freeCStream(c);
    return out;
}

std::size_t peer_zstd_unpack(std::string const& packed, std::string& out) {
    out.clear();
    ZSTD_DStream* d = ZSTD_createDStream();
    ZSTD_initDStream(d);
    static thread_local char buffer[window];
    ZSTD_inBuffer src{packed.data(), packed.size(), 0};
    // Ends once all input has been taken. At that point a full window may have left output behind
    // in the decoder, which the next loop collects.
    while (src.pos < src.size) {
        ZSTD_outBuffer dst{buffer, window, 0};
        ZSTD_decompressStream(d, &dst, &src);
        out.append(buffer, dst.pos);
    }
    for (;;) {  // what the decoder still holds
        ZSTD_outBuffer dst{buffer, window, 0};
        ZSTD_decompressStream(d, &dst, &src);
        // A call that yields nothing shows that the decoder is empty; src has no input left to
        // give it.
        if (dst.pos == 0) break;
        out.append(buffer, dst.pos);
    }
    ZSTD_freeDStream(d);
    return out.size();
}

// ---- registration ----

struct codec {
    // One codec as a set of plain function pointers with equal signatures, so that
    // register_filters can treat all codecs alike.
    char const* name;
    std::string (*ours_pack)(std::string const&);
    std::size_t (*ours_unpack)(std::string const&, std::string&);
    std::string (*peer_pack)(std::string const&);
    std::size_t (*peer_unpack)(std::string const&, std::string&);
    // Zero leaves the number of runs to the benchmark library.
    int iterations;  // the slow ones run a fixed number of times
    std::size_t (*ours_decode_in_place)(std::string const&, std::string&);  // null: not measured
};

// Lambdas without captures convert to the function pointers of codec, and they bind the fixed
// arguments. The gzip peer compresses with 16 + 15, which adds the gzip wrapper, but decompresses
// with -15, because it is handed the body without header and trailer.
codec const codecs[] = {
    {"zlib", [](auto& in) { return ours_pack<io::zlib_encoder>(in); }, &ours_unpack<io::zlib_decoder>,
     [](auto& in) { return peer_zlib_pack(in, 15); },
     [](auto& p, auto& out) { return peer_zlib_unpack(p, out, 15, false); }, 0,
     &ours_decode_in_place<io::zlib_decoder>},
    {"gzip", [](auto& in) { return ours_pack<io::gzip_encoder>(in); }, &ours_unpack<io::gzip_decoder>,
     [](auto& in) { return peer_zlib_pack(in, 16 + 15); },
     [](auto& p, auto& out) { return peer_zlib_unpack(p, out, -15, true); }, 0,
     &ours_decode_in_place<io::gzip_decoder>},
    {"bzip2", [](auto& in) { return ours_pack<io::bzip2_encoder>(in); }, &ours_unpack<io::bzip2_decoder>,
     &peer_bzip2_pack, &peer_bzip2_unpack, 3, nullptr},
    {"xz", [](auto& in) { return ours_pack<io::lzma_encoder>(in); }, &ours_unpack<io::lzma_decoder>,
     &peer_xz_pack, &peer_xz_unpack, 3, nullptr},
    {"zstd", [](auto& in) { return ours_pack<io::zstd_encoder>(in); }, &ours_unpack<io::zstd_decoder>,
     &peer_zstd_pack, &peer_zstd_unpack, 0, &ours_decode_in_place<io::zstd_decoder>},
};

void register_filters() {
    for (auto const& c : codecs) {
        // 0 stands for text and 1 for random data, as in input(); the names come out like
        // "ours/compress_zlib/text".
        for (int which : {0, 1}) {
            std::string const suffix = std::string(c.name) + (which == 0 ? "/text" : "/random");
            auto add = [&](std::string const& name, auto fn) {
                auto* b = benchmark::RegisterBenchmark(name.c_str(), fn)->Unit(benchmark::kMillisecond);
                if (c.iterations) b->Iterations(c.iterations);
            };
            // c and which are captured by value, since these lambdas run from main long after this
            // function has returned.
            add("ours/compress_" + suffix, [c, which](benchmark::State& st) {
                for (auto _ : st) benchmark::DoNotOptimize(c.ours_pack(input(which)));
                st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * input_size));
            });
            add("peer/compress_" + suffix, [c, which](benchmark::State& st) {
                for (auto _ : st) benchmark::DoNotOptimize(c.peer_pack(input(which)));
                st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * input_size));
            });
            // The gzip peer reads the raw member body after our header and checks its CRC the same way.
            add("ours/decompress_" + suffix, [c, which](benchmark::State& st) {
                // Compressing happens before the timed loop and is not part of the result.
                std::string const packed = c.ours_pack(input(which));
                std::string out;
                out.reserve(input_size);
                for (auto _ : st) benchmark::DoNotOptimize(c.ours_unpack(packed, out));
                // Each call starts by clearing out, so after the loop it holds the output of the
                // last iteration alone, and that is what gets compared.
                if (out != input(which)) st.SkipWithError("round trip differs");
                st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * input_size));
            });
            // bzip2 and xz have a null pointer here and get no in-place entry.
            if (c.ours_decode_in_place)
                add("ours/decompress_in_place_" + suffix, [c, which](benchmark::State& st) {
                    std::string const packed = c.ours_pack(input(which));
                    std::string out;
                    out.reserve(input_size);
                    for (auto _ : st) benchmark::DoNotOptimize(c.ours_decode_in_place(packed, out));
                    if (out != input(which)) st.SkipWithError("round trip differs");
                    st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * input_size));
                });
            add("peer/decompress_" + suffix, [c, which](benchmark::State& st) {
                // The peer decodes what our encoder wrote, so both sides work on the same
                // compressed bytes.
                std::string packed = c.ours_pack(input(which));
                // Cuts off the 10-byte gzip header and the 8-byte trailer with CRC and length: of
                // 100 bytes, the 82 from offset 10 on remain. This relies on a header without
                // optional fields such as a file name.
                if (std::string(c.name) == "gzip") packed = packed.substr(10, packed.size() - 18);
                std::string out;
                out.reserve(input_size);
                for (auto _ : st) benchmark::DoNotOptimize(c.peer_unpack(packed, out));
                if (out != input(which)) st.SkipWithError("round trip differs");
                st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * input_size));
            });
        }
    }
}

// ---- devices ----

std::string const& device_file() {
    static std::string const path = [] {
        char pattern[] = "/tmp/quelm-iostreams-bench-XXXXXX";
        // mkstemp replaces the X letters in place, so pattern has to be a writable array and holds
        // the real path afterwards.
        int const fd = ::mkstemp(pattern);
        std::string const& data = text_input();
        // A short write counts as failure too: the read benchmarks map and report exactly
        // input_size bytes.
        if (::write(fd, data.data(), data.size()) != static_cast<ssize_t>(data.size())) std::abort();
        ::close(fd);
        std::atexit([] { ::unlink(device_file().c_str()); });
        return std::string(pattern);
    }();
    return path;
}

// One read or write step; the 64 MiB file takes 1024 of them.
constexpr std::size_t chunk = 64 * 1024;

void ours_mapped_read(benchmark::State& st) {
    io::mapped_file_params p(device_file());
    for (auto _ : st) {
        io::mapped_file_source view;
        view.open(p);
        std::uint64_t sum = 0;
        char const* const end = view.end();
        // Reads one byte in 64, about a million per pass. That touches each page, so the page
        // faults are part of the time, while the adding itself stays small.
        for (char const* at = view.data(); at < end; at += 64) sum += static_cast<unsigned char>(*at);
        benchmark::DoNotOptimize(sum);
    }
    st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * input_size));
}

void peer_mapped_read(benchmark::State& st) {
    for (auto _ : st) {
        int const fd = ::open(device_file().c_str(), O_RDONLY);
        // The length is the constant and not the size of the file, which works because
        // device_file() writes exactly input_size bytes.
        auto* base = static_cast<char const*>(::mmap(nullptr, input_size, PROT_READ, MAP_SHARED, fd, 0));
        std::uint64_t sum = 0;
        for (char const* at = base; at < base + input_size; at += 64) sum += static_cast<unsigned char>(*at);
        benchmark::DoNotOptimize(sum);
        ::munmap(const_cast<char*>(base), input_size);
        ::close(fd);
    }
    st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * input_size));
}

void ours_descriptor_read(benchmark::State& st) {
    static char buffer[chunk];
    for (auto _ : st) {
        // Opened anew in each iteration, so reading starts at the beginning again, and the cost of
        // opening is included as it is for the peer.
        io::file_descriptor_source in(device_file());
        std::streamsize n;
        while ((n = in.read(buffer, chunk)) > 0) benchmark::DoNotOptimize(buffer[0]);
    }
    st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * input_size));
}

void peer_descriptor_read(benchmark::State& st) {
    static char buffer[chunk];
    for (auto _ : st) {
        int const fd = ::open(device_file().c_str(), O_RDONLY);
        while (::read(fd, buffer, chunk) > 0) benchmark::DoNotOptimize(buffer[0]);
        ::close(fd);
    }
    st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * input_size));
}

// Opening and closing a mapping of a 1 MiB file, no page touched: what a
// mapped file adds to the system calls that make and end the view.
constexpr std::size_t small_file_size = std::size_t{1} << 20;

std::string const& small_file() {
    static std::string const path = [] {
        // The name builds on device_file(), so asking for the small file creates the large one
        // first if it does not exist yet.
        std::string const p = device_file() + ".small";
        int const fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        // Writes only the first 1 MiB of the text input. The peer maps small_file_size bytes, so a
        // shorter file must not get through.
        if (fd < 0 || ::write(fd, text_input().data(), small_file_size) != static_cast<ssize_t>(small_file_size))
            std::abort();
        ::close(fd);
        std::atexit([] { ::unlink(small_file().c_str()); });
        return p;
    }();
    return path;
}

void ours_mapped_open_close(benchmark::State& st) {
    io::mapped_file_params p(small_file());
    // One object serves all iterations, so each open follows a close of the same view. No byte
    // rate is set, as nothing is read.
    io::mapped_file_source view;
    for (auto _ : st) {
        view.open(p);
        benchmark::DoNotOptimize(view.data());
        view.close();
    }
}

void peer_mapped_open_close(benchmark::State& st) {
    // Stays valid through the loop, because small_file() returns a reference to a static string.
    char const* const path = small_file().c_str();
    for (auto _ : st) {
        int const fd = ::open(path, O_RDONLY | O_CLOEXEC);
        void* base = ::mmap(nullptr, small_file_size, PROT_READ, MAP_SHARED, fd, 0);
        // Uses the address alone; reading through it would add a page fault to the time.
        benchmark::DoNotOptimize(base);
        ::munmap(base, small_file_size);
        ::close(fd);
    }
}

std::string const& write_target() {
    // Only the name is made here. Both write benchmarks create the file and unlink it after their
    // loops, so neither leaves it for the other.
    static std::string const path = device_file() + ".out";
    return path;
}

void ours_descriptor_write(benchmark::State& st) {
    std::string const& data = text_input();
    for (auto _ : st) {
        // trunc makes each iteration start from an empty file, like O_TRUNC in the peer. The sink
        // lives for one iteration.
        io::file_descriptor_sink out(write_target(), std::ios_base::out | std::ios_base::trunc);
        // Each step passes a full chunk without looking at what is left, which holds as 64 MiB is
        // exactly 1024 chunks.
        for (std::size_t at = 0; at < data.size(); at += chunk) out.write(data.data() + at, chunk);
    }
    ::unlink(write_target().c_str());
    st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * input_size));
}

void peer_descriptor_write(benchmark::State& st) {
    std::string const& data = text_input();
    for (auto _ : st) {
        int const fd = ::open(write_target().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        // The same full steps as in our version; a write that takes fewer bytes aborts, so an
        // incomplete run cannot pass as a fast one.
        for (std::size_t at = 0; at < data.size(); at += chunk)
            if (::write(fd, data.data() + at, chunk) != static_cast<ssize_t>(chunk)) std::abort();
        ::close(fd);
    }
    ::unlink(write_target().c_str());
    st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * input_size));
}

}  // namespace

// Both entries of a pair differ only in "ours/" and "peer/", which lets a name filter select them
// together.
BENCHMARK(ours_mapped_read)->Name("ours/mapped_file_read")->Unit(benchmark::kMillisecond);
BENCHMARK(peer_mapped_read)->Name("peer/mapped_file_read")->Unit(benchmark::kMillisecond);
// Shown in microseconds, since this pair only opens and closes a 1 MiB mapping and moves no data.
BENCHMARK(ours_mapped_open_close)->Name("ours/mapped_file_open_close_1m")->Unit(benchmark::kMicrosecond);
BENCHMARK(peer_mapped_open_close)->Name("peer/mapped_file_open_close_1m")->Unit(benchmark::kMicrosecond);
BENCHMARK(ours_descriptor_read)->Name("ours/file_descriptor_read_64k")->Unit(benchmark::kMillisecond);
BENCHMARK(peer_descriptor_read)->Name("peer/file_descriptor_read_64k")->Unit(benchmark::kMillisecond);
BENCHMARK(ours_descriptor_write)->Name("ours/file_descriptor_write_64k")->Unit(benchmark::kMillisecond);
BENCHMARK(peer_descriptor_write)->Name("peer/file_descriptor_write_64k")->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    // The device benchmarks register themselves before main starts; the codec ones come from a
    // table and must be added before the run below, or they would not take part.
    register_filters();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
