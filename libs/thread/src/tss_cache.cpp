#include <quelm/win32/heap.hpp>

#include "tss_cache.hpp"

namespace quelm::detail {

__thread tss_cache_line* tss_cache __attribute__((tls_model("initial-exec"))) = nullptr;

void tss_cache_store(void const* key, tss_data_node* entry) noexcept {
    tss_cache_line* lines = tss_cache;
    if (!lines) {
        void* block =
            win32::HeapAlloc(win32::GetProcessHeap(), 0, sizeof(tss_cache_line) * tss_cache_lines);
        if (!block) return;
        lines = static_cast<tss_cache_line*>(block);
        for (unsigned i = 0; i < tss_cache_lines; ++i) lines[i] = {nullptr, nullptr};
        tss_cache = lines;
    }
    lines[tss_cache_index(key)] = {key, entry};
}

void tss_cache_clear() noexcept {
    if (tss_cache_line* lines = tss_cache) {
        tss_cache = nullptr;
        win32::HeapFree(win32::GetProcessHeap(), 0, lines);
    }
}

}  // namespace quelm::detail
