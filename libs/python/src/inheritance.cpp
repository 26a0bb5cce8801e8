// The cast graph: a type index, the upcast graph and the full graph (upcasts
// and downcasts), shortest-distance rows per target, and the result cache.

#include <quelm/python/object/inheritance.hpp>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <queue>
#include <tuple>
#include <vector>

namespace quelm::python::objects {

namespace {

using vertex_t = std::uint64_t;
constexpr std::uint64_t unknown_distance = std::numeric_limits<std::uint64_t>::max();
constexpr std::int64_t unreachable = std::numeric_limits<std::int64_t>::min();

void* cast_identity(void* p) {
    return p;
}

struct edge {
    vertex_t other;  // the target of an outgoing edge, the source of an incoming one
    cast_function cast;
};

struct cast_graph {
    std::vector<std::vector<edge>> out, in;
    // Row t, column v: edges on a shortest path from v to t; a row whose
    // diagonal entry is 0 has been computed.
    std::vector<std::uint64_t> distance_matrix;

    std::size_t size() const noexcept { return out.size(); }
    void add_vertex() {
        out.emplace_back();
        in.emplace_back();
    }
    void add_edge(vertex_t source, vertex_t target, cast_function cast) {
        out[source].push_back({target, cast});
        in[target].push_back({source, cast});
        // A new edge can shorten or open paths to any target: every row is
        // recomputed on its next use.
        distance_matrix.clear();
    }

