// The launcher as a container runs it: in a mount namespace whose shared-memory folder is a small
// tmpfs of its own (PrivateShmFolder), with the ECU simulator program there on its bus, reached by
// a TCP client from outside. A folder with no room left fails a request with an error that the
// runtime's log puts down to it, and the runtime lives and answers once there is room again, as
// does a new one, without a file removed by hand. What makers that ended left half-made in the
// folder, and a FIFO named like a liveness token, keep no request of a new runtime unanswered.
#include "EndToEnd/EcuProgram.h"
#include "EndToEnd/EndToEndFixture.h"
#include "EndToEnd/TcpChain.h"
#include "Runtime/FreePorts.h"
#include "Runtime/RuntimeClient.h"
#include "Support/LogLines.h"

#include <Zov/Platform/NamedSync.h>
#include <Zov/Platform/Process.h>
#include <Zov/Platform/SharedMemory.h>
#include <Zov/TestSupport/Eventually.h>
#include <Zov/TestSupport/HalfMadeShmFile.h>
#include <Zov/TestSupport/PidNamespace.h>
#include <Zov/TestSupport/PrivateShmFolder.h>
#include <Zov/TestSupport/RuntimeFolders.h>
#include <Zov/TestSupport/TempFolder.h>

#include <gtest/gtest.h>

#include <sys/stat.h>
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
#include <vector>

using namespace std::chrono_literals;
using Zov::Platform::ChildProcess;
using Zov::TestSupport::PrivateShmFolder;

namespace {

// The sample's status read (service 4) and the supply voltage its answer carries.
constexpr int kStatusRead = 4;
constexpr int64_t kSupplyVoltage = 1004204;

// The launcher in `folder`'s mount namespace (as process 1 of a PID namespace of its own, where
// the id it names its objects with is 1, when `processOne`), working in `work` (its KVTDcErr.log,
// out.txt and err.txt) on a free block of ports; killed when gone.
class LauncherInFolder {
public:
    LauncherInFolder(const PrivateShmFolder& folder, std::filesystem::path work, bool processOne = false)
        : m_work(std::move(work)) {
        std::filesystem::create_directories(m_work);
        m_base = KVTTest::FreeBasePort();
        if (m_base == 0) {
            m_failure = "no free base port";
            return;
        }
        std::vector<std::string> words = folder.EnterCommand();
        if (processOne) {
            const std::vector<std::string>& own = Zov::TestSupport::PidNamespaceCommand();
            words.insert(words.end(), own.begin(), own.end());
        }
        // Entering the namespace leaves the working folder: the shell goes back to it.
        words.insert(words.end(), {"/bin/sh", "-c", "cd \"$0\" && exec \"$@\" >out.txt 2>err.txt", m_work.string(),
                                   ZOV_LAUNCHER_PATH, "-baseport", std::to_string(m_base)});
        std::error_code error;
        m_process = ChildProcess::Start(words.front(), {words.begin() + 1, words.end()}, "", error);
        if (!m_process) {
            m_failure = "cannot start: " + error.message();
            return;
        }
        const bool greets = Zov::TestSupport::Eventually(
            [&] {
                KVTTest::RuntimeClient probe(m_base);
                return (probe.Connected() && probe.ReadSessionGreeting().has_value()) || !m_process->Running();
            },
            60s);
        if (!greets || !m_process->Running()) m_failure = "no greeting; its errors: " + ReadText("err.txt");
    }
    ~LauncherInFolder() {
        if (m_process && m_process->Running()) {
            m_process->Kill(SIGKILL);
            m_process->Wait(10s);
        }
    }
    LauncherInFolder(const LauncherInFolder&) = delete;
    LauncherInFolder& operator=(const LauncherInFolder&) = delete;

    // Empty once it greets a client, else why it does not.
    const std::string& Failure() const { return m_failure; }
    uint16_t Base() const { return m_base; }
    bool Running() { return m_process && m_process->Running(); }
    // How it ended, for a failure message.
    std::string Ending() {
        if (Running()) return "running";
        return "ended with " + std::to_string(m_process ? m_process->ExitCode().value_or(-1) : -1) +
               "; its errors: " + ReadText("err.txt");
    }
    // Stops it as SIGTERM does (not as process 1 of its own namespace); true once it ended with 0.
    bool Stop() { return m_process->Kill(SIGTERM) && m_process->Wait(60s) && m_process->ExitCode() == 0; }

