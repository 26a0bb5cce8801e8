/* Opens one shared object alone, as a plugin host would, and closes it.
   usage: dlopen_probe <path> */
#include <dlfcn.h>
#include <stdio.h>

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    void* handle = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (handle == NULL) {
        printf("%s\n", dlerror());
        return 1;
    }
    if (dlclose(handle) != 0) {
        printf("dlclose: %s\n", dlerror());
        return 1;
    }
    return 0;
}
