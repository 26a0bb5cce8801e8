// Writes seed inputs for the text_iarchive, binary_iarchive and xml_iarchive fuzz
// targets: the graphs of make_seeds.cpp saved through each archive, after
// the byte that picks their schema.
// usage: make_archive_seeds <corpus root> (writes <root>/serialization_text_iarchive/...
//        and <root>/serialization_binary_iarchive/...)

#include <fstream>
#include <sstream>
#include <string>

#include <quelm/serialization/binary_oarchive.hpp>
#include <quelm/serialization/text_oarchive.hpp>
#include <quelm/serialization/xml_oarchive.hpp>

#include "load_graph_schema.hpp"
#include "seed_graphs.hpp"

QUELM_CLASS_EXPORT_IMPLEMENT(fz::derived_a)
QUELM_CLASS_EXPORT_IMPLEMENT(fz::derived_b)
QUELM_CLASS_EXPORT_IMPLEMENT(fz::smart_a)
QUELM_CLASS_EXPORT_IMPLEMENT(fz::smart_b)

namespace {

template <class OArchive, class Root>
void write(std::string const& path, std::uint8_t mode, Root const& root) {
    std::ostringstream bytes;
    {
        OArchive oa(bytes);
        oa << quelm::serialization::make_nvp("root", root);
    }
    std::ofstream out(path, std::ios::binary);
    out.put(static_cast<char>(mode));
    out << bytes.str();
}

template <class OArchive>
void write_all(std::string const& dir) {
    fz::for_each_seed([&dir](char const* name, std::uint8_t mode, auto const& root) {
        write<OArchive>(dir + "/" + name, mode, root);
    });
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    std::string const root = argv[1];
    write_all<quelm::archive::text_oarchive>(root + "/serialization_text_iarchive");
    write_all<quelm::archive::binary_oarchive>(root + "/serialization_binary_iarchive");
    write_all<quelm::archive::xml_oarchive>(root + "/serialization_xml_iarchive");
    return 0;
}
