// Unregisters type records, casters and a serializer after the serialization
// library's registries were destroyed at exit: every call must do nothing.
// Prints "clean" from the last destructor; a sanitizer report or crash
// fails the run. usage: late_unregister_main <late module>

#include <dlfcn.h>

#include <cstdio>

namespace {

void (*late_unregister)() = nullptr;

struct last_destructor {
    ~last_destructor() {
        if (!late_unregister) return;
        late_unregister();
        std::puts("clean");
        std::fflush(stdout);
    }
} const made_before_the_library;

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    void* module = dlopen(argv[1], RTLD_NOW | RTLD_GLOBAL);
    if (!module) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 3;
    }
    auto prepare = reinterpret_cast<void (*)()>(dlsym(module, "prepare"));
    late_unregister = reinterpret_cast<void (*)()>(dlsym(module, "late_unregister"));
    if (!prepare || !late_unregister) return 4;
    prepare();
    return 0;
}
