// The launcher with 256 descriptors at most (`ulimit -n 256`, as a crowded account or service
// unit may give it) under a flood of control and data connections that want far more: the
// connections it cannot take are refused (closed, never left waiting unanswered), it does not
// spin on its listening sockets while the flood holds every descriptor, the sessions it already
// serves go on working throughout, and once the flood is gone its threads and descriptors are
// back where they were and new sessions are served.
#include "Runtime/FreePorts.h"
#include "Runtime/RuntimeClient.h"
#include "Runtime/WorkingSession.h"

#include <Zov/Platform/Process.h>
#include <Zov/TestSupport/TempFolder.h>

#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using namespace Zov::KVT::CommLayer;
using KVTTest::RuntimeClient;
using Zov::Platform::ChildProcess;

namespace {

// Entries of a folder of /proc (threads, descriptors), not counting "." and "..".
size_t EntriesOf(const std::string& folder) {
    size_t count = 0;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(dir))
            if (entry->d_name[0] != '.') ++count;
        ::closedir(dir);
    }
    return count;
}

// Clock ticks of processor time the process has used (user and system).
long long CpuTicks(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The fields after the command's closing parenthesis: state is field 3, utime 14, stime 15.
    const size_t close = text.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    long long utime = 0, stime = 0;
    for (int number = 3; number <= 15 && fields >> field; ++number) {
        if (number == 14) utime = std::atoll(field.c_str());
        if (number == 15) stime = std::atoll(field.c_str());
    }
    return utime + stime;
}

