// Writing numbers through the formatting facet in its default display
// against the standard facet of the classic locale, on the same stream
// buffer. Goal: ours within 1.2 times the standard facet's time.

#include <cstdint>
#include <locale>
#include <ostream>
#include <streambuf>

#include <benchmark/benchmark.h>

#include <quelm/locale/util/number_format.hpp>

namespace {

// Keeps only the last bytes written: the cost measured is formatting.
template <class CharT>
class discarding_buffer final : public std::basic_streambuf<CharT> {
public:
    // The whole array is the put area from the start, so a write is a plain store until 256 units
    // have piled up.
    discarding_buffer() { this->setp(buf_, buf_ + 256); }

protected:
    typename std::basic_streambuf<CharT>::int_type overflow(
        typename std::basic_streambuf<CharT>::int_type c) override {
        this->setp(buf_, buf_ + 256);
        // The unit that did not fit is dropped along with the full buffer. The return value must
        // differ from eof, since eof would make the stream set badbit and skip later writes,
        // leaving the loop to time nothing.
        return std::char_traits<CharT>::not_eof(c);
    }

private:
    CharT buf_[256];
};

template <class CharT>
std::locale locale_of(bool ours) {
    // Both sides start from the classic locale and differ by this one facet, so the gap between
    // their times comes from the facet alone.
    return ours ? std::locale(std::locale::classic(), new quelm::locale::util::base_num_format<CharT>())
                : std::locale::classic();
}

template <class CharT, class T>
void write_numbers(benchmark::State& state, bool ours, T first, T step, int precision) {
    discarding_buffer<CharT> buffer;
    std::basic_ostream<CharT> out(&buffer);
    out.imbue(locale_of<CharT>(ours));
    // A negative precision keeps the stream's defaults, six significant digits in general
    // notation: the standard facet writes 3.14159265 as 3.14159. With precision 2 and fixed,
    // 1234.5678 becomes 1234.57.
    if (precision >= 0) {
        out.setf(std::ios_base::fixed, std::ios_base::floatfield);
        out.precision(precision);
    }
    T v = first;
    for (auto _ : state) {
        out << v;
        // The step changes the digits on each pass: 1234567 is followed by 1242486.
        v += step;
    }
    state.SetItemsProcessed(state.iterations());
}

void long_ours(benchmark::State& s) { write_numbers<char, long>(s, true, 1234567, 7919, -1); }
void long_peer(benchmark::State& s) { write_numbers<char, long>(s, false, 1234567, 7919, -1); }
void double_ours(benchmark::State& s) { write_numbers<char, double>(s, true, 3.14159265, 1.25e-3, -1); }
void double_peer(benchmark::State& s) { write_numbers<char, double>(s, false, 3.14159265, 1.25e-3, -1); }
void fixed2_ours(benchmark::State& s) { write_numbers<char, double>(s, true, 1234.5678, 0.37, 2); }
void fixed2_peer(benchmark::State& s) { write_numbers<char, double>(s, false, 1234.5678, 0.37, 2); }
void wide_long_ours(benchmark::State& s) { write_numbers<wchar_t, long>(s, true, 1234567, 7919, -1); }
void wide_long_peer(benchmark::State& s) { write_numbers<wchar_t, long>(s, false, 1234567, 7919, -1); }

// Each ours/ name has a peer/ twin with the same values and precision, so the two times can be
// divided directly.
BENCHMARK(long_ours)->Name("ours/long");
BENCHMARK(long_peer)->Name("peer/long");
BENCHMARK(double_ours)->Name("ours/double");
BENCHMARK(double_peer)->Name("peer/double");
BENCHMARK(fixed2_ours)->Name("ours/double_fixed2");
BENCHMARK(fixed2_peer)->Name("peer/double_fixed2");
BENCHMARK(wide_long_ours)->Name("ours/wide_long");
BENCHMARK(wide_long_peer)->Name("peer/wide_long");

}  // namespace

BENCHMARK_MAIN();
