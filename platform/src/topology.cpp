/*
 * Builds a Windows-style list of processor cores and packages from the Linux sysfs CPU tree. Each
 * call scans the directory afresh into a map from processor number to its place, groups that map
 * by core and by package, and copies the records out, cores first. The one thing shared between
 * calls is the root directory, which a test can replace.
 */
#include <dirent.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include <quelm/win32/errors.hpp>
#include <quelm/win32/topology.hpp>

#include "failure.hpp"

namespace quelm::win32 {

namespace {

// Null selects the system directory. Only the pointer is kept, so the string behind it must
// outlive its use here.
std::atomic<char const*> topology_root{nullptr};

// Leaves `value` untouched when the file is missing or does not start with a number, so a caller's
// default survives.
bool read_number(std::string const& path, long& value) {
    std::FILE* f = std::fopen(path.c_str(), "re");
    if (!f) return false;
    bool ok = std::fscanf(f, "%ld", &value) == 1;
    std::fclose(f);
    return ok;
}

struct cpu_place {
    long package;
    long core;
};

// The online processors with their package and core, by processor number.
bool read_topology(std::map<long, cpu_place>& cpus) {
    char const* root = topology_root.load(std::memory_order_acquire);
    std::string base = root ? root : "/sys/devices/system/cpu";
    DIR* dir = ::opendir(base.c_str());
    if (!dir) return false;
    while (dirent* entry = ::readdir(dir)) {
        char const* name = entry->d_name;
        // Demands a digit after "cpu", which skips neighbours such as "cpufreq"; the check of
        // `end` below then rejects names with a tail after the number.
        if (std::strncmp(name, "cpu", 3) != 0 || name[3] < '0' || name[3] > '9') continue;
        char* end;
        long number = std::strtol(name + 3, &end, 10);
        if (*end != '\0') continue;
        std::string cpu = base + "/" + name;
        long online = 1;  // processors that cannot go offline have no "online" file
        if (read_number(cpu + "/online", online) && online == 0) continue;
        cpu_place place;
        if (!read_number(cpu + "/topology/physical_package_id", place.package) ||
            !read_number(cpu + "/topology/core_id", place.core))
            continue;
        cpus.emplace(number, place);
    }
    ::closedir(dir);
    return !cpus.empty();
}

// A processor numbered 64 or above has no bit in the mask; the shift would be undefined there.
ULONG_PTR bit_of(long cpu) {
    return cpu < 64 ? ULONG_PTR{1} << cpu : 0;
}

}  // namespace

BOOL GetLogicalProcessorInformation(SYSTEM_LOGICAL_PROCESSOR_INFORMATION* buffer,
                                    DWORD* length) noexcept {
    if (DWORD e = detail::injected_failure("GetLogicalProcessorInformation"))
        return detail::fail(e);
    if (!length) return detail::fail(ERROR_INVALID_PARAMETER);
    try {
        std::map<long, cpu_place> cpus;
        if (!read_topology(cpus)) return detail::fail(ERROR_FILE_NOT_FOUND);
        // Keyed by package and core together, because core ids may repeat across packages.
        // Processors 0 and 2 on one core give mask 1 | 4 = 5 and a count of 2, hence the SMT flag.
        std::map<std::pair<long, long>, std::pair<ULONG_PTR, int>> cores;  // mask, threads
        std::map<long, ULONG_PTR> packages;
        for (auto const& [number, place] : cpus) {
            auto& core = cores[{place.package, place.core}];
            core.first |= bit_of(number);
            ++core.second;
            packages[place.package] |= bit_of(number);
        }
        std::vector<SYSTEM_LOGICAL_PROCESSOR_INFORMATION> records;
        for (auto const& [key, core] : cores) {
            SYSTEM_LOGICAL_PROCESSOR_INFORMATION r{};
            r.ProcessorMask = core.first;
            r.Relationship = RelationProcessorCore;
            r.u.ProcessorCore.Flags = core.second > 1 ? LTP_PC_SMT : 0;
            records.push_back(r);
        }
        for (auto const& [package, mask] : packages) {
            SYSTEM_LOGICAL_PROCESSOR_INFORMATION r{};
            r.ProcessorMask = mask;
            r.Relationship = RelationProcessorPackage;
            records.push_back(r);
        }
        DWORD needed = static_cast<DWORD>(records.size() * sizeof records[0]);
        // A null or short buffer gets the needed size through `length`, so the caller can allocate
        // and call again.
        if (!buffer || *length < needed) {
            *length = needed;
            return detail::fail(ERROR_INSUFFICIENT_BUFFER);
        }
        std::memcpy(buffer, records.data(), needed);
        *length = needed;
        return TRUE;
    } catch (std::bad_alloc const&) {
        return detail::fail(ERROR_NOT_ENOUGH_MEMORY);
    }
}

namespace testing {

void set_cpu_topology_root(char const* directory) noexcept {
    topology_root.store(directory, std::memory_order_release);
}

}  // namespace testing

}  // namespace quelm::win32
