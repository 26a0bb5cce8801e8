// Parsing speed of the in-place DOM parser against pugixml (in place, its
// default options) and libxml2 (xmlReadMemory), on the same inputs:
// attribute-heavy, entity-heavy, and a 50 MB GraphML-shaped document.
// In-place parsers get a fresh copy of the input each iteration; that copy is
// part of their time. Ours uses the option set of the GraphML reader (trim
// and collapse); "ours/<case>.untrimmed" shows the option set without them.

#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstring>
#include <memory>
#include <pugixml.hpp>
#include <string>
#include <vector>

#include <quelm/property_tree/detail/xml_dom.hpp>

#include "graphml_document.hpp"

namespace {

namespace xd = quelm::property_tree::detail::xml_dom;

// Times three parsers on three generated texts, with one benchmark registered per parser, option
// set and text. register_all() passes an index that input() maps to a text built once and then
// only read. The in-place runs copy that text into their own buffer before every parse, while
// libxml2 reads it directly. Throughput is counted in input bytes, which keeps the parsers
// comparable whatever tree they build.
std::string attribute_heavy() {
    std::string text = "<nodes>\n";
    for (int i = 0; text.size() < (8u << 20); ++i) {
        std::string const n = std::to_string(i);
        text += "  <n id=\"n" + n + "\" x=\"" + n + ".25\" y='-" + n + ".5' label=\"node number " + n +
                "\" color=\"#a0b0c0\" shape=\"box\" width=\"1.75\" height=\"0.5\"/>\n";
    }
    return text + "</nodes>\n";
}

std::string entity_heavy() {
    std::string text = "<doc>\n";
    // Named, decimal and hexadecimal references are mixed, and they shrink by different amounts:
    // "&#65;" goes from 5 characters to 1 byte, "&#x263A;" from 8 to 3 bytes of UTF-8.
    for (int i = 0; text.size() < (8u << 20); ++i)
        text += "  <p k=\"a&amp;b&lt;" + std::to_string(i) +
                "&gt;\">x &lt; y &amp;&amp; y &gt; z; &quot;q&quot; &apos;&#65;&#x42;&#x263A;&#8364;</p>\n";
    return text + "</doc>\n";
}


// All three texts are built on the first call, which the benchmarks make before their timed loop.
// The order must match the names in register_all().
std::string const& input(int which) {
    static std::string const inputs[] = {attribute_heavy(), entity_heavy(), graphml_shaped()};
    return inputs[which];
}

void set_bytes(benchmark::State& state, std::string const& text) {
    // Both factors are widened first: 41 passes over a 50 MiB text already exceed a 32-bit int.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

template <unsigned Flags>
void ours(benchmark::State& state, int which) {
    std::string const& text = input(which);
    std::vector<char> buffer(text.size() + 1);
    auto document = std::make_unique<xd::dom_document>();
    for (auto _ : state) {
        // Parsing changes the buffer, so every pass needs the text again. The extra byte is the
        // closing NUL, which marks the end for parse(), as it gets no length.
        std::memcpy(buffer.data(), text.c_str(), text.size() + 1);
        // The previous document is destroyed here, so tearing down a tree is part of the measured
        // time.
        document = std::make_unique<xd::dom_document>();
        document->parse<Flags>(buffer.data());
        benchmark::DoNotOptimize(document->first_child());
    }
    set_bytes(state, text);
}

void pugixml_inplace(benchmark::State& state, int which) {
    std::string const& text = input(which);
    std::vector<char> buffer(text.size() + 1);
    for (auto _ : state) {
        std::memcpy(buffer.data(), text.c_str(), text.size() + 1);
        pugi::xml_document document;
        auto result = document.load_buffer_inplace(buffer.data(), text.size());
        if (!result) state.SkipWithError(result.description());
        benchmark::DoNotOptimize(document.first_child());
    }
    set_bytes(state, text);
}

void libxml2(benchmark::State& state, int which) {
    std::string const& text = input(which);
    for (auto _ : state) {
        // The length is passed as an int, which the largest text, about 50 MiB, fits.
        // XML_PARSE_HUGE lifts libxml2's built-in size limits.
        xmlDocPtr document = xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr,
                                           XML_PARSE_NONET | XML_PARSE_HUGE);
        if (!document) state.SkipWithError("libxml2 refused the input");
        benchmark::DoNotOptimize(document);
        xmlFreeDoc(document);
    }
    set_bytes(state, text);
}

constexpr unsigned trimmed = xd::parse_flags::trim_text | xd::parse_flags::collapse_whitespace;

void register_all() {
    char const* names[] = {"attributes", "entities", "graphml_50MB"};
    for (int which = 0; which < 3; ++which) {
        std::string const name = names[which];
        // The same run of ours is registered once per peer, so that "peer/libxml2/entities" has a
        // counterpart "ours/libxml2/entities" that differs only in its first part.
        for (char const* peer : {"pugixml/", "libxml2/"})
            benchmark::RegisterBenchmark(("ours/" + (peer + name)).c_str(), ours<trimmed>, which)
                ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("peer/pugixml/" + name).c_str(), pugixml_inplace, which)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("peer/libxml2/" + name).c_str(), libxml2, which)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("ours/" + name + ".untrimmed").c_str(), ours<xd::parse_flags::none>, which)
            ->Unit(benchmark::kMillisecond);
    }
}

}  // namespace

int main(int argc, char** argv) {
    register_all();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // This releases libxml2's global state, so it has to come after the last benchmark that uses
    // the library.
    xmlCleanupParser();
    return 0;
}
