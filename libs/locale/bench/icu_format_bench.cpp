// Localised output through the ICU backend's facets against ICU called
// directly, and against std::num_put of the classic locale: doubles written
// with number display in de_DE, and times with date-time display. Goal: the
// facet road within 1.5 times calling ICU directly.

#include <cstdlib>
#include <locale>
#include <memory>
#include <ostream>
#include <streambuf>
#include <string>

#include <benchmark/benchmark.h>
#include <unicode/datefmt.h>
#include <unicode/numfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <quelm/locale/generator.hpp>
#include <quelm/locale/ios_info.hpp>

namespace {

using namespace quelm::locale;

// Keeps only the last bytes written: the cost measured is formatting.
class discarding_buffer final : public std::streambuf {
public:
    discarding_buffer() { setp(buf_, buf_ + 256); }

protected:
    int_type overflow(int_type c) override {
        setp(buf_, buf_ + 256);
        return traits_type::not_eof(c);
    }

private:
    char buf_[256];
};

std::locale const& german() {
    static std::locale const l = [] {
        setenv("TZ", "UTC", 1);
        return generator().generate("de_DE.UTF-8");
    }();
    return l;
}

void facet_road(benchmark::State& state, std::uint64_t display) {
    discarding_buffer buf;
    std::ostream out(&buf);
    out.imbue(german());
    ios_info::get(out).display_flags(display);
    ios_info::get(out).time_zone("UTC");
    double v = 1234.5;
    for (auto _ : state) {
        out << v;
        v += 1.25;
    }
    state.SetItemsProcessed(state.iterations());
}

void ours_number(benchmark::State& state) { facet_road(state, flags::number); }
void ours_datetime(benchmark::State& state) { facet_road(state, flags::datetime); }

// ICU's own formatter with the conversion to UTF-8 the facet also does.
void peer_number(benchmark::State& state) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::NumberFormat> f(
        icu::NumberFormat::createInstance(icu::Locale("de_DE"), status));
    double v = 1234.5;
    std::string text;
    for (auto _ : state) {
        icu::UnicodeString s;
        f->format(v, s);
        text.clear();
        s.toUTF8String(text);
        benchmark::DoNotOptimize(text.data());
        v += 1.25;
    }
    state.SetItemsProcessed(state.iterations());
}

void peer_datetime(benchmark::State& state) {
    std::unique_ptr<icu::DateFormat> f(icu::DateFormat::createDateTimeInstance(
        icu::DateFormat::kMedium, icu::DateFormat::kMedium, icu::Locale("de_DE")));
    f->adoptTimeZone(icu::TimeZone::createTimeZone("UTC"));
    double v = 1234.5;
    std::string text;
    for (auto _ : state) {
        icu::UnicodeString s;
        f->format(v * 1000.0, s);
        text.clear();
        s.toUTF8String(text);
        benchmark::DoNotOptimize(text.data());
        v += 1.25;
    }
    state.SetItemsProcessed(state.iterations());
}

void std_classic_number(benchmark::State& state) {
    discarding_buffer buf;
    std::ostream out(&buf);
    double v = 1234.5;
    for (auto _ : state) {
        out << v;
        v += 1.25;
    }
    state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(ours_number)->Name("ours/number_de_double")->Iterations(1000000);
BENCHMARK(peer_number)->Name("peer/number_de_double")->Iterations(1000000);
BENCHMARK(std_classic_number)->Name("peer/std_num_put_classic_double")->Iterations(1000000);
BENCHMARK(ours_datetime)->Name("ours/datetime_de")->Iterations(1000000);
BENCHMARK(peer_datetime)->Name("peer/datetime_de")->Iterations(1000000);
BENCHMARK_MAIN();
