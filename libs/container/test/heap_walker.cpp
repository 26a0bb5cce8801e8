/*
 * Checks the global heap's bookkeeping by comparing two independent views of it. The bins are read
 * first, gathering each chunk they link into a set that is then sorted and searched for
 * duplicates. After that the segments are walked chunk by chunk from base to end, and each free
 * chunk other than the victim must be in that set. Equal counts at the end show that the bins hold
 * nothing else. The first failure stops the work and comes back as text, while an empty string
 * means that nothing was found.
 */
#include "heap_walker.hpp"

#include <algorithm>
#include <sstream>
#include <vector>

#include "heap/heap_state.hpp"

namespace quelm::container::testing {

using namespace detail;

namespace {

// The chunks found in bins; sorted once collected.
struct chunk_set {
    std::vector<chunk*> items;
    void add(chunk* c) { items.push_back(c); }
    // Sorts the set and returns false if a chunk was added twice. It must run after the last add
    // and before contains, whose binary search needs sorted items.
    bool seal() {
        std::sort(items.begin(), items.end());
        return std::adjacent_find(items.begin(), items.end()) == items.end();
    }
    bool contains(chunk* c) const { return std::binary_search(items.begin(), items.end(), c); }
    std::size_t size() const { return items.size(); }
};

// The first broken invariant, as text; built only when something is wrong
// (the walker runs after every step of long sequences).
struct report {
    std::string message;
    bool failed = false;
    // Writing anything marks the report as failed, and the loops of the walker test that flag to
    // stop. Further pieces are appended to the same message.
    template <class T>
    report& operator<<(T const& v) {
        failed = true;
        std::ostringstream text;
        text << v;
        message += text.str();
        return *this;
    }
};

// Smallest chunk size of tree bin i. Two bins share each power of two, the odd one starting
// halfway: bins 0 to 3 start at 256, 384, 512 and 768.
std::size_t tree_bin_min(std::uint32_t i) {
    return (std::size_t{1} << ((i >> 1) + 8)) | (std::size_t{i & 1} << ((i >> 1) + 7));
}

// Checks one node, the ring of equal-sized chunks hanging from it, and then both subtrees. Only
// the node itself carries a parent; the other ring members must have a null one.
void check_tree(tree_chunk* t, tree_chunk* parent, std::uint32_t i, chunk_set& binned, report& r,
                int depth) {
    if (!t || r.failed) return;
    // Bounds the recursion when damaged child links form a cycle.
    if (depth > 70) {
        r << "tree bin " << i << " is deeper than the size bits";
        return;
    }
    if (t->parent != parent) r << "tree chunk " << t << " has a wrong parent";
    std::size_t s = size_of(reinterpret_cast<chunk*>(t));
    tree_chunk* member = t;
    do {
        if (size_of(reinterpret_cast<chunk*>(member)) != s) r << "ring of mixed sizes in bin " << i;
        if (member != t && member->parent != nullptr) r << "ring member with a parent";
        if (member->index != i) r << "tree chunk " << member << " carries index " << member->index;
        if (member->forward->backward != member) r << "broken ring in bin " << i;
        if (tree_index(s) != i) r << "chunk of size " << s << " in tree bin " << i;
        binned.add(reinterpret_cast<chunk*>(member));
        if (binned.size() > 100000000) r << "endless ring";
        // Leaves before following a forward link that has just failed its check.
        if (r.failed) return;
        member = member->forward;
    } while (member != t);
    for (int side = 0; side < 2; ++side) check_tree(t->child[side], t, i, binned, r, depth + 1);
}

std::string check_bins(chunk_set& binned) {
    heap_state& h = global_heap;
    report r;
    for (std::uint32_t i = 0; i < small_bin_count && !r.failed; ++i) {
        chunk* head = small_head(i);
        bool marked = h.small_bits & (1u << i);
        if (!marked) {
            // An unmarked bin must be an empty circular list, its head linked to itself in both
            // directions.
            if (h.top && (head->forward != head || head->backward != head))
                r << "empty small bin " << i << " does not point to itself";
            continue;
        }
        if (head->forward == head) r << "small bin " << i << " marked but empty";
        for (chunk* c = head->forward; c != head && !r.failed; c = c->forward) {
            if (c->forward->backward != c) r << "broken list in small bin " << i;
            // Each small bin holds a single size, eight times its index: bin 6 takes chunks of 48
            // bytes.
            if (size_of(c) != i * 8u) r << "chunk of size " << size_of(c) << " in small bin " << i;
            binned.add(c);
            if (binned.size() > 100000000) r << "endless small bin";
        }
    }
    for (std::uint32_t i = 0; i < tree_bin_count && !r.failed; ++i) {
        tree_chunk* root = h.tree_roots[i];
        bool marked = h.tree_bits & (1u << i);
        if (marked != (root != nullptr)) {
            r << "tree bit " << i << " does not mirror its root";
            break;
        }
        if (root && size_of(reinterpret_cast<chunk*>(root)) < tree_bin_min(i))
            r << "tree chunk below its bin's range";
        // A root's parent field holds the address of its own slot in tree_roots, cast to a chunk
        // pointer, so that address is passed as the expected parent.
        check_tree(root, reinterpret_cast<tree_chunk*>(&h.tree_roots[i]), i, binned, r, 0);
    }
    return r.message;
}

}  // namespace

std::string check_heap() {
    heap_state& h = global_heap;
    // Without a top the heap has no segment to walk yet.
    if (!h.top) return "";
    // Kept between calls so that repeated walks reuse the vector's capacity; the contents must be
    // cleared each time.
    thread_local chunk_set binned;
    binned.items.clear();
    std::string bins = check_bins(binned);
    if (!bins.empty()) return bins;
    if (!binned.seal()) return "a chunk is binned twice";

    report r;
    std::size_t free_found = 0;
    // A victim size of zero means there is no victim, so none has to be found.
    bool top_found = false, victim_found = h.victim_size == 0;
    for (segment_record* s = &h.segment; s && !r.failed; s = s->next) {
        char* end = s->base + s->size;
        bool previous_free = false;
        chunk* c = first_chunk_at(s->base);
        // Nothing of the segment lies before its first chunk, so the flag must never invite a
        // merge backward.
        if (!has_previous_in_use(c)) r << "first chunk of a segment lacks previous-in-use";
        while (!r.failed) {
            // The range is tested before the loop reads the chunk's header.
            if (bytes(c) < s->base || bytes(c) >= end) {
                r << "chunk walk left segment " << static_cast<void*>(s->base);
                break;
            }
            // The top is recognised by address and ends the walk of its segment. It is free but
            // belongs to no bin, so it is not counted.
            if (c == h.top) {
                top_found = true;
                if (bytes(c) + h.top_size + top_foot != end)
                    r << "top does not end 80 bytes before its segment";
                else if (size_of(c) != h.top_size || !has_previous_in_use(c) ||
                         has_current_in_use(c))
                    r << "top header " << c->size_word << " vs top size " << h.top_size;
                else if (chunk_at(c, h.top_size)->size_word != top_foot)
                    r << "top foot is not 80";
                else if (previous_free)
                    r << "free chunk before the top";
                break;
            }
            if (c->size_word == fencepost) {
                // The first fencepost was read from the size word, 8 bytes into the chunk; from
                // there each word up to the segment's end must match.
                for (char* w = bytes(c) + 8; w < end; w += 8)
                    if (*reinterpret_cast<std::size_t*>(w) != fencepost)
                        r << "fencepost run broken";
                break;
            }
            std::size_t size = size_of(c);
            // This comes before the next chunk is touched: a size of zero would keep the walk in
            // place, and too large a one would carry it past the segment.
            if (size < min_chunk || size % chunk_alignment != 0 || bytes(c) + size > end) {
                r << "bad chunk size " << size << " at " << c;
                break;
            }
            chunk* next = chunk_at(c, size);
            // A chunk's state is also recorded in its successor's previous-in-use flag, so both
            // copies are compared. A free chunk further repeats its size in the successor's
            // previous_size.
            if (has_current_in_use(c)) {
                if (!has_previous_in_use(next))
                    r << "in-use chunk " << c << " not marked behind it";
                previous_free = false;
            } else {
                if (previous_free) r << "two free chunks side by side at " << c;
                if (!has_previous_in_use(c)) r << "free chunk " << c << " after a free chunk";
                if (next->previous_size != size) r << "footer of " << c << " does not match";
                if (has_previous_in_use(next)) r << "chunk after free " << c << " claims in-use";
                // The victim is free yet held outside the bins, so it is left out of free_found.
                if (c == h.victim) {
                    victim_found = true;
                    if (size != h.victim_size) r << "victim size mismatch";
                    if (binned.contains(c)) r << "victim is binned";
                } else {
                    ++free_found;
                    if (!binned.contains(c))
                        r << "free chunk " << c << " of size " << size << " not in a bin";
                }
                previous_free = true;
            }
            c = next;
        }
    }
    if (!r.failed && !top_found) r << "top not found in any segment";
    if (!r.failed && !victim_found) r << "victim not found in any segment";
    // Each free chunk counted was found in the set, and the set has no duplicates, so equal counts
    // mean equal sets. With 5 binned and 4 found, one bin entry lies outside the walked chunks.
    if (!r.failed && free_found != binned.size()) r << "bins hold chunks the walk did not find";
    if (!r.failed && h.segment.flags != segment_from_virtual_alloc) r << "segment flags";
    return r.message;
}

std::string check_heap_footprint(std::size_t mapped_bytes) {
    std::size_t segments = 0;
    for (segment_record* s = &global_heap.segment; s; s = s->next) segments += s->size;
    // Before the first segment exists the embedded record must not count.
    if (!global_heap.top) segments = 0;
    std::size_t footprint = global_heap.footprint.load();
    if (footprint != segments + mapped_bytes) {
        std::ostringstream text;
        text << "footprint " << footprint << " but segments " << segments << " and mappings "
             << mapped_bytes;
        return text.str();
    }
    if (global_heap.peak_footprint.load() < footprint) return "peak below footprint";
    return "";
}

}  // namespace quelm::container::testing
