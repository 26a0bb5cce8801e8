// Writes seed inputs for the load_graph fuzz target: graphs of both schemas
// saved through the recording archive, as the target's bytes.
// usage: make_seeds <corpus directory>

#include <fstream>
#include <string>

#include "load_graph_schema.hpp"
#include "seed_graphs.hpp"

QUELM_CLASS_EXPORT_IMPLEMENT(fz::derived_a)
QUELM_CLASS_EXPORT_IMPLEMENT(fz::derived_b)
QUELM_CLASS_EXPORT_IMPLEMENT(fz::smart_a)
QUELM_CLASS_EXPORT_IMPLEMENT(fz::smart_b)

namespace {

template <class Root>
void write(std::string const& path, std::uint8_t mode, Root const& root) {
    std::vector<quelm::archive::item> items;
    {
        quelm::archive::recording_oarchive oa(items);
        oa << root;
    }
    auto bytes = quelm::archive::bytes_from_items(items);
    std::ofstream out(path, std::ios::binary);
    out.put(static_cast<char>(mode));
    out.write(reinterpret_cast<char const*>(bytes.data()), std::streamsize(bytes.size()));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    std::string const dir = argv[1];

    fz::seed_graphs graphs;
    write(dir + "/raw_empty", 0, graphs.empty_raw);
    write(dir + "/raw_ring", 0, graphs.ring);
    write(dir + "/smart_empty", 1, graphs.empty_smart);
    write(dir + "/smart_graph", 1, graphs.graph);
    return 0;
}
