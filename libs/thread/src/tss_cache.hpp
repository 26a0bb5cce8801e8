#pragma once

// A per-thread cache from a thread-specific key to its entry in the calling
// thread's record, so that a lookup seldom walks the map. Map nodes never
// move, so a cached entry stays valid until its key is erased (forget it
// then) or the thread's record changes (clear it then).
//
// Direct-mapped, with room for a few dozen keys of the usual layouts (an
// array of keys, or objects 8 to 64 bytes apart). The lines live in the
// C heap, taken on first need: only their address is in the static TLS
// block (initial-exec), of which glibc keeps a small reserve for libraries
// loaded later. Without memory there is no cache, and lookups walk the map.

#include <cstdint>

#include <quelm/thread/detail/thread_data.hpp>

namespace quelm::detail {

struct tss_cache_line {
    void const* key;
    tss_data_node* entry;  // null: the line is empty
};

inline constexpr unsigned tss_cache_lines = 128;

// The calling thread's lines, or null.
extern __thread tss_cache_line* tss_cache __attribute__((tls_model("initial-exec")));

inline unsigned tss_cache_index(void const* key) noexcept {
    auto address = reinterpret_cast<std::uintptr_t>(key);
    return static_cast<unsigned>((address ^ address >> 7 ^ address >> 14) % tss_cache_lines);
}

inline tss_data_node* tss_cache_find(void const* key) noexcept {
    tss_cache_line* lines = tss_cache;
    if (!lines) return nullptr;
    tss_cache_line const& line = lines[tss_cache_index(key)];
    return line.key == key ? line.entry : nullptr;
}

void tss_cache_store(void const* key, tss_data_node* entry) noexcept;

inline void tss_cache_forget(void const* key) noexcept {
    if (tss_cache_line* lines = tss_cache) {
        tss_cache_line& line = lines[tss_cache_index(key)];
        if (line.key == key) line = {nullptr, nullptr};
    }
}

// Empties the calling thread's cache and gives its lines back.
void tss_cache_clear() noexcept;

}  // namespace quelm::detail
