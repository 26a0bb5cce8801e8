// One embedded interpreter for the whole test binary.

#include <gtest/gtest.h>

#include <quelm/python/config.hpp>

#if defined(__SANITIZE_ADDRESS__)
// The interpreter keeps interned and cached objects until the process ends;
// only leaks of native allocations made outside it are reported.
extern "C" char const* __lsan_default_suppressions() {
    return "leak:libpython3.11.so\n";
}
#endif

namespace {

class interpreter_environment : public ::testing::Environment {
public:
    void SetUp() override {
#if defined(__SANITIZE_ADDRESS__)
        // Python's small-object allocator reads memory that ASan does not let it.
        PyPreConfig preconfig;
        PyPreConfig_InitPythonConfig(&preconfig);
        preconfig.allocator = PYMEM_ALLOCATOR_MALLOC;
        Py_PreInitialize(&preconfig);
#endif
        Py_InitializeEx(0);
    }
    void TearDown() override {
        Py_FinalizeEx();
    }
};

::testing::Environment* const interpreter =
    ::testing::AddGlobalTestEnvironment(new interpreter_environment);

}  // namespace
