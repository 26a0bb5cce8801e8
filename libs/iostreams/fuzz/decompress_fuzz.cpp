// Every decoder over arbitrary bytes: truncated, corrupt and concatenated
// streams must end in the data, or in the format's exception, never a crash,
// a hang or unbounded memory. The first byte picks the decoder and the size of
// the pieces the source hands out; output stops at a limit.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <new>
#include <streambuf>
#include <string>

#include <quelm/iostreams/filter_streams.hpp>

namespace io = quelm::iostreams;

namespace {

// Hands out the input in pieces of a fixed size.
class piecewise_source : public std::streambuf {
public:
    piecewise_source(char const* data, std::size_t size, std::size_t piece)
        : at_(data), end_(data + size), piece_(piece) {}

protected:
    int_type underflow() override {
        if (at_ == end_) return traits_type::eof();
        std::size_t const n = std::min<std::size_t>(piece_, static_cast<std::size_t>(end_ - at_));
        setg(const_cast<char*>(at_), const_cast<char*>(at_), const_cast<char*>(at_ + n));
        at_ += n;
        return traits_type::to_int_type(*gptr());
    }

private:
    char const* at_;
    char const* end_;
    std::size_t piece_;
};

constexpr std::uint64_t output_limit = 8 << 20;

template <class Decoder>
void run(char const* data, std::size_t size, std::size_t piece) {
    piecewise_source source(data, size, piece);
    io::decompressing_istream<Decoder> in(&source, output_limit);
    char sink[65536];
    try {
        while (in.read(sink, sizeof sink) || in.gcount() > 0) {
        }
    } catch (std::ios_base::failure const&) {
        // The formats' errors and the output limit.
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* bytes, std::size_t size) {
    if (size < 1) return 0;
    char const* data = reinterpret_cast<char const*>(bytes + 1);
    std::size_t const n = size - 1;
    std::size_t const piece = (bytes[0] >> 3) == 0 ? n + 1 : (bytes[0] >> 3) * 97;
    switch (bytes[0] % 5) {
    case 0: run<io::zlib_decoder>(data, n, piece); break;
    case 1: run<io::gzip_decoder>(data, n, piece); break;
    case 2: run<io::bzip2_decoder>(data, n, piece); break;
    case 3: run<io::lzma_decoder>(data, n, piece); break;
    case 4: run<io::zstd_decoder>(data, n, piece); break;
    }
    return 0;
}
