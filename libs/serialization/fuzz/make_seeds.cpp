// Writes seed inputs for the load_graph fuzz target: graphs of both schemas
// saved through the recording archive, as the target's bytes.
// usage: make_seeds <corpus directory>

#include <fstream>
#include <string>

#include "load_graph_schema.hpp"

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

    fz::raw_root empty_raw;
    write(dir + "/raw_empty", 0, empty_raw);

    fz::node n1, n2, n3;
    n1.value = 1;
    n1.next = &n2;
    n2.next = &n3;
    n3.next = &n1;
    n1.other = &n3;
    n2.more = {&n1, &n3, nullptr};
    n3.name = "three";
    fz::derived_a a;
    a.numbers = {1, 2, 3};
    a.inner.s = "inner";
    fz::derived_b b;
    b.m[4].s = "four";
    b.w = L"wide";
    a.peer = &b;
    b.peer = &a;
    fz::raw_root ring;
    ring.head = &n1;
    ring.poly = &a;
    ring.leaves = {{1, "x"}, {2, "y"}};
    ring.single.a = 9;
    ring.p = {3, "pair"};
    ring.bases = {&b, &a, nullptr};
    write(dir + "/raw_ring", 0, ring);

    fz::smart_root empty_smart;
    write(dir + "/smart_empty", 1, empty_smart);

    fz::smart_root graph;
    auto sa = std::make_shared<fz::smart_a>();
    auto sb = std::make_shared<fz::smart_b>();
    sb->names = {{1, "one"}};
    sb->maybe = 5;
    sb->child = std::make_unique<fz::smart_a>();
    sb->owned = std::make_unique<fz::leaf>();
    sa->kids = {sb, sb, nullptr};
    sa->peer = sb;
    graph.a = sa;
    graph.b = std::make_unique<fz::smart_b>();
    graph.c = {sa, sb};
    graph.values = {{7, "seven"}};
    graph.shared_leaf = std::make_shared<fz::leaf>();
    write(dir + "/smart_graph", 1, graph);
    return 0;
}
