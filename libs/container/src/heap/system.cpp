// Getting memory from the system and giving it back: direct mappings, the
// first segment, growing a segment at either end, separate segments, trimming
// the top and releasing empty segments. Regions come from VirtualAlloc and go
// back whole, region by region.

#include <quelm/win32/virtual_memory.hpp>

#include "heap/heap_state.hpp"
#include "heap/small_bins.hpp"

namespace quelm::container::detail {

namespace {

heap_state& h = global_heap;

// The unit must be a power of two: 5000 rounded to 4096 gives 8192. For n close to the maximum the
// sum wraps, so callers compare the result with what they asked for.
std::size_t round_up(std::size_t n, std::size_t unit) noexcept {
    return (n + unit - 1) & ~(unit - 1);
}

char* end_of(segment_record const* s) noexcept {
    return s->base + s->size;
}

void lower_lowest_address(char* region) noexcept {
    if (!h.lowest_address || region < h.lowest_address) h.lowest_address = region;
}

void* direct_map(std::size_t nb) noexcept {
    std::size_t size = round_up(nb + mapped_pad, params.granularity);
    if (size <= nb) return nullptr;  // wrapped around
    char* region = static_cast<char*>(win32::VirtualAlloc(
        nullptr, size, win32::MEM_TOP_DOWN | win32::MEM_RESERVE | win32::MEM_COMMIT,
        win32::PAGE_READWRITE));
    if (!region) return nullptr;
    // VirtualAlloc memory is aligned, but the user pointer lies chunk_header bytes behind the
    // chunk's start. The chunk is therefore shifted until the user pointer is aligned.
    std::size_t offset = align_offset(region + chunk_header);
    chunk* c = chunk_at(region, offset);
    std::size_t chunk_size = size - offset - mapped_tail;
    // The shift is kept here, so the start of the region can be found again from the chunk alone.
    // The size goes in without the flag_bits that a chunk inside a segment carries.
    c->previous_size = offset;
    c->size_word = chunk_size;
    // The tail behind the chunk: a fencepost where the next chunk's size_word
    // would be, then a zero word. Both lie inside the region.
    chunk_at(c, chunk_size)->size_word = fencepost;
    chunk_at(c, chunk_size + 8)->size_word = 0;
    lower_lowest_address(region);
    add_footprint(size);
    return user_pointer(c);
}

void empty_small_bins() noexcept {
    // A head that points to itself both ways is an empty ring, so inserting and unlinking need no
    // null tests.
    for (std::uint32_t i = 0; i < small_bin_count; ++i) {
        chunk* head = small_head(i);
        head->forward = head->backward = head;
    }
}

// Serves nb bytes from the front of a region placed right below the segment
// whose first chunk was at old_base, merging the rest with that chunk.
void* prepend(char* region, char* old_base, std::size_t nb) noexcept {
    chunk* p = first_chunk_at(region);
    chunk* old_first = first_chunk_at(old_base);
    // Measured between the two aligned first chunks, not the raw bases. With a space of 65536 and
    // nb of 1040, the chunk q behind the served one gets 64496 bytes.
    std::size_t space = static_cast<std::size_t>(bytes(old_first) - bytes(p));
    chunk* q = chunk_at(p, nb);
    std::size_t rest = space - nb;
    p->size_word = nb | flag_bits;
    // The old first chunk may be the top, the victim, an ordinary free chunk or one in use. The
    // first two are in no bin, so they only grow downwards and have their pointers moved to q.
    if (old_first == h.top) {
        h.top_size += rest;
        h.top = q;
        q->size_word = h.top_size | previous_in_use;
    } else if (old_first == h.victim) {
        h.victim_size += rest;
        h.victim = q;
        set_free(q, h.victim_size);
    } else {
        // A binned free neighbour must leave its bin under its old size before it is merged.
        // Afterwards old_first names the chunk behind it, which borders the merged chunk.
        if (!has_current_in_use(old_first)) {
            std::size_t old_size = size_of(old_first);
            unbin_chunk(old_first, old_size);
            old_first = chunk_at(old_first, old_size);
            rest += old_size;
        }
        // The chunk in front of old_first is now the free q, and this bit has to say so for a
        // later merge to find it.
        old_first->size_word &= ~previous_in_use;
        set_free(q, rest);
        bin_chunk(q, rest);
    }
    return user_pointer(p);
}

// Makes [region, region + size) the newest segment, closing the old top's
// segment with a record chunk and fenceposts.
void add_segment(char* region, std::size_t size) noexcept {
    // Taken before set_up_top replaces h.top, because the record and the fenceposts go into the
    // old top's memory.
    chunk* old_top = h.top;
    segment_record* old_segment = segment_holding(old_top);
    char* old_end = end_of(old_segment);
    // Leaves room at the segment's end for the record chunk, at least four more words and the
    // slack that aligning may use up.
    char* raw = old_end - (segment_record_chunk + 4 * 8 + chunk_alignment - 1);
    chunk* record_chunk = first_chunk_at(raw);
    // A gap shorter than min_chunk could not stand as a free chunk, so the record then takes the
    // very start of the old top.
    if (bytes(record_chunk) < bytes(old_top) + min_chunk) record_chunk = old_top;
    auto* copy = static_cast<segment_record*>(user_pointer(record_chunk));

    set_up_top(reinterpret_cast<chunk*>(region), size - top_foot);
    record_chunk->size_word = segment_record_chunk | flag_bits;
    *copy = h.segment;
    // The previous newest record was copied into the heap just before, so overwriting h.segment
    // loses nothing and the list goes on through the copy.
    h.segment = {region, size, copy, segment_from_virtual_alloc};

    // Begins at the size_word of the chunk that would follow the record, and fills every word up
    // to the segment's end, so that nothing there reads as a free chunk to merge with.
    for (char* word = bytes(record_chunk) + segment_record_chunk + 8; word < old_end; word += 8)
        *reinterpret_cast<std::size_t*>(word) = fencepost;

    // What is left of the old top in front of the record becomes an ordinary binned chunk. When
    // the record sits at old_top there is no remainder.
    if (record_chunk != old_top) {
        std::size_t rest = static_cast<std::size_t>(bytes(record_chunk) - bytes(old_top));
        record_chunk->size_word &= ~previous_in_use;
        set_free(old_top, rest);
        bin_chunk(old_top, rest);
    }
}

// Looks for any record stored inside s. Cutting off the end of such a segment could take a record
// of the list with it.
bool holds_segment_record(segment_record const* s) noexcept {
    for (segment_record const* r = &h.segment; r; r = r->next)
        if (bytes(r) >= s->base && bytes(r) < end_of(s)) return true;
    return false;
}

}  // namespace

void add_footprint(std::size_t n) noexcept {
    // Load and store are separate steps, so two writers at once would lose an update; callers have
    // to be serialised. The atomics only let others read the figure meanwhile.
    std::size_t now = h.footprint.load(std::memory_order_relaxed) + n;
    h.footprint.store(now, std::memory_order_relaxed);
    if (now > h.peak_footprint.load(std::memory_order_relaxed))
        h.peak_footprint.store(now, std::memory_order_relaxed);
}

void subtract_footprint(std::size_t n) noexcept {
    h.footprint.store(h.footprint.load(std::memory_order_relaxed) - n, std::memory_order_relaxed);
}

segment_record* segment_holding(void const* p) noexcept {
    for (segment_record* s = &h.segment; s; s = s->next)
        if (bytes(p) >= s->base && bytes(p) < end_of(s)) return s;
    return nullptr;
}

// The size must already exclude top_foot: a word behind the top is written below, and it has to
// lie inside the segment. Aligning the start takes its offset from the size, so the end stays
// where it was.
void set_up_top(chunk* start, std::size_t size) noexcept {
    std::size_t offset = align_offset(user_pointer(start));
    chunk* top = chunk_at(start, offset);
    size -= offset;
    h.top = top;
    h.top_size = size;
    top->size_word = size | previous_in_use;
    chunk_at(top, size)->size_word = top_foot;
    // Also undoes the maximum that trim_top stores after a trim that released nothing.
    h.trim_trigger = params.trim_threshold;
}

void* grow_heap_from_system(std::size_t nb) noexcept {
    ensure_params();
    std::size_t g = params.granularity;
    // Large requests get their own mapping only once a top exists. If the mapping fails, the
    // request goes on to the segment path.
    if ((h.flags.load(std::memory_order_relaxed) & heap_flag_direct_map) &&
        nb >= params.direct_map_threshold && h.top_size != 0) {
        if (void* p = direct_map(nb)) return p;
    }
    std::size_t size = round_up(nb + segment_pad, g);
    if (size <= nb) return nullptr;
    char* region = static_cast<char*>(win32::VirtualAlloc(
        nullptr, size, win32::MEM_RESERVE | win32::MEM_COMMIT, win32::PAGE_READWRITE));
    if (!region) return nullptr;
    add_footprint(size);

    // First segment: the small bins must be rings before any chunk is binned, and the check value
    // is copied into the heap here.
    if (!h.top) {
        lower_lowest_address(region);
        h.segment = {region, size, nullptr, segment_from_virtual_alloc};
        h.check_value = params.check_value.load(std::memory_order_relaxed);
        h.release_countdown = release_check_interval;
        empty_small_bins();
        set_up_top(reinterpret_cast<chunk*>(region), size - top_foot);
    } else {
        segment_record* s = &h.segment;
        while (s && end_of(s) != region) s = s->next;
        // Growing upwards works only if the segment that ends at the new region also holds the
        // top. The top's size already excludes its foot, so the full region size is added.
        if (s && segment_holding(h.top) == s) {
            s->size += size;
            set_up_top(h.top, h.top_size + size);
        } else {
            lower_lowest_address(region);
            s = &h.segment;
            while (s && s->base != region + size) s = s->next;
            // The region ends where an older segment begins. That segment is extended downwards
            // and prepend serves the request itself, without touching the top unless it was the
            // first chunk there.
            if (s) {
                char* old_base = s->base;
                s->base = region;
                s->size += size;
                return prepend(region, old_base, nb);
            }
            add_segment(region, size);
        }
    }
    // The comparison is strict, so some of the top always remains after the request is cut from
    // it.
    return nb < h.top_size ? from_top(nb) : nullptr;
}

bool release_region(char* address, std::size_t length) noexcept {
    while (length != 0) {
        win32::MEMORY_BASIC_INFORMATION info;
        if (win32::VirtualQuery(address, &info, sizeof info) == 0) return false;
        // A segment may consist of several adjoining allocations, and MEM_RELEASE takes back only
        // a whole one, from its base address and with size 0. Each round therefore checks that the
        // address starts an allocation, is committed and does not reach past the length.
        if (info.BaseAddress != address || info.AllocationBase != address ||
            info.State != win32::MEM_COMMIT || info.RegionSize > length)
            return false;
        if (!win32::VirtualFree(address, 0, win32::MEM_RELEASE)) return false;
        address += info.RegionSize;
        length -= info.RegionSize;
    }
    return true;
}

std::size_t release_empty_segments() noexcept {
    std::size_t released = 0;
    std::size_t walked = 0;
    segment_record* before = &h.segment;
    // The walk starts behind h.segment, which is the newest segment and whose record lives in the
    // heap state, not in a segment.
    segment_record* s = before->next;
    while (s) {
        char* base = s->base;
        std::size_t size = s->size;
        // Read before the release, since the record lies in memory that may be gone afterwards.
        segment_record* next = s->next;
        ++walked;
        if (s->flags == segment_from_virtual_alloc) {
            chunk* first = first_chunk_at(base);
            std::size_t first_size = size_of(first);
            // The segment is empty when its first chunk is free and reaches at least to the last
            // top_foot bytes, where only the closing record and fenceposts lie.
            if (!has_current_in_use(first) && bytes(first) + first_size >= base + size - top_foot) {
                // The free chunk is either the victim, which is in no bin, or in a tree. It must
                // be detached before its memory goes.
                if (first == h.victim) {
                    h.victim = nullptr;
                    h.victim_size = 0;
                } else {
                    unlink_tree(reinterpret_cast<tree_chunk*>(first));
                }
                if (release_region(base, size)) {
                    released += size;
                    subtract_footprint(size);
                    before->next = next;
                    s = before;  // the record went with its segment
                } else {
                    insert_tree(reinterpret_cast<tree_chunk*>(first), first_size);
                }
            }
        }
        before = s;
        s = next;
    }
    // A list longer than the interval stretches the countdown to its own length, which keeps the
    // cost of walking it in proportion.
    h.release_countdown = walked > release_check_interval ? walked : release_check_interval;
    return released;
}

bool trim_top(std::size_t pad) noexcept {
    ensure_params();
    std::size_t released = 0;
    // Refusing huge pads also keeps the addition of top_foot below from wrapping.
    if (pad >= largest_request || !h.top) return false;
    pad += top_foot;
    if (h.top_size > pad) {
        std::size_t g = params.granularity;
        // Whole granules beyond the pad, less one, so 1 to g bytes always stay above it. With g
        // 65536 and 200000 bytes over the pad this is 4 - 1 = 3 granules, 196608 bytes.
        std::size_t extra = ((h.top_size - pad + (g - 1)) / g - 1) * g;
        segment_record* s = segment_holding(h.top);
        if (extra != 0 && s->flags == segment_from_virtual_alloc && s->size >= extra &&
            !holds_segment_record(s) && release_region(end_of(s) - extra, extra)) {
            released = extra;
            s->size -= extra;
            subtract_footprint(extra);
            set_up_top(h.top, h.top_size - extra);
        }
    }
    released += release_empty_segments();
    // Nothing could be given back although the top is over its trigger. The maximum keeps the
    // trigger from being passed again until set_up_top restores the threshold.
    if (released == 0 && h.top_size > h.trim_trigger) h.trim_trigger = max_size_value;
    return released != 0;
}

// Takes the heap lock around trim_top, which does not lock by itself.
bool heap_trim(std::size_t pad) noexcept {
    ensure_params();
    heap_guard guard(global_heap);
    return trim_top(pad);
}

}  // namespace quelm::container::detail
