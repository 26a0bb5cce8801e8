// Reading an XML document from a stream into a property tree, against
// pugixml loading the same stream into its document (its default options):
// a GraphML-shaped document, an attribute-heavy one and one of tiny elements,
// 32-50 MB each. Each iteration reads a fresh stream over the same text.
// Both report the peak of the heap used while reading, as a multiple of the
// input's size (counter peak_per_input_byte), and the peak of the resident
// memory over what was resident before (peak_resident_per_input_byte: pages
// actually touched, without the untouched slack of aligned blocks that the
// heap count includes), measured in one extra read before the timed ones,
// so that counting costs the timed reads nothing; that read's
// time is counter first_read_ms (the first read of the process when one case
// is run alone).
//
// The allocator's policy is pinned to glibc's initial one (blocks of 128 KiB
// and more are mapped, and a free top of the heap above 128 KiB goes back to
// the system): left alone, glibc raises both limits after the first large
// block is freed, so a side that runs after another finds its memory already
// faulted in and never returned, and the two sides' times depend on their
// order. Pinned, every read faults in what it uses, as a one-shot reader does.

// The counting operator new and delete pair with malloc and free on purpose.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>
#include <pugixml.hpp>
#include <sstream>
#include <string>

#include <quelm/property_tree/ptree.hpp>
#include <quelm/property_tree/xml_parser.hpp>

#include "graphml_document.hpp"

namespace {

// Live and peak heap bytes of the process (usable sizes, so allocator rounding
// counts), from the global operator new and pugixml's allocation functions.
std::atomic<bool> counting{false};
std::atomic<std::size_t> live_bytes{0};
std::atomic<std::size_t> peak_bytes{0};

void count_allocation(void* block) noexcept {
    if (!block || !counting.load(std::memory_order_relaxed)) return;
    std::size_t const now = live_bytes += malloc_usable_size(block);
    std::size_t peak = peak_bytes.load(std::memory_order_relaxed);
    while (now > peak && !peak_bytes.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
}

void count_release(void* block) noexcept {
    if (block && counting.load(std::memory_order_relaxed)) live_bytes -= malloc_usable_size(block);
}

// The peak heap use of one call of `read`, beyond what was live before it.
template <class Read>
std::size_t peak_of(Read read) {
    live_bytes = 0;
    peak_bytes = 0;
    counting = true;
    read();
    counting = false;
    return peak_bytes.load();
}

void* counted_malloc(std::size_t size) {
    void* block = std::malloc(size);
    count_allocation(block);
    return block;
}

void counted_free(void* block) {
    count_release(block);
    std::free(block);
}

std::string attribute_heavy() {
    std::string text = "<nodes>\n";
    for (int i = 0; text.size() < (32u << 20); ++i) {
        std::string const n = std::to_string(i);
        text += "  <n id=\"n" + n + "\" x=\"" + n + ".25\" y='-" + n + ".5' label=\"node number " + n +
                "\" color=\"#a0b0c0\"/>\n";
    }
    return text + "</nodes>\n";
}

std::string tiny_elements() {
    std::string text = "<r>";
    for (int i = 0; text.size() < (32u << 20); ++i) text += "<a>" + std::to_string(i % 10) + "</a>";
    return text + "</r>\n";
}

std::string const& input(int which) {
    static std::string const inputs[] = {graphml_shaped(), attribute_heavy(), tiny_elements()};
    return inputs[which];
}

// A "Vm...:" line of /proc/self/status in bytes, or -1.
double status_bytes(char const* field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.compare(0, std::strlen(field), field) == 0) return 1024.0 * std::atof(line.c_str() + std::strlen(field));
    return -1;
}

// Starts the resident peak (VmHWM) afresh at the current resident size.
bool reset_resident_peak() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return static_cast<bool>(clear);
}

// The counted read: peak heap, peak resident growth (or -1), milliseconds.
struct first_read {
    std::size_t peak;
    double resident_peak;
    double milliseconds;
};

template <class Read>
first_read count_first(Read read) {
    bool const resident = reset_resident_peak();
    double const resident_before = status_bytes("VmRSS:");
    auto const start = std::chrono::steady_clock::now();
    std::size_t const peak = peak_of(read);
    double const milliseconds =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    double const resident_peak = resident ? status_bytes("VmHWM:") - resident_before : -1;
    return {peak, resident_peak, milliseconds};
}

void report(benchmark::State& state, std::string const& text, first_read first) {
    double const size = static_cast<double>(text.size());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
    state.counters["peak_per_input_byte"] = static_cast<double>(first.peak) / size;
    if (first.resident_peak >= 0) state.counters["peak_resident_per_input_byte"] = first.resident_peak / size;
    state.counters["first_read_ms"] = first.milliseconds;
}

void ours_read(std::istream& stream) {
    namespace pt = quelm::property_tree;
    pt::ptree tree;
    pt::xml_parser::read_xml_internal(stream, tree, pt::xml_parser::trim_whitespace, "bench.xml");
    benchmark::DoNotOptimize(tree.size());
}

bool peer_read(std::istream& stream) {
    pugi::xml_document document;
    bool const loaded = document.load(stream);
    benchmark::DoNotOptimize(document.first_child());
    return loaded;
}

void ours(benchmark::State& state, int which) {
    std::string const& text = input(which);
    std::istringstream counted(text);  // its copy of the text is made before the count starts
    first_read const first = count_first([&] { ours_read(counted); });
    for (auto _ : state) {
        std::istringstream stream(text);
        ours_read(stream);
    }
    report(state, text, first);
}

void peer(benchmark::State& state, int which) {
    std::string const& text = input(which);
    std::istringstream counted(text);
    first_read const first = count_first([&] { peer_read(counted); });
    for (auto _ : state) {
        std::istringstream stream(text);
        if (!peer_read(stream)) state.SkipWithError("pugixml refused the input");
    }
    report(state, text, first);
}

void register_all() {
    pugi::set_memory_management_functions(counted_malloc, counted_free);
    char const* names[] = {"graphml_50MB", "attributes_32MB", "tiny_elements_32MB"};
    for (int which = 0; which < 3; ++which) {
        std::string const name = std::string("read_xml/") + names[which];
        benchmark::RegisterBenchmark(("ours/" + name).c_str(), ours, which)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("peer/" + name).c_str(), peer, which)->Unit(benchmark::kMillisecond);
    }
}

}  // namespace

void* operator new(std::size_t size) {
    void* block = std::malloc(size ? size : 1);
    if (!block) throw std::bad_alloc();
    count_allocation(block);
    return block;
}

void operator delete(void* block) noexcept {
    count_release(block);
    std::free(block);
}

void operator delete(void* block, std::size_t) noexcept {
    count_release(block);
    std::free(block);
}

void* operator new(std::size_t size, std::align_val_t alignment) {
    void* block = std::aligned_alloc(static_cast<std::size_t>(alignment),
                                     (size + static_cast<std::size_t>(alignment) - 1) &
                                         ~(static_cast<std::size_t>(alignment) - 1));
    if (!block) throw std::bad_alloc();
    count_allocation(block);
    return block;
}

void operator delete(void* block, std::align_val_t) noexcept {
    count_release(block);
    std::free(block);
}

void operator delete(void* block, std::size_t, std::align_val_t) noexcept {
    count_release(block);
    std::free(block);
}

int main(int argc, char** argv) {
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    mallopt(M_TRIM_THRESHOLD, 128 * 1024);
    register_all();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
