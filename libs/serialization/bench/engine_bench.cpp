// The engine alone, through the in-memory recording archive: one million
// tracked objects saved and loaded through pointers, one million untracked
// values. (The comparison with another library comes with the stream
// formats.)

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include <quelm/serialization/serialization.hpp>
#include <quelm/serialization/vector.hpp>

#include "recording_archive.hpp"

namespace bench {

struct tracked {
    int value = 0;
    template <class Archive>
    void serialize(Archive& ar, unsigned) {
        ar & value;
    }
};

struct untracked {
    int a = 0;
    int b = 0;
    template <class Archive>
    void serialize(Archive& ar, unsigned) {
        ar & a & b;
    }
};

}  // namespace bench

// With tracking off, the engine keeps no object numbers for this class; bench::tracked has no such
// line and stays on the default. The macro sits outside namespace bench, hence the qualified name,
// and ahead of the benchmarks that save and load the type.
QUELM_CLASS_TRACKING(bench::untracked, track_never)

namespace {

constexpr std::size_t count = 1'000'000;

using quelm::archive::item;
using quelm::archive::recording_iarchive;
using quelm::archive::recording_oarchive;

std::vector<bench::tracked> make_objects() {
    std::vector<bench::tracked> objects(count);
    for (std::size_t i = 0; i < count; ++i) objects[i].value = int(i);
    return objects;
}

// The pointers refer into the vector's own storage, so it must outlive them and must not be
// resized. All addresses differ, so a save meets a million separate objects and no repeats.
std::vector<bench::tracked*> pointers_to(std::vector<bench::tracked>& objects) {
    std::vector<bench::tracked*> pointers;
    for (auto& o : objects) pointers.push_back(&o);
    return pointers;
}

// Untimed setup for the load benchmarks: saves the value once and returns the recorded items,
// which every iteration then reads again.
template <class T>
std::vector<item> save_items(T const& value) {
    std::vector<item> items;
    items.reserve(3 * count + 16);
    recording_oarchive oa(items);
    oa << value;
    return items;
}

void save_tracked_pointers(benchmark::State& state) {
    auto objects = make_objects();
    auto pointers = pointers_to(objects);
    std::vector<item> items;
    items.reserve(3 * count + 16);  // measure the engine, not the list's growth
    for (auto _ : state) {
        // Clearing keeps the capacity, so each pass reuses the 3,000,016 reserved slots.
        items.clear();
        // A new archive each pass starts with no known objects; a reused one would find every
        // object already stored and write only references to them.
        recording_oarchive oa(items);
        oa << pointers;
        benchmark::DoNotOptimize(items.data());
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(save_tracked_pointers)->Name("ours/save_1M_tracked_through_pointers")->Unit(benchmark::kMillisecond);

void load_tracked_pointers(benchmark::State& state) {
    auto objects = make_objects();
    auto items = save_items(pointers_to(objects));
    for (auto _ : state) {
        std::vector<bench::tracked*> loaded;
        {
            // The inner scope ends the archive before the timer pauses, so its teardown is part of
            // the measured time.
            recording_iarchive ia(items);
            ia >> loaded;
        }
        state.PauseTiming();
        // Loading through raw pointers creates the objects on the heap and leaves them to the
        // caller. The saved pointers were distinct, so each object is deleted once.
        for (auto* p : loaded) delete p;
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(load_tracked_pointers)->Name("ours/load_1M_tracked_through_pointers")->Unit(benchmark::kMillisecond);

void save_untracked_values(benchmark::State& state) {
    std::vector<bench::untracked> values(count);
    std::vector<item> items;
    items.reserve(3 * count + 16);
    for (auto _ : state) {
        items.clear();
        recording_oarchive oa(items);
        oa << values;
        benchmark::DoNotOptimize(items.data());
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(save_untracked_values)->Name("ours/save_1M_untracked_values")->Unit(benchmark::kMillisecond);

void load_untracked_values(benchmark::State& state) {
    std::vector<bench::untracked> values(count);
    auto items = save_items(values);
    for (auto _ : state) {
        // Declared inside the loop, so growing and destroying the vector is timed too, unlike the
        // deletes of the pointer benchmark.
        std::vector<bench::untracked> loaded;
        recording_iarchive ia(items);
        ia >> loaded;
        benchmark::DoNotOptimize(loaded.data());
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(load_untracked_values)->Name("ours/load_1M_untracked_values")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
