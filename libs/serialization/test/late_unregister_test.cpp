#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/wait.h>

namespace {

TEST(Registries, UnregisteringAfterTheirDestructionAtExitDoesNothing) {
    // Shortcut casters still registered when the caster registry is
    // destroyed are not freed (the registry only drops them), and the late
    // unregistration leaves them alone too: that is the point of the run, so
    // the leak checker is off for it. Use-after-free is still reported.
    std::string const command = std::string("ASAN_OPTIONS=\"$ASAN_OPTIONS:detect_leaks=0\" ") +
                                LATE_UNREGISTER_MAIN + " " + LATE_UNREGISTER_MODULE + " 2>&1";
    FILE* child = popen(command.c_str(), "r");
    ASSERT_NE(child, nullptr);
    std::string output;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, child)) output += buffer;
    int const status = pclose(child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
    EXPECT_EQ(output, "clean\n");
}

}  // namespace
