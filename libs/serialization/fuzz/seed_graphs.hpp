#pragma once

// The sample graphs the seed makers save: both schemas of
// load_graph_schema.hpp, empty and filled (a ring of raw pointers with
// polymorphic peers; shared, unique and polymorphic smart pointers).

#include "load_graph_schema.hpp"

namespace fz {

struct seed_graphs {
    raw_root empty_raw;
    node n1, n2, n3;
    derived_a a;
    derived_b b;
    raw_root ring;
    smart_root empty_smart;
    smart_root graph;

    seed_graphs() {
        n1.value = 1;
        n1.next = &n2;
        n2.next = &n3;
        n3.next = &n1;
        n1.other = &n3;
        n2.more = {&n1, &n3, nullptr};
        n3.name = "three";
        a.numbers = {1, 2, 3};
        a.inner.s = "inner";
        b.m[4].s = "four";
        b.w = L"wide";
        a.peer = &b;
        b.peer = &a;
        ring.head = &n1;
        ring.poly = &a;
        ring.leaves = {{1, "x"}, {2, "y"}};
        ring.single.a = 9;
        ring.p = {3, "pair"};
        ring.bases = {&b, &a, nullptr};

        auto sa = std::make_shared<smart_a>();
        auto sb = std::make_shared<smart_b>();
        sb->names = {{1, "one"}};
        sb->maybe = 5;
        sb->child = std::make_unique<smart_a>();
        sb->owned = std::make_unique<leaf>();
        sa->kids = {sb, sb, nullptr};
        sa->peer = sb;
        graph.a = sa;
        graph.b = std::make_unique<smart_b>();
        graph.c = {sa, sb};
        graph.values = {{7, "seven"}};
        graph.shared_leaf = std::make_shared<leaf>();
    }
    seed_graphs(seed_graphs const&) = delete;
    seed_graphs& operator=(seed_graphs const&) = delete;
};

// Calls write(file name, schema byte, root) for each sample graph.
template <class Write>
void for_each_seed(Write&& write) {
    seed_graphs graphs;
    write("raw_empty", 0, graphs.empty_raw);
    write("raw_ring", 0, graphs.ring);
    write("smart_empty", 1, graphs.empty_smart);
    write("smart_graph", 1, graphs.graph);
}

}  // namespace fz