    // The texts of its error log's lines.
    std::vector<std::string> Logged() const {
        std::vector<std::string> texts;
        for (const std::string& line : KVTTest::ReadLines(m_work / "KVTDcErr.log")) texts.push_back(KVTTest::TextOf(line));
        return texts;
    }
    std::string ReadText(const char* name) const {
        std::ifstream in(m_work / name);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

private:
    const std::filesystem::path m_work;
    uint16_t m_base = 0;
    std::string m_failure;
    std::unique_ptr<ChildProcess> m_process;
};

// The file of the object `name` of `kind` in `folder`.
std::filesystem::path FileIn(const PrivateShmFolder& folder, std::string_view kind, const std::string& name) {
    return folder.Folder().string() + Zov::Platform::IpcObjectName(kind, name);
}

// The ECU simulator program in `folder`, answering from the sample table.
std::unique_ptr<EndToEnd::EcuProgram> EcuIn(const PrivateShmFolder& folder) {
    return std::make_unique<EndToEnd::EcuProgram>(EndToEnd::Hardware1Table(), folder.EnterCommand());
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

// Each test has a shared-memory folder of its own, and the runtimes a settings registry of their
// own that names the samples' folders.
class LauncherInAContainersSharedMemory : public ::testing::Test {
protected:
    void SetUp() override {
        m_domain = "launchershm" + std::to_string(::getpid());
        setenv("ZOV_REGISTRY", (m_temp.Path() / "registry").c_str(), 1);
        setenv("ZOV_CANDRV_DOMAIN", m_domain.c_str(), 1);
        ASSERT_TRUE(Zov::TestSupport::SetRuntimeFolderPaths(EndToEnd::SamplesFolder() / "odx",
                                                            EndToEnd::SamplesFolder() / "projects"));
    }
    void TearDown() override {
        for (const char* name : {"ZOV_REGISTRY", "ZOV_CANDRV_DOMAIN"}) unsetenv(name);
    }

    std::filesystem::path Work(const char* name) const { return m_temp.Path() / name; }
    // A name of the request queue's objects in this test's domain.
    std::string InDomain(const char* name, const char* after = "") const { return name + ("." + m_domain) + after; }

    const Zov::TestSupport::TempFolder m_temp{"zovlauncher-shm"};
    std::string m_domain;
};

TEST_F(LauncherInAContainersSharedMemory, AFullFolderFailsARequestAndTheRuntimeAnswersOnceThereIsRoom) {
    PrivateShmFolder folder(16 * 1024 * 1024);
    if (!folder.Available()) GTEST_SKIP() << folder.Reason();
    const auto ecu = EcuIn(folder);
    ASSERT_TRUE(ecu->Ready(60s)) << "the simulator program did not come on the net " << ecu->Error();
    {
        // A first runtime sees the simulator answer; stopped, it leaves none of the request
        // queue's objects behind, so the next runtime's first request makes them.
        LauncherInFolder first(folder, Work("first"));
        ASSERT_EQ(first.Failure(), "");
        {
            EndToEnd::SampleSession session(first.Base());
            ASSERT_TRUE(session.Ready()) << session.Failure();
            ASSERT_TRUE(EndToEnd::WaitUntilEcuAnswers(session)) << "the simulator program did not answer";
        }
        ASSERT_TRUE(first.Stop()) << first.Ending();
    }

    LauncherInFolder runtime(folder, Work("runtime"));
    ASSERT_EQ(runtime.Failure(), "");
    const std::filesystem::path queueLock = FileIn(folder, "mtx", InDomain("ZOV_J2534_ISO15765_GLOBAL_MUTEX"));
    // The session is open when the folder fills; what its request needs is made then: the queue's
    // table and all at the runtime's first request, its lock again after the last channel went.
    for (const char* request : {"the runtime's first", "a later session's first"}) {
        SCOPED_TRACE(request);
        ASSERT_TRUE(Zov::TestSupport::Eventually([&] { return !std::filesystem::exists(queueLock); }, 60s))
            << "the queue's lock outlived the last channel";
        EndToEnd::SampleSession session(runtime.Base());
        ASSERT_TRUE(session.Ready()) << session.Failure();
        const size_t loggedBefore = runtime.Logged().size();

        ASSERT_TRUE(folder.Fill());
        const EndToEnd::Outcome full = session.Execute(EndToEnd::ServiceId(kStatusRead), {}, 60s);
        EXPECT_TRUE(full.responses.empty()) << EndToEnd::Describe(full);
        EXPECT_EQ(full.errors.size(), 1u) << EndToEnd::Describe(full);
        ASSERT_TRUE(runtime.Running()) << runtime.Ending();
        const std::vector<std::string> logged = runtime.Logged();
        EXPECT_TRUE(std::any_of(logged.begin() + std::ptrdiff_t(loggedBefore), logged.end(),
                                [](const std::string& text) {
                                    return text.starts_with("0x1006D:   ");
                                }))
            << Joined(logged);

        folder.Free();
        const EndToEnd::Outcome roomAgain = session.Execute(EndToEnd::ServiceId(kStatusRead), {}, 60s);
        EXPECT_TRUE(roomAgain.errors.empty()) << EndToEnd::Describe(roomAgain);
        EXPECT_EQ(roomAgain.Value(kSupplyVoltage), u"12.340000") << EndToEnd::Describe(roomAgain);
    }

    // A new runtime beside it answers too.
    LauncherInFolder next(folder, Work("next"));
    ASSERT_EQ(next.Failure(), "");
    EndToEnd::SampleSession session(next.Base());
    ASSERT_TRUE(session.Ready()) << session.Failure();
    const EndToEnd::Outcome answered = session.Execute(EndToEnd::ServiceId(kStatusRead), {}, 60s);
    EXPECT_TRUE(answered.errors.empty()) << EndToEnd::Describe(answered);
    EXPECT_EQ(answered.Value(kSupplyVoltage), u"12.340000") << EndToEnd::Describe(answered);
    EXPECT_TRUE(runtime.Running()) << runtime.Ending();
}

// The size of the file of a named object of `kind` made now with this build's layout: what a maker
// that made it in place (as earlier builds did) and ended before it was ready leaves, zero-filled.
size_t ObjectFileSize(std::string_view kind) {
    const std::string name = "zovlaunchertest.size." + std::to_string(::getpid());
    std::error_code error;
    std::unique_ptr<Zov::Platform::NamedMutex> mutex;
    std::unique_ptr<Zov::Platform::NamedEvent> event;
    std::unique_ptr<Zov::Platform::SharedMemory> table;
    if (kind == "mtx") mutex = Zov::Platform::NamedMutex::Open(name, error);
    if (kind == "evt") event = Zov::Platform::NamedEvent::Open(name, false, false, error);
    // The request queue's table: 512 entries of 32 bytes.
    if (kind == "shm")
        table = Zov::Platform::SharedMemory::Open(name, 512 * 32, Zov::Platform::SharedMemory::Mode::Create, {}, error);
    struct stat st {};
    const std::string file = "/dev/shm" + Zov::Platform::IpcObjectName(kind, name);
    return (mutex || event || table) && ::stat(file.c_str(), &st) == 0 ? size_t(st.st_size) : 0;
}

// Its first bytes (the segment's mark and state) are all 0: never made ready.
bool ZeroFilled(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    char head[8] = {};
    return in.read(head, sizeof head) && std::all_of(std::begin(head), std::end(head), [](char c) { return c == 0; });
}

// What a runtime killed while it made the request queue's objects, or its channels' status events,
// left (an earlier build made them in place; a full folder stopped it there): files of their size,
// zero-filled, never ready. The next runtime, process 1 of its namespace as the one before it was,
// so that its status events have the same names, answers its first request, and nothing of what
// was left stays half-made.
TEST_F(LauncherInAContainersSharedMemory, WhatAKilledRuntimeLeftHalfMadeKeepsNoRequestOfTheNextUnanswered) {
    const std::string unavailable = Zov::TestSupport::PidNamespaceUnavailable();
    if (!unavailable.empty()) GTEST_SKIP() << unavailable;
    PrivateShmFolder folder(16 * 1024 * 1024);
    if (!folder.Available()) GTEST_SKIP() << folder.Reason();
    const auto ecu = EcuIn(folder);
    ASSERT_TRUE(ecu->Ready(60s)) << "the simulator program did not come on the net " << ecu->Error();

    const size_t event = ObjectFileSize("evt");
    const std::vector<std::pair<std::filesystem::path, size_t>> leftovers = {
        {FileIn(folder, "shm", InDomain("ZOV_J2534_ISO15765_GLOBAL_SHMEM")), ObjectFileSize("shm")},
        {FileIn(folder, "mtx", InDomain("ZOV_J2534_ISO15765_GLOBAL_MUTEX")), ObjectFileSize("mtx")},
        {FileIn(folder, "evt", InDomain("ZOV_J2534_ISO15765_GLOBAL_EVENT")), event},
        {FileIn(folder, "evt", InDomain("ZOV_J2534_ISO15765_ENTRY_EVENT", "_1")), event},
        {FileIn(folder, "evt", "SpMyErEv1.1"), event},
        {FileIn(folder, "evt", "SpMyErEv1.2"), event},
        {FileIn(folder, "evt", "SpMyErEv1.3"), event},
    };
    for (const auto& [file, bytes] : leftovers) {
        ASSERT_GT(bytes, 0u);
        ASSERT_TRUE(Zov::TestSupport::LeaveHalfMade(file, bytes)) << file;
    }

    LauncherInFolder runtime(folder, Work("runtime"), true);
    ASSERT_EQ(runtime.Failure(), "");
    EndToEnd::SampleSession session(runtime.Base());
    ASSERT_TRUE(session.Ready()) << session.Failure();
    // Its first request: the simulator is on the net already.
    const EndToEnd::Outcome first = session.Execute(EndToEnd::ServiceId(kStatusRead), {}, 60s);
    EXPECT_TRUE(first.errors.empty()) << EndToEnd::Describe(first) << "\nits log:\n" << Joined(runtime.Logged());
    EXPECT_EQ(first.Value(kSupplyVoltage), u"12.340000") << EndToEnd::Describe(first);
    for (const auto& [file, bytes] : leftovers)
        EXPECT_FALSE(std::filesystem::exists(file) && ZeroFilled(file)) << file << " is still half-made";
    EXPECT_TRUE(runtime.Running()) << runtime.Ending();
}

// The folder is writable by every local user: a FIFO named like a liveness token, which a sweep
// that opened it would wait at for good, is passed over. The simulator and a runtime started beside
// it come up and answer.
TEST_F(LauncherInAContainersSharedMemory, AFifoNamedLikeALivenessTokenKeepsNoRuntimeFromAnswering) {
    PrivateShmFolder folder(16 * 1024 * 1024);
    if (!folder.Available()) GTEST_SKIP() << folder.Reason();
    const std::filesystem::path fifo = folder.Folder() / "zov.live.00000000000000ff";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);

    const auto ecu = EcuIn(folder);
    ASSERT_TRUE(ecu->Ready(60s)) << "the simulator program did not come on the net " << ecu->Error();
    LauncherInFolder runtime(folder, Work("runtime"));
    ASSERT_EQ(runtime.Failure(), "");
    EndToEnd::SampleSession session(runtime.Base());
    ASSERT_TRUE(session.Ready()) << session.Failure();
    const EndToEnd::Outcome answered = session.Execute(EndToEnd::ServiceId(kStatusRead), {}, 60s);
    EXPECT_TRUE(answered.errors.empty()) << EndToEnd::Describe(answered);
    EXPECT_EQ(answered.Value(kSupplyVoltage), u"12.340000") << EndToEnd::Describe(answered);
    EXPECT_TRUE(std::filesystem::is_fifo(fifo)) << "what is not ours was removed";
}

}  // namespace
