/*
 * Exercises module lookup, the process heap and the logical processor query. Lookup and heap tests
 * call the functions directly, with hooks that hide a procedure or force a failure. The topology
 * tests write a small imitation of the sysfs CPU tree and point the library at it with
 * set_cpu_topology_root; that setting outlives the call, so each test passes null afterwards to
 * return to the default.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <quelm/win32/errors.hpp>
#include <quelm/win32/heap.hpp>
#include <quelm/win32/modules.hpp>
#include <quelm/win32/testing.hpp>
#include <quelm/win32/time.hpp>
#include <quelm/win32/topology.hpp>

using namespace quelm::win32;
namespace win32_testing = quelm::win32::testing;

TEST(Modules, KernelEntryPointsAndBlanking) {
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    ASSERT_NE(kernel, nullptr);
    // Module names match without regard to case and give the same handle each time.
    EXPECT_EQ(GetModuleHandleA("KERNEL32.DLL"), kernel);
    EXPECT_EQ(GetModuleHandleA("user32.dll"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
    FARPROC tick = GetProcAddress(kernel, "GetTickCount64");
    ASSERT_NE(tick, nullptr);
    // The address is cast back to the function's real signature, which must match exactly for the
    // call to be valid.
    auto* read_tick =
        reinterpret_cast<ULONGLONG (*)() noexcept>(reinterpret_cast<void (*)()>(tick));
    EXPECT_LE(read_tick(), GetTickCount64());
    EXPECT_NE(GetProcAddress(kernel, "SetWaitableTimerEx"), nullptr);
    // Hides the name from lookup until restore_procedures, standing for a system that lacks the
    // function; leaving it hidden would affect later lookups.
    win32_testing::blank_procedure("SetWaitableTimerEx");
    EXPECT_EQ(GetProcAddress(kernel, "SetWaitableTimerEx"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
    win32_testing::restore_procedures();
    EXPECT_NE(GetProcAddress(kernel, "SetWaitableTimerEx"), nullptr);
    EXPECT_EQ(GetProcAddress(kernel, "NoSuchFunction"), nullptr);
}

TEST(Heap, ZeroedBlocksAndInjectedFailure) {
    auto* block = static_cast<unsigned char*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, 64));
    ASSERT_NE(block, nullptr);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(block[i], 0) << i;
    EXPECT_TRUE(HeapFree(GetProcessHeap(), 0, block));
    // Freeing null succeeds and does nothing.
    EXPECT_TRUE(HeapFree(GetProcessHeap(), 0, nullptr));
    // Declared last so that the allocation above runs normally.
    win32_testing::scoped_failure fail("HeapAlloc", ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(HeapAlloc(GetProcessHeap(), 0, 16), nullptr);
}

namespace {

// A sysfs-like CPU tree: cpuN/topology/{physical_package_id,core_id}, cpuN/online.
struct topology_fixture {
    std::string root;
    topology_fixture() {
        char pattern[] = "/tmp/quelm-topology-XXXXXX";
        // mkdtemp fills in the local array, and the string keeps its own copy of the finished
        // name.
        root = mkdtemp(pattern);
    }
    ~topology_fixture() { std::system(("rm -rf '" + root + "'").c_str()); }
    void write(std::string const& path, std::string const& text) {
        std::string full = root + "/" + path;
        // The parent directories must exist before fopen can create the file.
        std::system(("mkdir -p \"$(dirname '" + full + "')\"").c_str());
        std::FILE* f = std::fopen(full.c_str(), "w");
        std::fputs(text.c_str(), f);
        std::fclose(f);
    }
    void cpu(int n, int package, int core, bool online = true) {
        std::string dir = "cpu" + std::to_string(n);
        write(dir + "/topology/physical_package_id", std::to_string(package) + "\n");
        write(dir + "/topology/core_id", std::to_string(core) + "\n");
        // cpu0 gets no online file, as is common on Linux where the first processor cannot be
        // unplugged. The test below still expects bit 0 in the mask, so a missing file must count
        // as online.
        if (n != 0) write(dir + "/online", online ? "1\n" : "0\n");
    }
};

// Reads the records in two steps: the call without a buffer must fail with
// ERROR_INSUFFICIENT_BUFFER and leave the needed byte count in length, then the second call fills
// a vector of that size. Other outcomes give an empty vector.
std::vector<SYSTEM_LOGICAL_PROCESSOR_INFORMATION> read_records() {
    DWORD length = 0;
    if (GetLogicalProcessorInformation(nullptr, &length) ||
        GetLastError() != ERROR_INSUFFICIENT_BUFFER)
        return {};
    std::vector<SYSTEM_LOGICAL_PROCESSOR_INFORMATION> records(
        length / sizeof(SYSTEM_LOGICAL_PROCESSOR_INFORMATION));
    if (!GetLogicalProcessorInformation(records.data(), &length)) return {};
    // The second call may report fewer bytes than the first, so the vector is cut to what was
    // written.
    records.resize(length / sizeof(SYSTEM_LOGICAL_PROCESSOR_INFORMATION));
    return records;
}

}  // namespace

TEST(Topology, CoresAndPackagesFromTheCpuTree) {
    topology_fixture tree;
    // Two packages, two cores each, hyper-threaded; cpu7 offline.
    int n = 0;
    // The number works out as 4 * package + 2 * core + thread, so cpu5 is package 1, core 0,
    // thread 1. Core ids 0 and 1 occur in both packages; telling cores apart by core id alone
    // would find two instead of four.
    for (int package = 0; package < 2; ++package)
        for (int core = 0; core < 2; ++core)
            for (int thread = 0; thread < 2; ++thread, ++n) tree.cpu(n, package, core, n != 7);
    tree.write("possible", "0-7\n");
    win32_testing::set_cpu_topology_root(tree.root.c_str());
    auto records = read_records();
    // Reset before the checks, so later tests see the machine's own tree.
    win32_testing::set_cpu_topology_root(nullptr);
    int cores = 0, packages = 0, smt = 0;
    ULONG_PTR all = 0;
    for (auto const& r : records) {
        if (r.Relationship == RelationProcessorCore) {
            ++cores;
            if (r.u.ProcessorCore.Flags & LTP_PC_SMT) ++smt;
            // Each core record carries the bits of its own processors, so together they give the
            // online set.
            all |= r.ProcessorMask;
        }
        if (r.Relationship == RelationProcessorPackage) ++packages;
    }
    EXPECT_EQ(cores, 4);
    EXPECT_EQ(smt, 3) << "the core of offline cpu7 runs one thread";
    EXPECT_EQ(packages, 2);
    // Bits 0 to 6 are set and bit 7, the offline cpu7, is clear.
    EXPECT_EQ(all, ULONG_PTR{0x7F});
}

TEST(Topology, TooSmallBufferAndMissingTree) {
    auto records = read_records();
    ASSERT_FALSE(records.empty()) << "this machine's sysfs topology";
    // One byte short of a single record, so not even the first one fits.
    DWORD length = sizeof(SYSTEM_LOGICAL_PROCESSOR_INFORMATION) - 1;
    SYSTEM_LOGICAL_PROCESSOR_INFORMATION one;
    EXPECT_FALSE(GetLogicalProcessorInformation(&one, &length));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    // The failed call replaces length with the full size needed, in bytes.
    EXPECT_EQ(length, records.size() * sizeof one);

    win32_testing::set_cpu_topology_root("/nonexistent/quelm");
    length = 0;
    EXPECT_FALSE(GetLogicalProcessorInformation(nullptr, &length));
    // With no tree to read, even the size query reports the missing files instead of
    // ERROR_INSUFFICIENT_BUFFER.
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    win32_testing::set_cpu_topology_root(nullptr);
}
