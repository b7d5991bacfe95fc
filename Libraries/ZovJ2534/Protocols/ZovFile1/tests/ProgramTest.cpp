// Services 0, 15, 24 and 25 with real child programs.

#include "FileFixture.h"

#include "FileCodes.h"

#include <Zov/Platform/Process.h>
#include <Zov/Platform/Text.h>

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

namespace FileTest {
namespace {

using namespace Zov::File1;
using Strings = std::vector<std::string>;

// Whether this user may not signal the process `pid` (it belongs to another user).
bool OfAnotherUser(pid_t pid) { return ::kill(pid, 0) != 0 && errno == EPERM; }

// The name of a program that runs only as processes of other users, as the library names
// processes (the executable's file name, else the first word of the command line); none when
// no such program runs.
std::optional<std::string> ProgramOfAnotherUser() {
    std::vector<std::string> candidates;
    if (DIR* dir = ::opendir("/proc")) {
        while (const dirent* e = ::readdir(dir)) {
            const pid_t pid = pid_t(std::atoi(e->d_name));
            if (pid <= 0 || !OfAnotherUser(pid)) continue;
            const std::string folder = std::string("/proc/") + e->d_name;
            std::error_code unreadable;
            std::string name = std::filesystem::read_symlink(folder + "/exe", unreadable).string();
            if (name.empty()) {
                std::ifstream commandLine(folder + "/cmdline", std::ios::binary);
                std::getline(commandLine, name, '\0');
            }
            name = name.substr(name.rfind('/') + 1);
            if (!name.empty()) candidates.push_back(name);
        }
        ::closedir(dir);
    }
    for (const std::string& name : candidates) {
        const std::vector<pid_t> found = Zov::Platform::FindProcessesByName(name);
        if (!found.empty() && std::all_of(found.begin(), found.end(), OfAnotherUser)) return name;
    }
    return std::nullopt;
}

class ProgramTest : public FileFixture {
protected:
    // The channel's setup stays from one test to the next, as it stays from one opening of a
    // handle to the next: each test starts from an empty one, not from an earlier test's folder.
    void SetUp() override {
        FileFixture::SetUp();
        ASSERT_EQ(Setup(u"", u"", u""), 0u);
    }
    std::u16string Echo() const { return u"\"" + Zov::Platform::Widen(ZOVFILE1_ARG_ECHO) + u"\""; }
    std::u16string Path(const std::string& name) const { return Zov::Platform::Widen((folder_ / name).string()); }

    // The working folder and arguments the child wrote; empty when it wrote nothing in time.
    Strings WaitForEcho(const std::string& name) {
        const auto path = folder_ / name;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!std::filesystem::exists(path) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::ifstream in(path, std::ios::binary);
        Strings parts;
        std::string part;
        while (std::getline(in, part, '\0')) parts.push_back(part);
        return parts;
    }

