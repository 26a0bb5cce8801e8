// Generating a locale (from the cache, and anew) and finding a stream's
// formatting state. No peer offers these operations; the figures are ours.

#include <sstream>
#include <string>

#include <benchmark/benchmark.h>

#include <quelm/locale/generator.hpp>
#include <quelm/locale/info.hpp>
#include <quelm/locale/ios_info.hpp>

namespace {

using namespace quelm::locale;

// What a real backend does at the least: one facet for the information category.
class info_backend final : public localization_backend {
public:
    localization_backend* clone() const override { return new info_backend(*this); }
    void set_option(std::string const& name, std::string const& value) override {
        if (name == "locale") name_ = value;
    }
    void clear_options() override { name_.clear(); }
    std::locale install(std::locale const& base, category_t category, char_facet_t) override {
        return category == category_t::information ? util::create_info(base, name_) : base;
    }

private:
    std::string name_;
};

localization_backend_manager three_backends() {
    localization_backend_manager m;
    for (char const* name : {"icu", "winapi", "std"})
        m.add_backend(name, std::make_unique<info_backend>());
    return m;
}

void generate_cached(benchmark::State& state) {
    generator gen(three_backends());
    gen.locale_cache_enabled(true);
    gen.generate("de_DE.UTF-8");
    for (auto _ : state) benchmark::DoNotOptimize(gen.generate("de_DE.UTF-8"));
}
BENCHMARK(generate_cached)->Name("ours/generate_cached");

void generate_new(benchmark::State& state) {
    generator gen(three_backends());
    for (auto _ : state) benchmark::DoNotOptimize(gen.generate("de_DE.UTF-8"));
}
BENCHMARK(generate_new)->Name("ours/generate_new");

void ios_info_lookup(benchmark::State& state) {
    std::ostringstream out;
    ios_info::get(out);
    for (auto _ : state) benchmark::DoNotOptimize(ios_info::get(out).display_flags());
}
BENCHMARK(ios_info_lookup)->Name("ours/ios_info_get");

}  // namespace

BENCHMARK_MAIN();
