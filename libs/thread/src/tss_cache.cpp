#include <cstdlib>

#include "tss_cache.hpp"

namespace quelm::detail {

__thread tss_cache_line* tss_cache __attribute__((tls_model("initial-exec"))) = nullptr;

// From the C heap, not the process heap of the records: an allocation failure
// injected for the records' calls must not be spent on a cache.
void tss_cache_store(void const* key, tss_data_node* entry) noexcept {
    tss_cache_line* lines = tss_cache;
    if (!lines) {
        lines = static_cast<tss_cache_line*>(std::calloc(tss_cache_lines, sizeof(tss_cache_line)));
        if (!lines) return;
        tss_cache = lines;
    }
    lines[tss_cache_index(key)] = {key, entry};
}

void tss_cache_clear() noexcept {
    if (tss_cache_line* lines = tss_cache) {
        tss_cache = nullptr;
        std::free(lines);
    }
}

}  // namespace quelm::detail
