// Loads a deliverable built on the thread library and unloads it again: the
// library's unload must run the loading thread's thread-specific cleanups and
// free the static exception objects (the deliverable's pair and the thread
// library's own) exactly once.

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <link.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include <quelm/exception/detail/exception_ptr.hpp>

#include <quelm/win32/handles.hpp>
#include <quelm/win32/testing.hpp>

namespace {

// Every operator delete while `watching`, recorded without allocating: the
// probe's two objects, then the thread library's two.
std::atomic<bool> watching{false};
void const* watched[4];
std::atomic<int> deletes_of[4];

void note_delete(void* p) noexcept {
    if (!watching.load(std::memory_order_relaxed) || !p) return;
    for (int i = 0; i < 4; ++i)
        if (p == watched[i]) deletes_of[i].fetch_add(1);
}

// The address of a library's local (hidden) symbol: its value in the file's
// symbol table plus where the library was loaded. Null when not found.
void const* local_symbol(void* library, char const* name) {
    link_map* map = nullptr;
    if (dlinfo(library, RTLD_DI_LINKMAP, &map) != 0 || !map) return nullptr;
    int fd = open(map->l_name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st;
    void* file =
        fstat(fd, &st) == 0 ? mmap(nullptr, st.st_size, PROT_READ, MAP_PRIVATE, fd, 0) : MAP_FAILED;
    close(fd);
    if (file == MAP_FAILED) return nullptr;
    auto const* bytes = static_cast<unsigned char const*>(file);
    auto const* header = static_cast<Elf64_Ehdr const*>(file);
    auto const* sections = reinterpret_cast<Elf64_Shdr const*>(bytes + header->e_shoff);
    void const* found = nullptr;
    for (int i = 0; i < header->e_shnum && !found; ++i) {
        if (sections[i].sh_type != SHT_SYMTAB) continue;
        auto const* symbols = reinterpret_cast<Elf64_Sym const*>(bytes + sections[i].sh_offset);
        auto const* names =
            reinterpret_cast<char const*>(bytes + sections[sections[i].sh_link].sh_offset);
        for (std::size_t k = 0; k < sections[i].sh_size / sizeof(Elf64_Sym); ++k)
            if (std::strcmp(names + symbols[k].st_name, name) == 0) {
                found = reinterpret_cast<void const*>(map->l_addr + symbols[k].st_value);
                break;
            }
    }
    munmap(file, st.st_size);
    return found;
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

    // The thread library's own pair, held where its start-up prepared them.
    void* thread_library = dlopen(QUELM_THREAD_SONAME, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(thread_library, nullptr);
    char const* storages[] = {
        "_ZN5quelm16exception_detail25prepared_static_exceptionINS0_10bad_alloc_EE7storageE",
        "_ZN5quelm16exception_detail25prepared_static_exceptionINS0_14bad_exception_EE7storageE"};
    for (int i = 0; i < 2; ++i) {
        auto const* ptr =
            static_cast<quelm::exception_ptr const*>(local_symbol(thread_library, storages[i]));
        ASSERT_NE(ptr, nullptr) << storages[i];
        ASSERT_TRUE(*ptr) << kinds[i];
        EXPECT_EQ(ptr->use_count(), 2) << kinds[i];
        watched[2 + i] = dynamic_cast<void const*>(ptr->get());
        EXPECT_NE(watched[2 + i], objects[i]) << kinds[i] << ": one object for two deliverables";
    }
    dlclose(thread_library);  // the probe's reference keeps it

    static char value[] = "main thread value";
    store(count_cleanup, value);

    watched[0] = objects[0];
    watched[1] = objects[1];
    watching = true;
    ASSERT_EQ(dlclose(probe), 0);
    watching = false;
    EXPECT_EQ(deletes_of[0].load(), 1) << "out-of-memory object";
    EXPECT_EQ(deletes_of[1].load(), 1) << "bad-exception object";
    EXPECT_EQ(deletes_of[2].load(), 1) << "the thread library's out-of-memory object";
    EXPECT_EQ(deletes_of[3].load(), 1) << "the thread library's bad-exception object";
    EXPECT_EQ(cleanups, 1);
    EXPECT_EQ(live_objects(object_type::event), events)
        << "the loading thread's record kept its event";
    // The thread library went with the probe.
    EXPECT_EQ(dlopen(QUELM_THREAD_SONAME, RTLD_NOW | RTLD_NOLOAD), nullptr);
}