    // Asks service 25 until the tracked program has ended; the last answer.
    Answer WaitUntilEnded() {
        Answer a;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        do {
            a = Call(Request(Service::kTrackedProgramState));
            if (Words(a.response) != std::vector<uint32_t>{25, 0, 0}) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        } while (std::chrono::steady_clock::now() < deadline);
        return a;
    }
};

TEST_F(ProgramTest, ArgumentsWithSpacesAndQuotesReachTheChildIntact) {
    ASSERT_EQ(Setup(u"", u"", Path("")), 0u);
    const std::u16string line = Echo() + u" " + Path("out") + uR"( 0 - plain "with space" a\"quote "back\\" \\share\x "" Grüße)";
    const Answer a = Call(RequestWithText(Service::kStartProgram, {}, line));
    EXPECT_EQ(a.result, 0u);
    EXPECT_EQ(Words(a.response), (std::vector<uint32_t>{0, 0}));
    const std::string folder = std::filesystem::canonical(folder_).string();
    EXPECT_EQ(WaitForEcho("out"), (Strings{folder, "plain", "with space", "a\"quote", "back\\", "\\\\share\\x", "",
                                           "Grüße"}));
}

TEST_F(ProgramTest, EmptyRequestRunsTheSetupsProgramInItsFolder) {
    std::filesystem::create_directory(folder_ / "work");
    ASSERT_EQ(Setup(Zov::Platform::Widen(ZOVFILE1_ARG_ECHO), Path("out") + u" 0 - \"an arg\"", Path("work"), 2), 0u);
    const Answer a = Call(Request(Service::kStartProgram));
    EXPECT_EQ(a.result, 0u);
    EXPECT_EQ(Words(a.response), (std::vector<uint32_t>{0, 0}));
    EXPECT_EQ(WaitForEcho("out"), (Strings{std::filesystem::canonical(folder_ / "work").string(), "an arg"}));
}

// A program and a working folder written the Windows way name the host's: '\' separates folders
// as '/' does, in the request's command line and in the setup; the arguments go as written.
TEST_F(ProgramTest, BackslashPathsNameTheHostsProgramAndFolder) {
    std::filesystem::create_directory(folder_ / "work");
    const std::u16string program = WindowsPath(Zov::Platform::Widen(ZOVFILE1_ARG_ECHO));
    ASSERT_EQ(Setup(program, Path("setup") + u" 0 - a\\b", WindowsPath(Path("work")), 2), 0u);
    EXPECT_EQ(Words(Call(Request(Service::kStartProgram)).response), (std::vector<uint32_t>{0, 0}));
    EXPECT_EQ(WaitForEcho("setup"), (Strings{std::filesystem::canonical(folder_ / "work").string(), "a\\b"}));

    const std::u16string line = u"\"" + program + u"\" " + Path("asked") + u" 0 -";
    EXPECT_EQ(Words(Call(RequestWithText(Service::kStartTrackedProgram, {}, line)).response),
              (std::vector<uint32_t>{24, 0, 0}));
    EXPECT_EQ(WaitForEcho("asked"), (Strings{std::filesystem::canonical(folder_ / "work").string()}));
    EXPECT_EQ(Words(WaitUntilEnded().response), (std::vector<uint32_t>{25, 1, 0}));
}

TEST_F(ProgramTest, StartFailures) {
    const std::u16string tooLong = Echo() + u" " + std::u16string(1100, u'x');
    const struct {
        const char* what;
        std::u16string line;
        std::u16string folder;
    } cases[] = {
        {"nothing to start", u"", u""},
        {"no such program", Path("missing-program") + u" a", u""},
        {"no such folder", Echo() + u" " + Path("out") + u" 0 -", Path("missing-folder")},
        {"longer than the interface allows", tooLong, u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(Setup(u"", u"", c.folder), 0u);
        const Answer start = Call(c.line.empty() ? Request(Service::kStartProgram)
                                                 : RequestWithText(Service::kStartProgram, {}, c.line));
        EXPECT_EQ(start.result, kNegResponse);
        EXPECT_EQ(Words(start.response), (std::vector<uint32_t>{1, 0}));

        // Service 24 takes at least 8 bytes: an empty command line is a zero u32.
        const Answer tracked = Call(c.line.empty() ? Request(Service::kStartTrackedProgram, {0})
                                                   : RequestWithText(Service::kStartTrackedProgram, {}, c.line));
        EXPECT_EQ(tracked.result, 0u);
        EXPECT_EQ(Words(tracked.response), (std::vector<uint32_t>{24, 3, 0}));
    }
    EXPECT_FALSE(std::filesystem::exists(folder_ / "out"));
}

// A program that cannot start is answered as the services say; the library writes no trace line
// of its own about it, also while its trace switch is on.
TEST_F(ProgramTest, AFailedStartWritesNoTraceLine) {
    const std::filesystem::path trace = folder_ / "trace.log";
    ::setenv("ZOV_TRACE_FILE", trace.c_str(), 1);
    const bool switchedOn = SetLibraryTraceSwitch(1);
    EXPECT_EQ(Setup(u"", u"", u""), 0u);  // every PConfig reads the switch
    EXPECT_EQ(Call(RequestWithText(Service::kStartProgram, {}, Path("missing-program"))).result, kNegResponse);
    EXPECT_EQ(Words(Call(RequestWithText(Service::kStartTrackedProgram, {}, Path("missing-program"))).response),
              (std::vector<uint32_t>{24, 3, 0}));
    SetLibraryTraceSwitch(0);
    EXPECT_EQ(Setup(u"", u"", u""), 0u);
    ::unsetenv("ZOV_TRACE_FILE");
    ::unsetenv("ZOV_REGISTRY");
    ASSERT_TRUE(switchedOn);
    EXPECT_FALSE(std::filesystem::exists(trace));
}

TEST_F(ProgramTest, TrackedProgramRunsThenEndsOnce) {
    const Answer none = Call(Request(Service::kTrackedProgramState));
    EXPECT_EQ(none.result, kNegResponse);
    EXPECT_EQ(Words(none.response), (std::vector<uint32_t>{25, 1, 0}));

    const std::u16string line = Echo() + u" " + Path("out") + u" 3 " + Path("gate") + u" x";
    const Answer start = Call(RequestWithText(Service::kStartTrackedProgram, {}, line));
    EXPECT_EQ(start.result, 0u);
    EXPECT_EQ(Words(start.response), (std::vector<uint32_t>{24, 0, 0}));

    const Answer running = Call(Request(Service::kTrackedProgramState));
    EXPECT_EQ(running.result, 0u);
    EXPECT_EQ(Words(running.response), (std::vector<uint32_t>{25, 0, 0}));

    // Found by its executable name in any letter case, with or without ".exe".
    for (const char16_t* name : {u"ZovFile1ArgEcho", u"zovfile1argecho.EXE"}) {
        const Answer found = Call(RequestWithText(Service::kProcessRunning, {}, name));
        EXPECT_EQ(Words(found.response), (std::vector<uint32_t>{15, 1, 0}));
    }
    // The name is compared with the executable's file name alone: a path never equals one.
    const std::u16string path = Zov::Platform::Widen(ZOVFILE1_ARG_ECHO);
    EXPECT_EQ(Words(Call(RequestWithText(Service::kProcessRunning, {}, path)).response),
              (std::vector<uint32_t>{15, 0, 0}));

    std::ofstream(folder_ / "gate").put('1');
    const Answer ended = WaitUntilEnded();
    EXPECT_EQ(ended.result, 0u);
    EXPECT_EQ(Words(ended.response), (std::vector<uint32_t>{25, 1, 0}));  // exit code 3 is not reported
    const Strings echoed = WaitForEcho("out");
    ASSERT_FALSE(echoed.empty());
    EXPECT_EQ(echoed.back(), "x");

    const Answer again = Call(Request(Service::kTrackedProgramState));
    EXPECT_EQ(again.result, kNegResponse);
    EXPECT_EQ(Words(again.response), (std::vector<uint32_t>{25, 1, 0}));
}

// The closing of the channel ends neither its setup nor its tracked program: after it, an empty
// request of service 0 runs the setup's program, and service 25 still follows the tracked one.
TEST_F(ProgramTest, CloseKeepsTheSetupAndTheTrackedProgram) {
    ASSERT_EQ(Setup(Zov::Platform::Widen(ZOVFILE1_ARG_ECHO), Path("setup") + u" 0 - after", Path("")), 0u);
    const std::u16string line = Echo() + u" " + Path("tracked") + u" 0 " + Path("gate");
    ASSERT_EQ(Words(Call(RequestWithText(Service::kStartTrackedProgram, {}, line)).response),
              (std::vector<uint32_t>{24, 0, 0}));
    ASSERT_EQ(lib_.close(kChannel, nullptr), 0u);

    EXPECT_EQ(Words(Call(Request(Service::kTrackedProgramState)).response), (std::vector<uint32_t>{25, 0, 0}));
    EXPECT_EQ(Words(Call(Request(Service::kStartProgram)).response), (std::vector<uint32_t>{0, 0}));
    const Strings echoed = WaitForEcho("setup");
    ASSERT_FALSE(echoed.empty());
    EXPECT_EQ(echoed.back(), "after");
    std::ofstream(folder_ / "gate").put('1');
    EXPECT_EQ(Words(WaitUntilEnded().response), (std::vector<uint32_t>{25, 1, 0}));
    ASSERT_EQ(Setup(u"", u"", u""), 0u);
}

// A process counts as running for a user who could end it: a user without the right to signal
// another user's program is told that it does not run. The superuser asks as an ordinary user
// about its own program; an ordinary user asks about a program that only another user runs.
TEST_F(ProgramTest, AProcessTheUserCannotEndIsNotReported) {
    const std::optional<std::string> others = RunsAsSuperuser() ? std::nullopt : ProgramOfAnotherUser();
    if (!RunsAsSuperuser() && !others) GTEST_SKIP() << "no program of another user runs here to ask about";
    const std::u16string line = Echo() + u" " + Path("other") + u" 0 " + Path("gate");
    ASSERT_EQ(Words(Call(RequestWithText(Service::kStartTrackedProgram, {}, line)).response),
              (std::vector<uint32_t>{24, 0, 0}));
    EXPECT_EQ(Words(Call(RequestWithText(Service::kProcessRunning, {}, u"ZovFile1ArgEcho")).response),
              (std::vector<uint32_t>{15, 1, 0}));
    if (others) {
        EXPECT_EQ(Words(Call(RequestWithText(Service::kProcessRunning, {}, Zov::Platform::Utf8ToUtf16(*others))).response),
                  (std::vector<uint32_t>{15, 0, 0}))
            << *others;
    } else {
        EXPECT_EQ(Words(CallAsOrdinaryUser(RequestWithText(Service::kProcessRunning, {}, u"ZovFile1ArgEcho"))),
                  (std::vector<uint32_t>{15, 0, 0}));
    }
    std::ofstream(folder_ / "gate").put('1');
    EXPECT_EQ(Words(WaitUntilEnded().response), (std::vector<uint32_t>{25, 1, 0}));
}

TEST_F(ProgramTest, ProcessThatDoesNotRun) {
    for (const char16_t* name : {u"no-such-program-8812", u""}) {
        const Answer a = Call(RequestWithText(Service::kProcessRunning, {}, name));
        EXPECT_EQ(a.result, 0u);
        EXPECT_EQ(Words(a.response), (std::vector<uint32_t>{15, 0, 0}));
    }
}

TEST_F(ProgramTest, ANewTrackedProgramReplacesThePreviousOne) {
    const std::u16string first = Echo() + u" " + Path("first") + u" 0 " + Path("gate");
    const std::u16string second = Echo() + u" " + Path("second") + u" 0 -";
    ASSERT_EQ(Words(Call(RequestWithText(Service::kStartTrackedProgram, {}, first)).response),
              (std::vector<uint32_t>{24, 0, 0}));
    ASSERT_EQ(Words(Call(RequestWithText(Service::kStartTrackedProgram, {}, second)).response),
              (std::vector<uint32_t>{24, 0, 0}));
    EXPECT_FALSE(WaitForEcho("second").empty());
    EXPECT_EQ(Words(WaitUntilEnded().response), (std::vector<uint32_t>{25, 1, 0}));
    std::ofstream(folder_ / "gate").put('1');
    EXPECT_FALSE(WaitForEcho("first").empty());
}

}  // namespace
}  // namespace FileTest