bool Eventually(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return done();
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// A working session of the launcher on its base port.
std::unique_ptr<KVTTest::WorkingSession> OpenSession(uint16_t base) {
    return std::make_unique<KVTTest::WorkingSession>(base, uint16_t(base + 5), uint16_t(base + 3));
}

class LauncherAtItsLimits : public ::testing::Test {
protected:
    static constexpr int kDescriptorLimit = 256;

    void SetUp() override {
        setenv("ZOV_REGISTRY", (m_folder / "registry").c_str(), 1);
        m_base = KVTTest::FreeBasePort();
        ASSERT_NE(m_base, 0);
    }
    // Starts the launcher with the shell's descriptor limits (`ulimit` arguments) and waits until
    // it greets a client.
    void Start(const std::string& limits) {
        // The shell sets its limits and becomes the launcher.
        const std::string command = "ulimit " + limits + " && exec '" + ZOV_LAUNCHER_PATH + "' -baseport " +
                                    std::to_string(m_base) + " >out.txt 2>err.txt";
        std::error_code error;
        m_process = ChildProcess::Start("/bin/sh", {"-c", command}, m_folder.string(), error);
        ASSERT_NE(m_process, nullptr) << error.message();
        ASSERT_TRUE(Eventually(
            [&] {
                RuntimeClient probe(m_base);
                return probe.Connected() && probe.ReadSessionGreeting().has_value();
            },
            20s))
            << ReadText("err.txt");
    }
    void TearDown() override {
        if (m_process && m_process->Running()) {
            m_process->Kill(SIGKILL);
            m_process->Wait(5s);
        }
        unsetenv("ZOV_REGISTRY");
    }

    std::string ReadText(const char* name) {
        std::ifstream in(m_folder / name);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::string Proc(const char* what) const { return "/proc/" + std::to_string(m_process->Pid()) + "/" + what; }
    size_t Threads() const { return EntriesOf(Proc("task")); }
    size_t Descriptors() const { return EntriesOf(Proc("fd")); }
    // The launcher's soft and hard descriptor limits.
    std::pair<long long, long long> DescriptorLimits() const {
        std::ifstream limits(Proc("limits"));
        std::string line;
        while (std::getline(limits, line) && line.rfind("Max open files", 0) != 0) {
        }
        std::istringstream fields(line.substr(std::min(line.size(), std::string("Max open files").size())));
        long long soft = 0, hard = 0;
        fields >> soft >> hard;
        return {soft, hard};
    }

    const Zov::TestSupport::TempFolder m_temp{"zovlauncher-limits"};
    const std::filesystem::path& m_folder = m_temp.Path();
    uint16_t m_base = 0;
    std::unique_ptr<ChildProcess> m_process;
};

TEST_F(LauncherAtItsLimits, AFloodOfConnectionsIsRefusedWithoutSpinningAndLeavesNothingBehind) {
    // Soft and hard: the launcher cannot raise it.
    Start("-n " + std::to_string(kDescriptorLimit));
    ASSERT_EQ(DescriptorLimits(), (std::pair<long long, long long>(kDescriptorLimit, kDescriptorLimit)));
    std::vector<std::unique_ptr<KVTTest::WorkingSession>> sessions;
    for (int i = 0; i < 3; ++i) {
        sessions.push_back(OpenSession(m_base));
        ASSERT_TRUE(sessions.back()->Ready()) << "session " << i;
    }
    // The probe's session is gone once its close was seen.
    ASSERT_TRUE(Eventually([&] { return Threads() <= 6 + 3 * 2 + 16; }, 10s));
    const size_t threadsBefore = Threads();
    const size_t descriptorsBefore = Descriptors();

    // The sessions work on while the flood comes and holds.
    std::atomic<bool> flooding{true};
    std::atomic<int> rounds{0}, failures{0};
    std::thread work([&] {
        while (flooding.load()) {
            for (auto& session : sessions)
                if (!session->Work()) ++failures;
            ++rounds;
            std::this_thread::sleep_for(20ms);
        }
    });

    // Twice as many control and data connections as the launcher has descriptors.
    std::vector<std::unique_ptr<RuntimeClient>> flood;
    for (int i = 0; i < kDescriptorLimit; ++i) {
        flood.push_back(std::make_unique<RuntimeClient>(m_base));
        flood.push_back(std::make_unique<RuntimeClient>(uint16_t(m_base + 3)));
    }
    // Settled: the launcher is at its limit (only its reserve left) and every connection has been
    // taken or refused.
    size_t last = 0;
    ASSERT_TRUE(Eventually(
        [&] {
            const size_t now = Descriptors();
            const bool steady = now == last && now + 40 >= size_t(kDescriptorLimit);
            last = now;
            std::this_thread::sleep_for(250ms);
            return steady;
        },
        60s))
        << Descriptors() << " descriptors";
    const size_t heldDescriptors = Descriptors();
    const size_t heldThreads = Threads();

    // Held at the limit, the launcher does not spin: well under half a processor over a second.
    const long long ticksPerSecond = sysconf(_SC_CLK_TCK);
    const long long cpuBefore = CpuTicks(m_process->Pid());
    std::this_thread::sleep_for(1s);
    const long long cpuUsed = CpuTicks(m_process->Pid()) - cpuBefore;
    EXPECT_LT(cpuUsed, ticksPerSecond / 4) << "processor ticks in one second at the limit";

    // A new client is greeted or closed: it is never left waiting without an answer.
    for (uint16_t port : {m_base, uint16_t(m_base + 3)}) {
        RuntimeClient late(port);
        const auto began = std::chrono::steady_clock::now();
        const auto first = late.ReadId(20s);
        EXPECT_TRUE(first == MessageId::SessionStart || (!first && std::chrono::steady_clock::now() - began < 20s))
            << "port " << port << ": neither greeted nor closed";
    }

    flooding = false;
    work.join();
    EXPECT_GT(rounds.load(), 0);
    EXPECT_EQ(failures.load(), 0) << "requests of the working sessions that failed during the flood";

    flood.clear();
    EXPECT_TRUE(Eventually([&] { return Threads() <= threadsBefore && Descriptors() <= descriptorsBefore; }, 60s))
        << Threads() << " threads (" << threadsBefore << " before, " << heldThreads << " held), " << Descriptors()
        << " descriptors (" << descriptorsBefore << " before, " << heldDescriptors << " held)";

    // New sessions are served, and the old ones still are.
    const auto fresh = OpenSession(m_base);
    ASSERT_TRUE(fresh->Ready());
    EXPECT_TRUE(fresh->Work());
    for (auto& session : sessions) EXPECT_TRUE(session->Work());
    EXPECT_TRUE(m_process->Running());
    std::printf("threads %zu before, %zu held, %zu after; descriptors %zu before, %zu held, %zu after; "
                "%lld of %lld processor ticks in a second held; %d rounds of the working sessions\n",
                threadsBefore, heldThreads, Threads(), descriptorsBefore, heldDescriptors, Descriptors(), cpuUsed,
                ticksPerSecond, rounds.load());
}

// Sessions take several descriptors each: the launcher serves with as many as it may have.
TEST_F(LauncherAtItsLimits, RaisesItsSoftDescriptorLimitToTheHardOne) {
    Start("-S -n 256 && ulimit -H -n 2048");
    EXPECT_EQ(DescriptorLimits(), (std::pair<long long, long long>(2048, 2048)));
}

}  // namespace
