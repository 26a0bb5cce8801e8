// UTF-8 <-> UTF-32 of a mixed-script text through our converters against a
// direct iconv loop and ICU's own converters, and a wide stream read through
// the single-byte facet against libstdc++'s UTF-8 facet. The text is
// QUELM_BENCH_MB megabytes (default 100).

#include <errno.h>
#include <iconv.h>
#include <unistd.h>

#include <codecvt>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <locale>
#include <string>

#include <benchmark/benchmark.h>
#include <unicode/ucnv.h>

#include <quelm/locale/conv.hpp>
#include <quelm/locale/util/codecvt.hpp>

namespace {

namespace conv = quelm::locale::conv;

// The size is worked out anew on each call: the megabyte count is shifted left by 20, so 2 gives
// 2097152 bytes and the default 100 gives 104857600. A value that atoi can't read as a number
// counts as 0, which makes the texts built from it empty.
std::size_t text_bytes() {
    char const* mb = std::getenv("QUELM_BENCH_MB");
    return std::size_t(mb ? std::atoi(mb) : 100) << 20;
}

// Latin, accented Latin, Cyrillic, Greek, CJK and emoji, mostly ASCII.
std::string const& utf8_text() {
    static std::string const text = [] {
        // The second literal is broken before its e because a hex escape takes every hex digit
        // that follows it; joined, the e would become part of the escape.
        std::string const pieces[] = {
            "The quick brown fox jumps over the lazy dog. ",
            "Stra\xC3\x9F" "e, caf\xC3\xA9, na\xC3\xAFve. ",
            "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82, \xD0\xBC\xD0\xB8\xD1\x80! ",
            "\xCE\x9A\xCE\xB1\xCE\xBB\xCE\xB7\xCE\xBC\xCE\xAD\xCF\x81\xCE\xB1. ",
            "\xE4\xBD\xA0\xE5\xA5\xBD\xEF\xBC\x8C\xE4\xB8\x96\xE7\x95\x8C\xE3\x80\x82 ",
            "\xF0\x9F\x98\x80\xF0\x9F\x8C\x8D\n",
        };
        std::string s;
        std::size_t const want = text_bytes();
        // Whole pieces are appended until the wanted size is reached, so no character is cut and
        // the text may end a little past it. The longest piece has 45 bytes, so the overshoot is
        // at most 44 and the 64 spare bytes prevent a reallocation.
        s.reserve(want + 64);
        for (std::size_t i = 0; s.size() < want; ++i) s += pieces[i % 6];
        return s;
    }();
    return text;
}

// Converted once, on the first call, which also builds the UTF-8 text if nothing has asked for it
// yet. The benchmarks take the reference before their timed loop, so neither step is measured.
std::wstring const& wide_text() {
    static std::wstring const text =
        conv::utf_to_utf<wchar_t>(utf8_text().data(), utf8_text().data() + utf8_text().size());
    return text;
}

// Takes the bytes of one pass and multiplies them by the passes made, so it has to be called after
// the loop, when the iteration count is final.
void set_bytes(benchmark::State& state, std::size_t bytes) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

// A plain iconv loop into a buffer of the worst-case size.
template <typename Out, typename In>
std::basic_string<Out> raw_iconv(char const* to, char const* from, In const* begin, In const* end) {
    iconv_t cd = ::iconv_open(to, from);
    std::size_t const in_units = static_cast<std::size_t>(end - begin);
    // One UTF-32 unit becomes at most 4 bytes of UTF-8, and one byte of UTF-8 yields at most one
    // UTF-32 unit. An emoji of 4 bytes therefore gets 4 wide slots and fills one. With this bound
    // the loop needs no growth step, unlike peer_iconv.
    std::basic_string<Out> out(in_units * (sizeof(Out) == 1 ? 4 : 1), Out());
    // iconv takes a char** for its input although it only reads the bytes, hence the const_cast.
    // It moves this pointer forward and lowers in_left as it consumes input.
    char* in = const_cast<char*>(reinterpret_cast<char const*>(begin));
    std::size_t in_left = in_units * sizeof(In);
    char* o = reinterpret_cast<char*>(&out[0]);
    // Counted in bytes, not units, because iconv subtracts the bytes it writes from it.
    std::size_t room = out.size() * sizeof(Out);
    ::iconv(cd, &in, &in_left, &o, &room);
    ::iconv(cd, nullptr, nullptr, &o, &room);
    ::iconv_close(cd);
    // What iconv left in room is the unused tail. For the single emoji, 16 bytes of buffer with 12
    // left over give (16 - 12) / 4 = 1 unit.
    out.resize((out.size() * sizeof(Out) - room) / sizeof(Out));
    return out;
}

// Each pass builds a fresh result string, so allocation is part of the measured time here as it is
// in the iconv and ICU cases. DoNotOptimize keeps the compiler from dropping a result that nobody
// reads.
void ours_utf_to_utf_8_to_32(benchmark::State& state) {
    auto const& s = utf8_text();
    for (auto _ : state) benchmark::DoNotOptimize(conv::utf_to_utf<wchar_t>(s.data(), s.data() + s.size()));
    set_bytes(state, s.size());
}
void ours_to_utf_8_to_32(benchmark::State& state) {
    auto const& s = utf8_text();
    for (auto _ : state)
        benchmark::DoNotOptimize(conv::to_utf<wchar_t>(s.data(), s.data() + s.size(), "UTF-8", conv::stop));
    set_bytes(state, s.size());
}
// The target is named UTF-32LE rather than UTF-32 so that iconv writes no byte order mark; the
// bytes can then be used directly as wchar_t where that is a 32-bit little-endian type.
void peer_iconv_8_to_32(benchmark::State& state) {
    auto const& s = utf8_text();
    for (auto _ : state)
        benchmark::DoNotOptimize(raw_iconv<wchar_t>("UTF-32LE", "UTF-8", s.data(), s.data() + s.size()));
    set_bytes(state, s.size());
}
void peer_icu_8_to_32(benchmark::State& state) {
    auto const& s = utf8_text();
    for (auto _ : state) {
        // Reset on every pass, since ICU functions return at once when they are handed a status
        // that already holds an error.
        UErrorCode status = U_ZERO_ERROR;
        std::wstring out(s.size(), L'\0');
        // ucnv_convert works with 32-bit byte counts and looks both converters up by name on each
        // call. The capacity is four times the text size: about 419 million bytes at the default
        // 100 MB, which fits, while a text of 512 MB or more would exceed the range.
        std::int32_t const n = ucnv_convert("UTF-32LE", "UTF-8", reinterpret_cast<char*>(&out[0]),
                                            static_cast<std::int32_t>(out.size() * 4), s.data(),
                                            static_cast<std::int32_t>(s.size()), &status);
        // The returned length is in bytes, so it is divided by 4 to get the number of wide
        // characters.
        out.resize(static_cast<std::size_t>(n) / 4);
        benchmark::DoNotOptimize(out);
    }
    set_bytes(state, s.size());
}

void ours_utf_to_utf_32_to_8(benchmark::State& state) {
    auto const& w = wide_text();
    for (auto _ : state) benchmark::DoNotOptimize(conv::utf_to_utf<char>(w.data(), w.data() + w.size()));
    // The rate is based on the UTF-8 size, not on the wide input, which puts both directions on
    // the same scale.
    set_bytes(state, utf8_text().size());
}
void ours_from_utf_32_to_8(benchmark::State& state) {
    auto const& w = wide_text();
    for (auto _ : state)
        benchmark::DoNotOptimize(conv::from_utf<wchar_t>(w.data(), w.data() + w.size(), "UTF-8", conv::stop));
    set_bytes(state, utf8_text().size());
}
void peer_iconv_32_to_8(benchmark::State& state) {
    auto const& w = wide_text();
    for (auto _ : state)
        benchmark::DoNotOptimize(raw_iconv<char>("UTF-8", "UTF-32LE", w.data(), w.data() + w.size()));
    set_bytes(state, utf8_text().size());
}
void peer_icu_32_to_8(benchmark::State& state) {
    auto const& w = wide_text();
    for (auto _ : state) {
        UErrorCode status = U_ZERO_ERROR;
        // Four bytes for each code point is the UTF-8 maximum, so the output always fits. The
        // input length passed below has the same value, because each wide unit also occupies 4
        // bytes.
        std::string out(w.size() * 4, '\0');
        std::int32_t const n = ucnv_convert("UTF-8", "UTF-32LE", &out[0],
                                            static_cast<std::int32_t>(out.size()),
                                            reinterpret_cast<char const*>(w.data()),
                                            static_cast<std::int32_t>(w.size() * 4), &status);
        out.resize(static_cast<std::size_t>(n));
        benchmark::DoNotOptimize(out);
    }
    set_bytes(state, utf8_text().size());
}

// --- Side by side with iconv(3) on the same buffer: cases named alike under
// ours/ and peer/. The peer converts into a string of `out_units` (twice the
// input bytes for UTF-8 output, one wchar_t per byte of UTF-8 for wide
// output, which is the worst case), grows it by half when iconv reports it
// full, and cuts it to the length written.

template <typename Out>
std::basic_string<Out> peer_iconv(char const* to, char const* from, std::string const& in,
                                  std::size_t out_units) {
    iconv_t cd = ::iconv_open(to, from);
    // The 16 extra units keep the buffer non-empty even when out_units is 0, so growing by half
    // always makes real progress: 16 becomes 24, then 36.
    std::basic_string<Out> out(out_units + 16, Out());
    char* src = const_cast<char*>(in.data());
    std::size_t in_left = in.size();
    std::size_t used = 0;  // bytes
    // Runs in two phases. With reset false it converts until the input is used up; with reset true
    // it calls iconv with no input, which writes any closing shift sequence of a stateful
    // encoding. Either phase can run out of room and be repeated.
    for (bool reset = false;;) {
        // Recomputed from used on every round, because the resize below may move the buffer and
        // leave an older pointer dangling.
        char* o = reinterpret_cast<char*>(&out[0]) + used;
        std::size_t room = out.size() * sizeof(Out) - used;
        std::size_t const r = reset ? ::iconv(cd, nullptr, nullptr, &o, &room)
                                    : ::iconv(cd, &src, &in_left, &o, &room);
        used = out.size() * sizeof(Out) - room;
        // errno has a meaning only after iconv returned -1, so the result is tested first. On
        // E2BIG iconv has already advanced src and in_left past what it converted, so the next
        // round carries on from there with nothing lost or repeated.
        if (r == static_cast<std::size_t>(-1) && errno == E2BIG) {
            out.resize(out.size() + out.size() / 2);
            continue;
        }
        // Any failure other than a full buffer ends the loop too, and the string then holds what
        // was converted up to that point.
        if (reset || r == static_cast<std::size_t>(-1)) break;
        reset = true;
    }
    ::iconv_close(cd);
    out.resize(used / sizeof(Out));
    return out;
}

// Mostly double-byte text of each encoding: the UTF-8 text made of `pieces`
// (CJK with some ASCII), converted once by iconv.
std::string encoded_text(char const* charset, std::initializer_list<char const*> pieces) {
    std::string utf8;
    std::size_t const want = text_bytes();
    // The size is checked only after a full round of pieces, so the mix stays the same throughout.
    // The encoded result is shorter than this text, since a CJK character takes 3 bytes in UTF-8
    // and 2 in these encodings; for the same reason utf8.size() is ample as the output size.
    while (utf8.size() < want)
        for (char const* p : pieces) utf8 += p;
    return peer_iconv<char>(charset, "UTF-8", utf8, utf8.size());
}

std::string const& double_byte_text(int which) {
    // The first call builds all three texts, whichever one is asked for. Their order has to match
    // double_byte_names, because one index selects both the text and the name of its encoding.
    static std::string const texts[3] = {
        encoded_text("SHIFT_JIS", {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE6\x96\x87\xE7\xAB\xA0"
                                   "\xE3\x81\xA7\xE3\x81\x99\xE3\x80\x82",
                                   "Tokyo 2024, ",
                                   "\xE3\x82\xAB\xE3\x82\xBF\xE3\x82\xAB\xE3\x83\x8A\xE3\x81\xA8\xE6\xBC\xA2"
                                   "\xE5\xAD\x97\xE3\x80\x81"}),
        encoded_text("GBK", {"\xE4\xB8\xAD\xE6\x96\x87\xE7\x9A\x84\xE6\x96\x87\xE7\xAB\xA0\xE3\x80\x82",
                             "Beijing 2024, ",
                             "\xE4\xBD\xA0\xE5\xA5\xBD\xEF\xBC\x8C\xE4\xB8\x96\xE7\x95\x8C\xE3\x80\x81"}),
        encoded_text("EUC-KR", {"\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4 \xEB\xAC\xB8\xEC\x9E\xA5\xEC\x9E\x85"
                                "\xEB\x8B\x88\xEB\x8B\xA4. ",
                                "Seoul 2024, ",
                                "\xEC\x95\x88\xEB\x85\x95\xED\x95\x98\xEC\x84\xB8\xEC\x9A\x94, "}),
    };
    return texts[which];
}
char const* const double_byte_names[3] = {"Shift_JIS", "GBK", "EUC-KR"};

// The benchmark argument selects the encoding, and the DenseRange(0, 2) registration keeps it
// within the two arrays. The rate counts bytes of the encoded input.
void ours_to_utf_double_byte(benchmark::State& state) {
    int const which = static_cast<int>(state.range(0));
    auto const& s = double_byte_text(which);
    for (auto _ : state)
        benchmark::DoNotOptimize(conv::to_utf<char>(s.data(), s.data() + s.size(),
                                                    double_byte_names[which], conv::stop));
    set_bytes(state, s.size());
}
// between takes the target encoding before the source encoding, so UTF-8 comes first here.
void ours_between_double_byte(benchmark::State& state) {
    int const which = static_cast<int>(state.range(0));
    auto const& s = double_byte_text(which);
    for (auto _ : state)
        benchmark::DoNotOptimize(conv::between(s.data(), s.data() + s.size(), "UTF-8",
                                               double_byte_names[which], conv::stop));
    set_bytes(state, s.size());
}
// Serves as the counterpart of both to_utf and between, and is registered under two names for
// that. Twice the input is enough for these texts: a 2-byte character grows to 3 bytes and ASCII
// stays at 1, so the growth step isn't reached.
void peer_double_byte(benchmark::State& state) {
    int const which = static_cast<int>(state.range(0));
    auto const& s = double_byte_text(which);
    for (auto _ : state)
        benchmark::DoNotOptimize(
            peer_iconv<char>("UTF-8", double_byte_names[which], s, 2 * s.size()));
    set_bytes(state, s.size());
}

// English prose with an accented word now and then: 99 % ASCII.
std::string const& ascii_heavy_text() {
    static std::string const text = [] {
        std::string const pieces[] = {
            "It was the best of times, it was the worst of times, it was the age of wisdom. ",
            "The caf\xC3\xA9 on the corner served the same coffee every morning, ",
            "and nobody in the street remembered when it had opened its doors.\n",
            "Numbers such as 3.14159 and 2.71828 appeared in the notes; ",
            "the r\xC3\xA9sum\xC3\xA9 lay on the table next to the newspaper.\n",
        };
        std::string s;
        std::size_t const want = text_bytes();
        // The longest piece has 79 bytes, so 128 spare bytes cover the overshoot of the last
        // append without a reallocation.
        s.reserve(want + 128);
        for (std::size_t i = 0; s.size() < want; ++i) s += pieces[i % 5];
        return s;
    }();
    return text;
}
// Index 0 is the nearly pure ASCII text, where fast paths for ASCII runs pay off most; any other
// index gives the mixed-script one.
std::string const& utf8_wide_text(int which) { return which == 0 ? ascii_heavy_text() : utf8_text(); }

void ours_to_utf_utf8_to_wide(benchmark::State& state) {
    auto const& s = utf8_wide_text(static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(conv::to_utf<wchar_t>(s.data(), s.data() + s.size(), "UTF-8", conv::stop));
    set_bytes(state, s.size());
}
void ours_utf_to_utf_utf8_to_wide(benchmark::State& state) {
    auto const& s = utf8_wide_text(static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(conv::utf_to_utf<wchar_t>(s.data(), s.data() + s.size(), conv::stop));
    set_bytes(state, s.size());
}
// WCHAR_T is iconv's name for the platform's own wide encoding, so no byte order has to be spelled
// out. One unit for each input byte is the worst case, reached by pure ASCII.
void peer_utf8_to_wide(benchmark::State& state) {
    auto const& s = utf8_wide_text(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(peer_iconv<wchar_t>("WCHAR_T", "UTF-8", s, s.size()));
    set_bytes(state, s.size());
}

// A wide read of a whole file through the stream's conversion facet.
std::filesystem::path file_of(std::string const& name, std::string const& bytes) {
    // The process id keeps parallel runs apart. main builds the same path again to delete the
    // directory, so the two expressions must be changed together.
    static std::filesystem::path const dir =
        std::filesystem::temp_directory_path() / ("quelm_conv_bench_" + std::to_string(::getpid()));
    std::filesystem::path const path = dir / name;
    // An existing file is reused without looking at its content, so a given name must always be
    // passed with the same bytes.
    if (!std::filesystem::exists(path)) {
        std::filesystem::create_directories(dir);
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before any reader opens it.
        std::ofstream(path, std::ios::binary) << bytes;
    }
    return path;
}

std::size_t read_wide(std::filesystem::path const& path, std::locale const& loc) {
    std::wifstream in;
    // Imbued before open, so that the locale's conversion facet is in place from the first byte
    // read.
    in.imbue(loc);
    in.open(path);
    std::wstring buffer(1 << 16, L'\0');
    std::size_t total = 0;
    // A final read that comes up short sets failbit, yet its characters still count, hence the
    // gcount test. A file of 150000 characters is read as 65536, 65536 and 18928; the read after
    // that extracts nothing and ends the loop.
    while (in.read(&buffer[0], static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0)
        total += static_cast<std::size_t>(in.gcount());
    return total;
}

std::string const& cp1251_text() {
    static std::string const text = [] {
        std::string const piece = "\xCF\xF0\xE8\xE2\xE5\xF2, \xEC\xE8\xF0! The quick brown fox. \xA8\n";
        std::string s;
        while (s.size() < text_bytes()) s += piece;
        return s;
    }();
    return text;
}

// The same text in UTF-8: the same characters for the UTF-8 facets.
std::filesystem::path utf8_file() {
    static std::string const utf8 =
        conv::to_utf<char>(cp1251_text().data(), cp1251_text().data() + cp1251_text().size(),
                           "cp1251", conv::stop);
    return file_of("utf8.txt", utf8);
}

// The file and the locale are prepared before the loop, so the timing covers opening the file,
// reading it and converting it.
void ours_simple_codecvt_read(benchmark::State& state) {
    auto const path = file_of("cp1251.txt", cp1251_text());
    auto const loc = quelm::locale::util::create_simple_codecvt(
        std::locale::classic(), "cp1251", quelm::locale::char_facet_t::wide);
    for (auto _ : state) benchmark::DoNotOptimize(read_wide(path, loc));
    set_bytes(state, cp1251_text().size());
}
void peer_codecvt_utf8_read(benchmark::State& state) {
    auto const path = utf8_file();
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    // The locale takes ownership of the new facet and deletes it with its last reference.
    // codecvt_utf8<wchar_t> inherits the id of the standard wide codecvt, so it replaces the one
    // that wifstream looks up.
    std::locale const loc(std::locale::classic(), new std::codecvt_utf8<wchar_t>);
#pragma GCC diagnostic pop
    for (auto _ : state) benchmark::DoNotOptimize(read_wide(path, loc));
    // The UTF-8 file is larger, but the cp1251 size is counted, one byte for each character, so
    // the three read cases compare by characters read.
    set_bytes(state, cp1251_text().size());
}
void ours_utf8_codecvt_read(benchmark::State& state) {
    auto const path = utf8_file();
    auto const loc = quelm::locale::util::create_utf8_codecvt(std::locale::classic(),
                                                              quelm::locale::char_facet_t::wide);
    for (auto _ : state) benchmark::DoNotOptimize(read_wide(path, loc));
    set_bytes(state, cp1251_text().size());
}

}  // namespace

BENCHMARK(ours_utf_to_utf_8_to_32)->Name("ours/utf_to_utf_8_to_32")->Unit(benchmark::kMillisecond);
BENCHMARK(ours_to_utf_8_to_32)->Name("ours/to_utf_8_to_32")->Unit(benchmark::kMillisecond);
BENCHMARK(peer_iconv_8_to_32)->Name("peer/iconv_8_to_32")->Unit(benchmark::kMillisecond);
BENCHMARK(peer_icu_8_to_32)->Name("peer/icu_8_to_32")->Unit(benchmark::kMillisecond);
BENCHMARK(ours_utf_to_utf_32_to_8)->Name("ours/utf_to_utf_32_to_8")->Unit(benchmark::kMillisecond);
BENCHMARK(ours_from_utf_32_to_8)->Name("ours/from_utf_32_to_8")->Unit(benchmark::kMillisecond);
BENCHMARK(peer_iconv_32_to_8)->Name("peer/iconv_32_to_8")->Unit(benchmark::kMillisecond);
BENCHMARK(peer_icu_32_to_8)->Name("peer/icu_32_to_8")->Unit(benchmark::kMillisecond);
BENCHMARK(ours_simple_codecvt_read)->Name("ours/simple_codecvt_wide_read")->Unit(benchmark::kMillisecond);
BENCHMARK(ours_utf8_codecvt_read)->Name("ours/utf8_codecvt_wide_read")->Unit(benchmark::kMillisecond);
BENCHMARK(peer_codecvt_utf8_read)->Name("peer/codecvt_utf8_wide_read")->Unit(benchmark::kMillisecond);

// Ratios printed by scripts/bench: Shift_JIS 0, GBK 1, EUC-KR 2; ASCII-heavy
// text 0, mixed-script 1.
BENCHMARK(ours_to_utf_double_byte)->Name("ours/to_utf_double_byte_to_utf8")->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
// Registered again below under the between name, so that each ours/ case has a peer/ case with the
// same suffix and the same arguments.
BENCHMARK(peer_double_byte)->Name("peer/to_utf_double_byte_to_utf8")->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(ours_between_double_byte)->Name("ours/between_double_byte_to_utf8")->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(peer_double_byte)->Name("peer/between_double_byte_to_utf8")->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(ours_to_utf_utf8_to_wide)->Name("ours/to_utf_utf8_to_wide")->DenseRange(0, 1)->Unit(benchmark::kMillisecond);
BENCHMARK(peer_utf8_to_wide)->Name("peer/to_utf_utf8_to_wide")->DenseRange(0, 1)->Unit(benchmark::kMillisecond);
BENCHMARK(ours_utf_to_utf_utf8_to_wide)->Name("ours/utf_to_utf_utf8_to_wide")->DenseRange(0, 1)->Unit(benchmark::kMillisecond);
BENCHMARK(peer_utf8_to_wide)->Name("peer/utf_to_utf_utf8_to_wide")->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

// Written out instead of using BENCHMARK_MAIN because the temporary files have to be removed after
// the last benchmark has run.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    std::error_code ec;
    // The overload with an error code doesn't throw on a file system error, so a failed cleanup
    // leaves the exit status at 0. If a filter skipped the read cases, the directory doesn't exist
    // and nothing is removed.
    std::filesystem::remove_all(std::filesystem::temp_directory_path() /
                                    ("quelm_conv_bench_" + std::to_string(::getpid())),
                                ec);
    return 0;
}
