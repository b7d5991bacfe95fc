// The launcher as a process on ports chosen free for this run: its six ports accept, it ends
// after its idle time once the last control session is gone, it ends cleanly on SIGTERM, and an
// occupied port makes its start fail with a message naming the port, and an idle time that is
// not a number is refused.
#include "Runtime/FreePorts.h"

#include <Zov/KVT/CommLayer/MessageIds.h>
#include <Zov/Platform/ByteCodec.h>
#include <Zov/Platform/Process.h>
#include <Zov/TestSupport/TempFolder.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using Zov::Platform::ChildProcess;

namespace {

class Socket {
public:
    Socket() : m_fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {}
    ~Socket() { Close(); }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    void Close() {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
    }
    bool Bind(uint16_t port) {
        sockaddr_in a = Loopback(port);
        return ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    bool Listen() { return ::listen(m_fd, 4) == 0; }
    bool Connect(uint16_t port) {
        sockaddr_in a = Loopback(port);
        return ::connect(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    std::optional<int64_t> ReadLong(std::chrono::milliseconds timeout = 5s) {
        uint8_t bytes[8];
        size_t got = 0;
        while (got < sizeof bytes) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, int(timeout.count())) <= 0) return std::nullopt;
            const ssize_t r = ::recv(m_fd, bytes + got, sizeof bytes - got, 0);
            if (r <= 0) return std::nullopt;
            got += size_t(r);
        }
        return int64_t(Zov::Platform::LoadLE64(bytes));
    }

private:
    static sockaddr_in Loopback(uint16_t port) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return a;
    }
    int m_fd;
};

class LauncherProcess : public ::testing::Test {
protected:
    void SetUp() override {
        // A registry of its own, so the machine's settings do not matter.
        setenv("ZOV_REGISTRY", (m_folder / "registry").c_str(), 1);
        m_base = KVTTest::FreeBasePort();
        ASSERT_NE(m_base, 0);
    }
    void TearDown() override {
        if (m_process && m_process->Running()) {
            m_process->Kill(SIGKILL);
            m_process->Wait(5s);
        }
        unsetenv("ZOV_REGISTRY");
    }

    // Starts the launcher through the shell so its output lands in files of the test folder.
    void Start(const std::vector<std::string>& args) {
        std::string command = std::string("exec '") + ZOV_LAUNCHER_PATH + "'";
        for (const auto& a : args) command += " '" + a + "'";
        command += " >out.txt 2>err.txt";
        std::error_code error;
        m_process = ChildProcess::Start("/bin/sh", {"-c", command}, m_folder.string(), error);
        ASSERT_NE(m_process, nullptr) << error.message();
    }
    // Waits until the control port accepts; the connected socket, or null.
    std::unique_ptr<Socket> ConnectControl() {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < deadline && m_process->Running()) {
            auto socket = std::make_unique<Socket>();
            if (socket->Connect(m_base)) return socket;
            std::this_thread::sleep_for(20ms);
        }
        return nullptr;
    }
    std::string ReadText(const char* name) {
        std::ifstream in(m_folder / name);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::string Port(int offset) const { return std::to_string(m_base + offset); }

    const Zov::TestSupport::TempFolder m_temp{"zovlauncher"};
    const std::filesystem::path& m_folder = m_temp.Path();
    uint16_t m_base = 0;
    std::unique_ptr<ChildProcess> m_process;
};

TEST_F(LauncherProcess, ServesSixPortsAndEndsAfterItsIdleTime) {
    Start({"-baseport", Port(0), "-idletime", "2"});
    auto control = ConnectControl();
    ASSERT_NE(control, nullptr) << ReadText("err.txt");
    ASSERT_EQ(control->ReadLong(), Zov::KVT::CommLayer::MessageId::SessionStart);
    for (int i = 1; i < 6; ++i) {
        Socket other;
        EXPECT_TRUE(other.Connect(uint16_t(m_base + i))) << "port " << m_base + i;
    }
    // While the session lasts the program runs on.
    EXPECT_FALSE(m_process->Wait(2500ms));
    control->Close();
    ASSERT_TRUE(m_process->Wait(15s));
    EXPECT_EQ(m_process->ExitCode(), 0);
    EXPECT_NE(ReadText("out.txt").find("ports " + Port(0) + "-" + Port(5)), std::string::npos);
}

TEST_F(LauncherProcess, StopsCleanlyOnSigterm) {
    Start({"/BASEPORT", Port(0)});
    auto control = ConnectControl();
    ASSERT_NE(control, nullptr) << ReadText("err.txt");
    ASSERT_EQ(control->ReadLong(), Zov::KVT::CommLayer::MessageId::SessionStart);
    ASSERT_TRUE(m_process->Kill(SIGTERM));
    ASSERT_TRUE(m_process->Wait(15s));
    EXPECT_EQ(m_process->ExitCode(), 0);
    EXPECT_NE(ReadText("out.txt").find("stopped"), std::string::npos);
}

// The error log begins empty at each start, not at the start's first line.
TEST_F(LauncherProcess, StartEmptiesThePreviousRunsErrorLog) {
    {
        std::ofstream previous(m_folder / "KVTDcErr.log");
        previous << "[2000-01-01 00:00:00] a line of the previous run\r\n";
    }
    Start({"-baseport", Port(0), "-idletime", "2"});
    auto control = ConnectControl();
    ASSERT_NE(control, nullptr) << ReadText("err.txt");
    EXPECT_EQ(ReadText("KVTDcErr.log"), "");
}

TEST_F(LauncherProcess, AnOccupiedPortMakesTheStartFailNamingThePort) {
    Socket occupant;
    ASSERT_TRUE(occupant.Bind(uint16_t(m_base + 3)));
    ASSERT_TRUE(occupant.Listen());
    Start({"-baseport", Port(0), "-idletime", "2"});
    ASSERT_TRUE(m_process->Wait(15s));
    EXPECT_EQ(m_process->ExitCode(), 1);
    EXPECT_NE(ReadText("err.txt").find("port " + Port(3)), std::string::npos) << ReadText("err.txt");
    // Nothing stays open: the control port was closed again.
    Socket control;
    EXPECT_FALSE(control.Connect(m_base));
}

TEST_F(LauncherProcess, AnIdleTimeThatIsNotANumberIsRefusedWithAMessage) {
    Start({"-baseport", Port(0), "-idletime", "ten"});
    ASSERT_TRUE(m_process->Wait(15s));
    EXPECT_EQ(m_process->ExitCode(), 2);
    EXPECT_NE(ReadText("err.txt").find("-idletime needs a number of seconds, not \"ten\""), std::string::npos)
        << ReadText("err.txt");
    Socket control;
    EXPECT_FALSE(control.Connect(m_base));
}

}  // namespace
