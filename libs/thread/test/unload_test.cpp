// Loads a deliverable built on the thread library and unloads it again: the
// library's unload must run the loading thread's thread-specific cleanups and
// free the static exception objects exactly once.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include <quelm/win32/handles.hpp>
#include <quelm/win32/testing.hpp>

namespace {

// Every operator delete while `watching`, recorded without allocating.
std::atomic<bool> watching{false};
void const* watched[2];
std::atomic<int> deletes_of[2];

void note_delete(void* p) noexcept {
    if (!watching.load(std::memory_order_relaxed) || !p) return;
    for (int i = 0; i < 2; ++i)
        if (p == watched[i]) deletes_of[i].fetch_add(1);
}

int cleanups = 0;
void count_cleanup(void* value) {
    if (std::strcmp(static_cast<char const*>(value), "main thread value") == 0) ++cleanups;
}

}  // namespace

void* operator new(std::size_t n) {
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    note_delete(p);
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    note_delete(p);
    std::free(p);
}

// The platform layer stands for the operating system: it stays for the whole
// process, as the test links it.
TEST(Unload, StaticExceptionObjectsAndTheLoadingThreadsValues) {
    using quelm::win32::testing::live_objects;
    using quelm::win32::testing::object_type;
    std::size_t events = live_objects(object_type::event);
    void* probe = dlopen(QUELM_UNLOAD_PROBE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(probe, nullptr) << dlerror();
    using prepared_fn = void (*)(void const**, long*, char const**, char const**, int*, int*);
    using copy_fn = long (*)();
    using store_fn = void (*)(void (*)(void*), void*);
    auto prepared = reinterpret_cast<prepared_fn>(dlsym(probe, "probe_prepared_objects"));
    auto with_copy = reinterpret_cast<copy_fn>(dlsym(probe, "probe_use_count_with_a_copy"));
    auto store = reinterpret_cast<store_fn>(dlsym(probe, "probe_store_value"));
    ASSERT_TRUE(prepared && with_copy && store);

    void const* objects[2];
    long uses[2];
    char const* functions[2];
    char const* files[2];
    int lines[2];
    int columns[2];
    prepared(objects, uses, functions, files, lines, columns);
    char const* kinds[] = {"bad_alloc_", "bad_exception_"};
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(uses[i], 2) << kinds[i];
        ASSERT_NE(functions[i], nullptr);
        EXPECT_EQ(std::string(functions[i]),
                  std::string(
                      "quelm::exception_ptr quelm::exception_detail::get_static_exception_object() "
                      "[with Exception = ") +
                      kinds[i] + "]");
        ASSERT_NE(files[i], nullptr);
        std::string file = files[i];
        EXPECT_NE(file.find("quelm/exception/detail/exception_ptr"), std::string::npos) << file;
        EXPECT_EQ(lines[i], 183);
        EXPECT_EQ(columns[i], -1) << kinds[i];
    }
    EXPECT_EQ(with_copy(), 3);

    static char value[] = "main thread value";
    store(count_cleanup, value);

    watched[0] = objects[0];
    watched[1] = objects[1];
    watching = true;
    ASSERT_EQ(dlclose(probe), 0);
    watching = false;
    EXPECT_EQ(deletes_of[0].load(), 1) << "out-of-memory object";
    EXPECT_EQ(deletes_of[1].load(), 1) << "bad-exception object";
    EXPECT_EQ(cleanups, 1);
    EXPECT_EQ(live_objects(object_type::event), events)
        << "the loading thread's record kept its event";
    // The thread library went with the probe.
    EXPECT_EQ(dlopen("libquelm_thread.so", RTLD_NOW | RTLD_NOLOAD), nullptr);
}
