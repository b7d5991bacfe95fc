// Liveness tokens: a process's token lives exactly as long as the process, however it ends and in
// whatever PID namespace it runs, and the files of ended processes' tokens do not pile up.

#include "Zov/Platform/Liveness.h"
#include "Zov/Platform/NamedSync.h"
#include "Zov/Platform/Process.h"
#include "Zov/Platform/SharedMemory.h"
#include "Zov/TestSupport/PidNamespace.h"
#include "Zov/TestSupport/TempFolder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <future>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Zov::Platform;
using namespace std::chrono_literals;

namespace {

std::string Hex(uint64_t token) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(token));
    return text;
}

// The token's file in the shared-memory folder.
std::filesystem::path TokenFile(uint64_t token) { return "/dev/shm" + IpcObjectName("live", Hex(token)); }

class Liveness : public ::testing::Test {
protected:
    // A peer that holds its token: started (here, or in a PID namespace of its own), its token read.
    // `parentOf` (fork or spawn) makes it a parent whose child's id ReadChild then answers.
    template <class Start>
    uint64_t StartHolding(Start start, const std::string& parentOf = "") {
        const std::string ready = "liveness-ready-" + std::to_string(getpid());
        std::error_code ec;
        auto event = NamedEvent::Open(ready, true, false, ec);
        EXPECT_TRUE(event) << ec.message();
        std::filesystem::remove(TokenFilePath());
        std::vector<std::string> args{parentOf.empty() ? "hold" : "parent", TokenFilePath(), ready};
        if (!parentOf.empty()) args.push_back(parentOf);
        start(args);
        const bool set = event && event->Wait(60s);
        NamedEvent::Remove(ready);
        EXPECT_TRUE(set) << "the peer did not start";
        return set ? ReadToken() : 0;
    }
    std::unique_ptr<ChildProcess> StartPeer(const std::vector<std::string>& args) {
        std::error_code ec;
        auto peer = ChildProcess::Start(ZOV_PLATFORM_PEER, args, "", ec);
        EXPECT_TRUE(peer) << ec.message();
        return peer;
    }
    // What the peer program says of `token` from the process it runs in: 0 ended, 3 alive.
    int LookFrom(std::unique_ptr<ChildProcess> look) {
        EXPECT_TRUE(look && look->Wait(60s));
        return look && look->ExitCode() ? *look->ExitCode() : -1;
    }
    std::string TokenFilePath() const { return (folder_ / "token").string(); }
    uint64_t ReadToken() const {
        std::ifstream in(TokenFilePath());
        uint64_t token = 0;
        in >> std::hex >> token;
        return token;
    }
    pid_t ReadChild() const {
        std::ifstream in(TokenFilePath());
        uint64_t token = 0;
        pid_t child = 0;
        in >> std::hex >> token >> std::dec >> child;
        return child;
    }

    Zov::TestSupport::TempFolder folder_{"liveness"};
};

TEST_F(Liveness, TheOwnTokenIsOneAndLivesWithTheProcess) {
    const uint64_t own = OwnLivenessToken();
    ASSERT_NE(own, 0u);
    EXPECT_EQ(OwnLivenessToken(), own);
    EXPECT_EQ(std::async(std::launch::async, [] { return OwnLivenessToken(); }).get(), own);
    EXPECT_TRUE(std::filesystem::exists(TokenFile(own)));
    EXPECT_FALSE(LivenessTokenEnded(own));
    EXPECT_EQ(LookFrom(StartPeer({"look", Hex(own)})), 3);
    EXPECT_FALSE(LivenessTokenEnded(0));
}

// Killed, aborted, or ended by returning: the token has ended once the process has, and its file
// goes (at once when the process ended by returning, else with the first look).
TEST_F(Liveness, ATokenEndsWithItsProcessHoweverItEnds) {
    for (int signal : {SIGKILL, SIGABRT}) {
        SCOPED_TRACE(signal);
        std::unique_ptr<ChildProcess> peer;
        const uint64_t token = StartHolding([&](const std::vector<std::string>& args) { peer = StartPeer(args); });
        ASSERT_NE(token, 0u);
        EXPECT_FALSE(LivenessTokenEnded(token));
        EXPECT_TRUE(std::filesystem::exists(TokenFile(token)));
        ASSERT_TRUE(peer->Kill(signal));
        ASSERT_TRUE(peer->Wait(60s));
        EXPECT_TRUE(LivenessTokenEnded(token));
        EXPECT_FALSE(std::filesystem::exists(TokenFile(token)));
        EXPECT_TRUE(LivenessTokenEnded(token));  // and stays ended without its file
    }
    auto returning = StartPeer({"exit", TokenFilePath()});
    ASSERT_TRUE(returning->Wait(60s));
    ASSERT_EQ(returning->ExitCode(), 0);
    const uint64_t token = ReadToken();
    ASSERT_NE(token, 0u);
    EXPECT_FALSE(std::filesystem::exists(TokenFile(token)));
    EXPECT_TRUE(LivenessTokenEnded(token));
}

