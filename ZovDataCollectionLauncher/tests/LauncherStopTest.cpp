// The launcher stopped (SIGTERM, Ctrl-C) while a session's service is held up by the ECU for longer
// than the stop waits for it ("response pending" for minutes, as a flash download or an ECU that
// never finishes may): the stop gives up waiting, and the process ends with the stop's exit code
// and its "stopped" line, without tearing anything down under the service's thread, which is still
// inside the bus stack. The launcher here is the one built for the tests whose stop waits only a
// second for each session's thread.
#include "EndToEnd/EcuProgram.h"
#include "EndToEnd/EndToEndFixture.h"
#include "EndToEnd/TcpChain.h"
#include "Runtime/FreePorts.h"
#include "Support/LogLines.h"

#include <Zov/TestSupport/RuntimeFolders.h>
#include <Zov/Platform/Liveness.h>
#include <Zov/Platform/Process.h>
#include <Zov/Platform/SharedMemory.h>
#include <Zov/TestSupport/TempFolder.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using Zov::Platform::ChildProcess;

namespace {

// The sample's self test, held up by the ECU: "response pending" every second for ten minutes.
const std::string kEndlessSelfTest = "3101FF00 = 7F3178, @1000 7F3178 !times=600, @1000 7101FF00 00";

// The short-stop launcher on a free block of ports with a registry of its own, serving the samples'
// ODX and project folders, and the ECU simulator program, both on a CAN bus of the test's own.
class LauncherStopWithALongService : public ::testing::Test {
protected:
    void SetUp() override {
        m_domain = "launcherstop" + std::to_string(getpid());
        setenv("ZOV_REGISTRY", (m_folder / "registry").c_str(), 1);
        setenv("ZOV_CANDRV_DOMAIN", m_domain.c_str(), 1);
        ASSERT_TRUE(Zov::TestSupport::SetRuntimeFolderPaths(EndToEnd::SamplesFolder() / "odx",
                                                            EndToEnd::SamplesFolder() / "projects"));
    }
    void TearDown() override {
        if (m_launcher && m_launcher->Running()) {
            m_launcher->Kill(SIGKILL);
            m_launcher->Wait(5s);
        }
        m_ecu.reset();
        Zov::Platform::SharedMemory::Remove(
            "can", "candrv." + m_domain + ".net" + std::to_string(SampleProject::kNet));
        RemoveWhatTheLaunchersLeft();
        for (const char* name : {"ZOV_REGISTRY", "ZOV_CANDRV_DOMAIN"}) unsetenv(name);
    }

    // Starts the simulator on `table` and the launcher, whose output goes to out.txt and err.txt,
    // and waits until its control port greets.
    void Start(const std::string& table) {
        m_base = KVTTest::FreeBasePort();
        ASSERT_NE(m_base, 0);
        m_ecu = std::make_unique<EndToEnd::EcuProgram>(table);
        ASSERT_TRUE(m_ecu->Started()) << m_ecu->Error();
        const std::string command = std::string("exec '") + ZOV_SHORT_STOP_LAUNCHER_PATH + "' -baseport " +
                                    std::to_string(m_base) + " >out.txt 2>err.txt";
        std::error_code error;
        m_launcher = ChildProcess::Start("/bin/sh", {"-c", command}, m_folder.string(), error);
        ASSERT_NE(m_launcher, nullptr) << error.message();
        m_launcherPids.push_back(m_launcher->Pid());
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (!KVTTest::RuntimeClient(m_base).Connected()) {
            ASSERT_TRUE(m_launcher->Running()) << ReadText("err.txt");
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the launcher does not serve";
            std::this_thread::sleep_for(20ms);
        }
    }

    // A launcher that gave up waiting for its service ended without taking down the bus stack:
    // the files of the test's CAN domain, the launchers' own error events and their liveness
    // tokens stay in the shared-memory folder, and go with the test (the tokens as any later
    // process of the system would take them away).
    void RemoveWhatTheLaunchersLeft() const {
        std::vector<std::string> prefixes;
        for (const pid_t pid : m_launcherPids)  // the folder's file names, without their leading '/'
            prefixes.push_back(Zov::Platform::IpcObjectName("evt", "SpMyErEv" + std::to_string(pid) + ".").substr(1));
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator("/dev/shm", ec)) {
            const std::string name = entry.path().filename().string();
            const bool ofDomain = name.ends_with("." + m_domain) || name.find("." + m_domain + "_") != std::string::npos;
            const bool ofLauncher = std::any_of(prefixes.begin(), prefixes.end(),
                                                [&](const std::string& prefix) { return name.starts_with(prefix); });
            if (ofDomain || ofLauncher) std::filesystem::remove(entry.path(), ec);
        }
        Zov::Platform::RemoveEndedLivenessTokens();
    }

    std::string ReadText(const char* name) const {
        std::ifstream in(m_folder / name);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    bool Logged(const std::string& text) const {
        const auto lines = KVTTest::ReadLines(m_folder / "KVTDcErr.log");
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& line) { return KVTTest::TextOf(line) == text; });
    }

    const Zov::TestSupport::TempFolder m_temp{"zovlauncher-stop"};
    const std::filesystem::path& m_folder = m_temp.Path();
    std::string m_domain;
    uint16_t m_base = 0;
    std::unique_ptr<EndToEnd::EcuProgram> m_ecu;
    std::unique_ptr<ChildProcess> m_launcher;
    std::vector<pid_t> m_launcherPids;
};

TEST_F(LauncherStopWithALongService, EndsWithTheStopsExitCodeWhileTheServiceStillRuns) {
    const struct {
        int signal;
        const char* name;
    } stops[] = {{SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT (Ctrl-C)"}};
    for (const auto& stop : stops) {
        SCOPED_TRACE(stop.name);
        ASSERT_NO_FATAL_FAILURE(Start(kEndlessSelfTest + "\n" + EndToEnd::Hardware1Table()));
        EndToEnd::SampleSession session(m_base);
        ASSERT_TRUE(session.Ready()) << session.Failure() << (m_launcher->Running() ? "" : ", the launcher ended")
                                     << "\n" << ReadText("err.txt") << ReadText("KVTDcErr.log");
        EndToEnd::EcuFrameWatch bus;
        ASSERT_TRUE(bus.Open());
        ASSERT_TRUE(EndToEnd::WaitUntilEcuAnswers(session)) << "the simulator program did not answer";
        ASSERT_TRUE(session.Send(EndToEnd::ServiceId(8)));
        ASSERT_TRUE(bus.WaitForPending(10s)) << "the self test did not reach the ECU";

        ASSERT_TRUE(m_launcher->Kill(stop.signal));
        ASSERT_TRUE(m_launcher->Wait(60s)) << "the launcher did not end";
        // The stop did give up waiting for the session: its service was still under way.
        EXPECT_TRUE(Logged("A channel thread did not end in time.")) << ReadText("KVTDcErr.log");
        EXPECT_EQ(m_launcher->ExitCode(), 0) << ReadText("err.txt");
        EXPECT_NE(ReadText("out.txt").find("ZovDataCollectionLauncher: stopped\n"), std::string::npos)
            << ReadText("out.txt");
        m_ecu.reset();
    }
}

}  // namespace
