#include <pthread.h>
#include <sys/mman.h>

#include <cstring>

#include <quelm/win32/errors.hpp>
#include <quelm/win32/virtual_memory.hpp>

#include "failure.hpp"

namespace quelm::win32 {

namespace {

constexpr std::uintptr_t page_size = 4096;
constexpr std::uintptr_t highest_address = 0x7FFFFFFEFFFF;

struct region {
    std::uintptr_t base;
    std::uintptr_t size;
};

// The regions handed out, sorted by base, in pages of their own (never the
// heap: the heap is one of this registry's clients). Immortal.
struct region_registry {
    region* entries = nullptr;
    std::size_t count = 0;
    std::size_t capacity = 0;
    std::uintptr_t bytes = 0;
    pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
    void* placement = nullptr;  // test-only: where the next region must go
    // End of the newest region placed bottom-up: the next one is tried right
    // there. Lowered to a region's base when that region, the newest, goes.
    std::uintptr_t bottom_up_end = 0;
};

region_registry registry;

struct registry_guard {
    registry_guard() noexcept { pthread_mutex_lock(&registry.lock); }
    ~registry_guard() { pthread_mutex_unlock(&registry.lock); }
};

std::uintptr_t round_up_to_page(std::uintptr_t n) noexcept {
    return (n + page_size - 1) & ~(page_size - 1);
}

// Index of the first region whose base is above `address`.
std::size_t upper_bound(std::uintptr_t address) noexcept {
    std::size_t low = 0, high = registry.count;
    while (low < high) {
        std::size_t mid = (low + high) / 2;
        if (registry.entries[mid].base <= address)
            low = mid + 1;
        else
            high = mid;
    }
    return low;
}

// The region holding `address`, or null.
region* region_holding(std::uintptr_t address) noexcept {
    std::size_t i = upper_bound(address);
    if (i == 0) return nullptr;
    region* r = &registry.entries[i - 1];
    return address - r->base < r->size ? r : nullptr;
}

bool reserve_capacity() noexcept {
    if (registry.count < registry.capacity) return true;
    std::size_t capacity = registry.capacity ? registry.capacity * 2 : page_size / sizeof(region);
    void* pages = ::mmap(nullptr, capacity * sizeof(region), PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED) return false;
    if (registry.entries) {
        std::memcpy(pages, registry.entries, registry.count * sizeof(region));
        ::munmap(registry.entries, registry.capacity * sizeof(region));
    }
    registry.entries = static_cast<region*>(pages);
    registry.capacity = capacity;
    return true;
}

void record(std::uintptr_t base, std::uintptr_t size) noexcept {
    std::size_t i = upper_bound(base);
    std::memmove(&registry.entries[i + 1], &registry.entries[i],
                 (registry.count - i) * sizeof(region));
    registry.entries[i] = {base, size};
    ++registry.count;
    registry.bytes += size;
}

void forget(region* r) noexcept {
    if (r->base + r->size == registry.bottom_up_end) registry.bottom_up_end = r->base;
    registry.bytes -= r->size;
    std::size_t i = static_cast<std::size_t>(r - registry.entries);
    std::memmove(r, r + 1, (registry.count - i - 1) * sizeof(region));
    --registry.count;
}

LPVOID fail_null(DWORD error) noexcept {
    SetLastError(error);
    return nullptr;
}

void* map_at(std::uintptr_t address, std::uintptr_t size) noexcept {
    void* p = ::mmap(reinterpret_cast<void*>(address), size, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    if (reinterpret_cast<std::uintptr_t>(p) != address) {  // the flag ignored
        ::munmap(p, size);
        return nullptr;
    }
    return p;
}

// Room kept free above a new run of bottom-up regions, so that later regions
// can follow it. Only address space: nothing is committed.
constexpr std::uintptr_t run_headroom = std::uintptr_t{1} << 34;

// Windows places a region without MEM_TOP_DOWN at the lowest free address,
// so that successive regions usually lie one above the other. Linux maps top
// down: each new mapping lands below the previous one. This places a region
// right above the newest bottom-up region when that range is free; otherwise
// it starts a new run at the bottom of a free range with headroom above it
// (the kernel fills such a range from its top), or, when even that cannot be
// had, anywhere. Null when no address space is left.
void* map_bottom_up(std::uintptr_t size) noexcept {
    if (registry.bottom_up_end != 0 && registry.bottom_up_end + size <= highest_address + 1)
        if (void* p = map_at(registry.bottom_up_end, size)) return p;
    void* range = ::mmap(nullptr, size + run_headroom, PROT_NONE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (range != MAP_FAILED) {
        // The range is ours: its bottom becomes the region in place, the rest
        // goes back to the system.
        char* bottom = static_cast<char*>(range);
        void* p = ::mmap(bottom, size, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
        if (p != MAP_FAILED) {
            ::munmap(bottom + size, run_headroom);
            return p;
        }
        ::munmap(bottom, size + run_headroom);
    }
    void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

LPVOID reserve(std::uintptr_t wanted, std::uintptr_t size, bool top_down) noexcept {
    registry_guard guard;
    if (!wanted && registry.placement) {
        wanted = reinterpret_cast<std::uintptr_t>(registry.placement);
        registry.placement = nullptr;
    }
    if (!reserve_capacity()) return fail_null(ERROR_NOT_ENOUGH_MEMORY);
    if (!wanted && !top_down) {
        void* p = map_bottom_up(size);
        if (!p) return fail_null(ERROR_NOT_ENOUGH_MEMORY);
        auto base = reinterpret_cast<std::uintptr_t>(p);
        record(base, size);
        registry.bottom_up_end = base + size;
        return p;
    }
    int flags = MAP_PRIVATE | MAP_ANONYMOUS;
    if (wanted) flags |= MAP_FIXED_NOREPLACE;
    void* p = ::mmap(reinterpret_cast<void*>(wanted), size, PROT_READ | PROT_WRITE, flags, -1, 0);
    if (p == MAP_FAILED)
        return fail_null(errno == EEXIST ? ERROR_INVALID_ADDRESS : ERROR_NOT_ENOUGH_MEMORY);
    auto base = reinterpret_cast<std::uintptr_t>(p);
    if (wanted && base != wanted) {  // a kernel that ignores the no-replace flag
        ::munmap(p, size);
        return fail_null(ERROR_INVALID_ADDRESS);
    }
    record(base, size);
    return p;
}

}  // namespace

LPVOID VirtualAlloc(LPVOID address, SIZE_T size, DWORD type, DWORD protect) noexcept {
    if (DWORD e = detail::injected_failure("VirtualAlloc")) return fail_null(e);
    auto wanted = reinterpret_cast<std::uintptr_t>(address);
    if (size == 0 || size > highest_address || protect != PAGE_READWRITE)
        return fail_null(ERROR_INVALID_PARAMETER);
    DWORD kind = type & ~MEM_TOP_DOWN;
    if (kind == (MEM_RESERVE | MEM_COMMIT)) {
        if (wanted % page_size != 0) return fail_null(ERROR_INVALID_ADDRESS);
        return reserve(wanted, round_up_to_page(size), (type & MEM_TOP_DOWN) != 0);
    }
    if (kind == MEM_COMMIT && wanted) {
        registry_guard guard;
        region* r = region_holding(wanted);
        if (!r || size > r->base + r->size - wanted) return fail_null(ERROR_INVALID_ADDRESS);
        return reinterpret_cast<LPVOID>(wanted & ~(page_size - 1));
    }
    return fail_null(ERROR_INVALID_PARAMETER);
}

BOOL VirtualFree(LPVOID address, SIZE_T size, DWORD free_type) noexcept {
    if (DWORD e = detail::injected_failure("VirtualFree")) return detail::fail(e);
    if (free_type != MEM_RELEASE || size != 0) return detail::fail(ERROR_INVALID_PARAMETER);
    auto base = reinterpret_cast<std::uintptr_t>(address);
    registry_guard guard;
    region* r = region_holding(base);
    if (!r) return detail::fail(ERROR_INVALID_PARAMETER);
    if (r->base != base) return detail::fail(ERROR_INVALID_ADDRESS);
    if (::munmap(address, r->size) != 0) return detail::fail_errno();
    forget(r);
    return TRUE;
}

SIZE_T VirtualQuery(LPCVOID address, MEMORY_BASIC_INFORMATION* info, SIZE_T length) noexcept {
    if (DWORD e = detail::injected_failure("VirtualQuery")) {
        SetLastError(e);
        return 0;
    }
    auto where = reinterpret_cast<std::uintptr_t>(address);
    if (length < sizeof *info || where > highest_address) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::uintptr_t page = where & ~(page_size - 1);
    std::memset(info, 0, sizeof *info);
    info->BaseAddress = reinterpret_cast<LPVOID>(page);
    registry_guard guard;
    if (region* r = region_holding(where)) {
        info->AllocationBase = reinterpret_cast<LPVOID>(r->base);
        info->AllocationProtect = PAGE_READWRITE;
        info->RegionSize = r->base + r->size - page;
        info->State = MEM_COMMIT;
        info->Protect = PAGE_READWRITE;
        info->Type = MEM_PRIVATE;
    } else {
        std::size_t i = upper_bound(where);
        std::uintptr_t end = i < registry.count ? registry.entries[i].base : highest_address + 1;
        info->RegionSize = end - page;
        info->State = MEM_FREE;
        info->Protect = PAGE_NOACCESS;
    }
    return sizeof *info;
}

namespace testing {

void place_next_region(void* address) noexcept {
    registry_guard guard;
    registry.placement = address;
}

SIZE_T region_count() noexcept {
    registry_guard guard;
    return registry.count;
}

SIZE_T region_bytes() noexcept {
    registry_guard guard;
    return registry.bytes;
}

}  // namespace testing

}  // namespace quelm::win32
