// An XML load in a process whose memory its clients have all but taken: the load fails with its
// code, as any failed load does, and the process goes on (a later load succeeds). Each case runs
// the load in a program of its own (ZovOdxLoadUnderLimit), which limits its address space, fills
// it and gives some of it back.

#include <Zov/TestSupport/SanitizedBuild.h>

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace {

using Zov::TestSupport::kSanitizedBuild;

struct ChildRun {
    int status = -1;
    std::string output;
};

ChildRun LoadWithHeadroom(size_t headroom) {
    const std::string command = std::string("'") + ZOV_ODX_LOAD_UNDER_LIMIT + "' '" + ZOV_ODX_TEST_DATA +
                                "/uds-ecu/DemoEcu.odx' " + std::to_string(headroom) + " 2>&1";
    ChildRun run;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return run;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe)) run.output += buffer;
    run.status = ::pclose(pipe);
    return run;
}

TEST(LoadUnderMemoryLimit, ALoadThatRunsOutOfMemoryFailsWithItsCodeAndTheProcessGoesOn) {
    if (kSanitizedBuild) GTEST_SKIP() << "an address-space limit leaves a sanitizer no room; the optimised build runs this";
    int failed = 0;
    // From no room at all to room for the whole load: the memory runs out at every step of it.
    for (size_t headroom : {size_t(0), size_t(1) << 10, size_t(4) << 10, size_t(16) << 10, size_t(64) << 10,
                            size_t(256) << 10, size_t(512) << 10, size_t(1) << 20, size_t(2) << 20, size_t(64) << 20}) {
        SCOPED_TRACE(headroom);
        const ChildRun run = LoadWithHeadroom(headroom);
        // Neither ended by the parser library ("Unknown reason", status 255) nor by an exception
        // that left the load.
        unsigned first = 1, second = 1;
        if (!WIFEXITED(run.status) || WEXITSTATUS(run.status) != 0 ||
            std::sscanf(run.output.c_str(), "first 0x%x second 0x%x", &first, &second) != 2) {
            ADD_FAILURE() << "status " << run.status << ": " << run.output;
            continue;
        }
        EXPECT_EQ(second, 0u) << run.output;
        if (first == 0) continue;
        ++failed;
        EXPECT_EQ(first & 0xFFF00000u, 0x90100000u) << run.output;  // one of the reader's codes
    }
    EXPECT_GT(failed, 0);
}

}  // namespace