// A child made by fork() alone has a token of its own, which ends with it while the parent's lives.
TEST_F(Liveness, AForkedChildHasATokenOfItsOwn) {
    const uint64_t own = OwnLivenessToken();
    ASSERT_NE(own, 0u);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t child = fork();
    if (child == 0) {
        const uint64_t token = OwnLivenessToken();
        _exit(write(fds[1], &token, sizeof token) == ssize_t(sizeof token) ? 0 : 1);
    }
    ASSERT_GT(child, 0);
    close(fds[1]);
    uint64_t childToken = 0;
    EXPECT_EQ(read(fds[0], &childToken, sizeof childToken), ssize_t(sizeof childToken));
    close(fds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_NE(childToken, 0u);
    EXPECT_NE(childToken, own);
    EXPECT_TRUE(LivenessTokenEnded(childToken));
    EXPECT_FALSE(LivenessTokenEnded(own));
}

// A child made by fork() shares its parent's open files, and a program the parent starts does until
// it runs: neither keeps the parent's token alive once the parent has ended, whichever outlives it.
TEST_F(Liveness, ATokenEndsWithItsProcessWhileItsChildLivesOn) {
    for (const char* how : {"fork", "spawn"}) {
        SCOPED_TRACE(how);
        std::unique_ptr<ChildProcess> parent;
        const uint64_t token =
            StartHolding([&](const std::vector<std::string>& args) { parent = StartPeer(args); }, how);
        ASSERT_NE(token, 0u);
        const pid_t child = ReadChild();
        ASSERT_GT(child, 0);
        struct KillAtEnd {
            pid_t pid;
            ~KillAtEnd() { kill(pid, SIGKILL); }
        } childGoes{child};
        EXPECT_FALSE(LivenessTokenEnded(token));
        ASSERT_TRUE(parent->Kill(SIGKILL));
        ASSERT_TRUE(parent->Wait(60s));
        ASSERT_EQ(kill(child, 0), 0) << "the child lives on";
        EXPECT_TRUE(LivenessTokenEnded(token)) << "the child keeps its parent's token alive";
    }
}

// A process in a PID namespace of its own, whose id means nothing here and ours nothing there:
// each sees the other's token alive while it lives, and the peer's ends with it.
TEST_F(Liveness, TokensHoldAcrossPidNamespaces) {
    const std::string unavailable = Zov::TestSupport::PidNamespaceUnavailable();
    if (!unavailable.empty()) GTEST_SKIP() << unavailable;
    std::unique_ptr<Zov::TestSupport::PidNamespaceProgram> peer;
    const uint64_t token = StartHolding([&](const std::vector<std::string>& args) {
        peer = std::make_unique<Zov::TestSupport::PidNamespaceProgram>(ZOV_PLATFORM_PEER, args);
    });
    ASSERT_NE(token, 0u);
    ASSERT_TRUE(peer->Started());
    EXPECT_FALSE(LivenessTokenEnded(token));
    Zov::TestSupport::PidNamespaceProgram look(ZOV_PLATFORM_PEER, {"look", Hex(OwnLivenessToken())});
    ASSERT_TRUE(look.Wait(60s));
    EXPECT_EQ(look.ExitCode(), 3);
    ASSERT_TRUE(peer->Kill(60s));
    EXPECT_TRUE(LivenessTokenEnded(token));
}

// A clean-up of the folder that removes a live process's token file ends that token for every
// peer; the process notices at its next look at its own token and makes a new one, which lives.
TEST_F(Liveness, AProcessWhoseTokenFileWasRemovedMakesANewOne) {
    const uint64_t first = OwnLivenessToken();
    ASSERT_NE(first, 0u);
    ASSERT_TRUE(std::filesystem::remove(TokenFile(first)));
    EXPECT_EQ(LookFrom(StartPeer({"look", Hex(first)})), 0);
    const uint64_t second = OwnLivenessToken();
    ASSERT_NE(second, 0u);
    EXPECT_NE(second, first);
    EXPECT_TRUE(std::filesystem::exists(TokenFile(second)));
    EXPECT_EQ(LookFrom(StartPeer({"look", Hex(second)})), 3);
    EXPECT_EQ(OwnLivenessToken(), second);
}

// The files of ended processes' tokens go even when no table holds the token: a process that
// makes its token removes them. A file found unlocked but empty belongs to a maker between its
// two steps, not to an ended process.
TEST_F(Liveness, FilesOfEndedTokensDoNotPileUp) {
    std::unique_ptr<ChildProcess> peer;
    const uint64_t killed = StartHolding([&](const std::vector<std::string>& args) { peer = StartPeer(args); });
    ASSERT_NE(killed, 0u);
    ASSERT_TRUE(peer->Kill(SIGKILL));
    ASSERT_TRUE(peer->Wait(60s));
    // The killed peer's file stays until a process makes its first token: the next peer here, or
    // any other process of the machine before it.
    auto next = StartPeer({"exit", TokenFilePath()});
    ASSERT_TRUE(next->Wait(60s));
    EXPECT_EQ(next->ExitCode(), 0);
    EXPECT_FALSE(std::filesystem::exists(TokenFile(killed)));

    const uint64_t unmarked = 0x5A0F000000000000ull | uint64_t(getpid());
    const int fd = shm_open(IpcObjectName("live", Hex(unmarked)).c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    close(fd);
    EXPECT_FALSE(LivenessTokenEnded(unmarked));
    RemoveEndedLivenessTokens();
    EXPECT_TRUE(std::filesystem::exists(TokenFile(unmarked)));
    shm_unlink(IpcObjectName("live", Hex(unmarked)).c_str());
}

}  // namespace