    // The row of distances to `target`, computed on first use by a
    // breadth-first search along the incoming edges.
    std::uint64_t const* distances_to(vertex_t target) {
        std::size_t const n = size();
        if (distance_matrix.size() != n * n) distance_matrix.assign(n * n, unknown_distance);
        std::uint64_t* row = distance_matrix.data() + target * n;
        if (row[target] == 0) return row;
        row[target] = 0;
        std::vector<unsigned char> colour(n, 0);  // white, grey, black
        std::vector<vertex_t> pending{target};  // first in, first out from `head`
        colour[target] = 1;
        for (std::size_t head = 0; head < pending.size(); ++head) {
            vertex_t u = pending[head];
            for (edge const& e : in[u]) {
                if (colour[e.other] != 0) continue;
                row[e.other] = row[u] + 1;
                colour[e.other] = 1;
                pending.push_back(e.other);
            }
            colour[u] = 2;
        }
        return row;
    }
};

struct index_entry {
    type_info type;
    vertex_t vertex;
    dynamic_id_getter get_dynamic_id;
};

struct cache_entry {
    type_info source, target;
    std::int64_t offset;
    type_info dynamic_type;
    std::int64_t result;  // target address minus source address, or unreachable
};

int compare(type_info const& a, type_info const& b) noexcept {
    if (a.mangled_name() == b.mangled_name()) return 0;
    return std::strcmp(a.mangled_name(), b.mangled_name());
}

bool key_less(cache_entry const& a, cache_entry const& b) noexcept {
    if (int c = compare(a.source, b.source)) return c < 0;
    if (int c = compare(a.target, b.target)) return c < 0;
    if (a.offset != b.offset) return a.offset < b.offset;
    return compare(a.dynamic_type, b.dynamic_type) < 0;
}

bool key_equal(cache_entry const& a, cache_entry const& b) noexcept {
    return !key_less(a, b) && !key_less(b, a);
}

struct cast_state {
    std::vector<index_entry> type_index;  // sorted by type name
    cast_graph up_cast_graph, full_cast_graph;
    std::vector<cache_entry> cast_cache;  // sorted by key
    std::size_t expected_cache_length = 0;
};

cast_state& state() {
    static cast_state s;
    return s;
}

std::vector<index_entry>::iterator type_position(std::vector<index_entry>& index, type_info t) {
    return std::lower_bound(index.begin(), index.end(), t,
                            [](index_entry const& e, type_info const& x) { return e.type < x; });
}

index_entry* find_entry(type_info t) {
    auto& index = state().type_index;
    auto at = type_position(index, t);
    return at != index.end() && at->type == t ? &*at : nullptr;
}

std::size_t demand_cast_vertex(type_info t) {
    cast_state& s = state();
    auto at = type_position(s.type_index, t);
    if (at != s.type_index.end() && at->type == t) return static_cast<std::size_t>(at - s.type_index.begin());
    vertex_t v = s.full_cast_graph.size();
    s.full_cast_graph.add_vertex();
    s.up_cast_graph.add_vertex();
    at = s.type_index.insert(at, index_entry{t, v, nullptr});
    return static_cast<std::size_t>(at - s.type_index.begin());
}

struct queued {
    std::uint64_t distance;
    void* address;
    vertex_t vertex;
    cast_function cast;
    friend bool operator<(queued const& a, queued const& b) noexcept {
        return a.distance < b.distance;
    }
};

// The address of p (at vertex `source`) seen as `target`, or null.
void* search(cast_graph& graph, void* p, vertex_t source, vertex_t target) {
    std::uint64_t const* distance = graph.distances_to(target);
    if (distance[source] == unknown_distance) return nullptr;
    std::priority_queue<queued> pending;
    pending.push({distance[source], p, source, &cast_identity});
    std::vector<std::pair<vertex_t, void*>> visited;
    while (!pending.empty()) {
        queued top = pending.top();
        pending.pop();
        void* address = top.cast(top.address);
        if (!address) continue;
        if (top.vertex == target) return address;
        std::pair<vertex_t, void*> here{top.vertex, address};
        auto at = std::lower_bound(visited.begin(), visited.end(), here);
        if (at != visited.end() && *at == here) continue;
        visited.insert(at, here);
        for (edge const& e : graph.out[top.vertex])
            pending.push({distance[e.other], address, e.other, e.cast});
    }
    return nullptr;
}

void* convert_type(void* p, type_info source, type_info target, bool polymorphic) {
    cast_state& s = state();
    std::int64_t offset = 0;
    type_info dynamic_type = source;
    index_entry* from = nullptr;
    if (polymorphic) {
        from = find_entry(source);
        if (!from || !from->get_dynamic_id) return nullptr;
        dynamic_id_t id = from->get_dynamic_id(p);
        offset = static_cast<char*>(p) - static_cast<char*>(id.first);
        dynamic_type = id.second;
    }
    // Only pairs of registered types are ever cached, so a hit needs no
    // look at the type index.
    cache_entry key{source, target, offset, dynamic_type, 0};
    auto at = std::lower_bound(s.cast_cache.begin(), s.cast_cache.end(), key, &key_less);
    if (at != s.cast_cache.end() && key_equal(*at, key)) {
        if (at->result == unreachable) return nullptr;
        return static_cast<char*>(p) + at->result;
    }
    if (!from) from = find_entry(source);
    index_entry* to = find_entry(target);
    if (!from || !to) return nullptr;
    cast_graph& graph = polymorphic && dynamic_type != source ? s.full_cast_graph : s.up_cast_graph;
    void* found = search(graph, p, from->vertex, to->vertex);
    key.result = found ? static_cast<char*>(found) - static_cast<char*>(p) : unreachable;
    s.cast_cache.insert(at, key);
    return found;
}

}  // namespace

void add_cast(type_info source, type_info target, cast_function cast, bool is_downcast) {
    cast_state& s = state();
    if (s.cast_cache.size() > s.expected_cache_length) {
        s.cast_cache.erase(std::remove_if(s.cast_cache.begin(), s.cast_cache.end(),
                                          [](cache_entry const& e) { return e.result == unreachable; }),
                           s.cast_cache.end());
        s.expected_cache_length = s.cast_cache.size();
    }
    s.type_index.reserve(s.type_index.size() + 2);
    demand_cast_vertex(source);
    vertex_t to = s.type_index[demand_cast_vertex(target)].vertex;
    vertex_t from = find_entry(source)->vertex;  // the target's entry may have moved it
    if (!is_downcast) s.up_cast_graph.add_edge(from, to, cast);
    s.full_cast_graph.add_edge(from, to, cast);
}

void register_dynamic_id_aux(type_info polymorphic_type, dynamic_id_getter getter) {
    state().type_index[demand_cast_vertex(polymorphic_type)].get_dynamic_id = getter;
}

void* find_static_type(void* p, type_info source, type_info target) {
    return convert_type(p, source, target, false);
}

void* find_dynamic_type(void* p, type_info source, type_info target) {
    return convert_type(p, source, target, true);
}

}  // namespace quelm::python::objects
