/*
 * Runs real programs through ChildProcess and looks processes up by name. A test starts a child,
 * waits for it with a time limit and then reads the exit code, which stays empty while the child
 * runs. The programs used are /bin/sh, sleep and /bin/true, so a POSIX system is needed.
 */
#include "Zov/Platform/Process.h"
#include "Zov/TestSupport/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <unistd.h>

using namespace Zov::Platform;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

}  // namespace

TEST(ChildProcess, RunsWithArgumentsInItsWorkingFolderAndGivesTheExitCode) {
    Zov::TestSupport::TempFolder dir;
    std::error_code ec;
    // The shell takes the argument after the script as $0, so "two words" is $1; its line in the
    // file shows that it arrived unsplit.
    auto p = ChildProcess::Start("/bin/sh", {"-c", "pwd > here.txt; echo \"$1\" >> here.txt; exit 3", "sh", "two words"},
                                 dir.Path().string(), ec);
    ASSERT_TRUE(p) << ec.message();
    EXPECT_TRUE(p->Wait(10s));
    EXPECT_EQ(p->ExitCode(), 3);
    std::ifstream in(dir.Path() / "here.txt");
    std::string cwd, arg;
    std::getline(in, cwd);
    std::getline(in, arg);
    // Both sides are made canonical because pwd may spell a folder reached through a symbolic link
    // differently.
    EXPECT_EQ(fs::canonical(cwd), fs::canonical(dir.Path()));
    EXPECT_EQ(arg, "two words");
}

TEST(ChildProcess, WaitTimesOutAndAKilledProcessReportsItsSignal) {
    std::error_code ec;
    auto p = ChildProcess::Start("sleep", {"30"}, "", ec);
    ASSERT_TRUE(p) << ec.message();
    EXPECT_FALSE(p->Wait(30ms));
    EXPECT_TRUE(p->Running());
    EXPECT_FALSE(p->ExitCode().has_value());
    EXPECT_TRUE(p->Kill(SIGKILL));
    EXPECT_TRUE(p->Wait(10s));
    // A death by signal is reported as a shell does, here 128 + 9 = 137.
    EXPECT_EQ(p->ExitCode(), 128 + SIGKILL);
    EXPECT_FALSE(p->Kill(SIGKILL));
}

TEST(ChildProcess, MissingProgramOrFolderFails) {
    std::error_code ec;
    EXPECT_FALSE(ChildProcess::Start("/nonexistent/program", {}, "", ec));
    EXPECT_TRUE(ec);
    EXPECT_FALSE(ChildProcess::Start("", {}, "", ec));
    EXPECT_TRUE(ec);
    auto p = ChildProcess::Start("/bin/true", {}, "/nonexistent/folder", ec);
    // glibc reports a failed chdir either at start or as exit code 127.
    if (p) {
        EXPECT_TRUE(p->Wait(10s));
        EXPECT_EQ(p->ExitCode(), 127);
    } else {
        EXPECT_TRUE(ec);
    }
}

TEST(FindProcessesByName, FindsARunningProgramIgnoringCaseAndExe) {
    Zov::TestSupport::TempFolder dir;
    // A copy with a name of its own keeps other sleep processes of the machine out of the search.
    fs::path copy = dir.Path() / "ZovSleepProbe";
    fs::copy_file("/bin/sleep", copy);
    std::error_code ec;
    auto p = ChildProcess::Start(copy.string(), {"30"}, "", ec);
    ASSERT_TRUE(p) << ec.message();
    for (const char* name : {"ZovSleepProbe", "zovsleepprobe.EXE", "/some/where/ZOVSLEEPPROBE"}) {
        auto found = FindProcessesByName(name);
        EXPECT_NE(std::find(found.begin(), found.end(), p->Pid()), found.end()) << name;
    }
    // One letter short: a prefix of a name is no match.
    EXPECT_TRUE(FindProcessesByName("ZovSleepProb").empty());
    EXPECT_TRUE(FindProcessesByName("").empty());
    EXPECT_TRUE(ProcessExists(p->Pid()));
    p->Kill(SIGKILL);
    p->Wait(10s);
    EXPECT_TRUE(std::find(FindProcessesByName("ZovSleepProbe").begin(), FindProcessesByName("ZovSleepProbe").end(),
                          p->Pid()) == FindProcessesByName("ZovSleepProbe").end());
}
