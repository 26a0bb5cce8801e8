// Writes seed inputs for the wide archive fuzz targets: the sample graphs
// saved through each wide archive, after the byte that picks their schema,
// as the memory of the wide characters.
// usage: wserialization_make_seeds <corpus root> (writes
//        <root>/wserialization_text_wiarchive/... and
//        <root>/wserialization_binary_wiarchive/...)

#include <fstream>
#include <sstream>
#include <string>

#include <quelm/wserialization/binary_woarchive.hpp>
#include <quelm/wserialization/text_woarchive.hpp>

#include "load_graph_schema.hpp"
#include "seed_graphs.hpp"

QUELM_CLASS_EXPORT_IMPLEMENT(fz::derived_a)
QUELM_CLASS_EXPORT_IMPLEMENT(fz::derived_b)
QUELM_CLASS_EXPORT_IMPLEMENT(fz::smart_a)
QUELM_CLASS_EXPORT_IMPLEMENT(fz::smart_b)

namespace {

template <class OArchive, class Root>
void write(std::string const& path, std::uint8_t mode, Root const& root) {
    std::wostringstream units;
    {
        OArchive oa(units);
        oa << quelm::serialization::make_nvp("root", root);
    }
    std::wstring const text = units.str();
    std::ofstream out(path, std::ios::binary);
    out.put(static_cast<char>(mode));
    out.write(reinterpret_cast<char const*>(text.data()),
              std::streamsize(text.size() * sizeof(wchar_t)));
}

template <class OArchive>
void write_all(std::string const& dir) {
    fz::seed_graphs graphs;
    write<OArchive>(dir + "/raw_empty", 0, graphs.empty_raw);
    write<OArchive>(dir + "/raw_ring", 0, graphs.ring);
    write<OArchive>(dir + "/smart_empty", 1, graphs.empty_smart);
    write<OArchive>(dir + "/smart_graph", 1, graphs.graph);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    std::string const root = argv[1];
    write_all<quelm::archive::text_woarchive>(root + "/wserialization_text_wiarchive");
    write_all<quelm::archive::binary_woarchive>(root + "/wserialization_binary_wiarchive");
    return 0;
}
