// The launcher as a process on ports chosen free for this run: its six ports accept, it ends
// after its idle time once the last control session is gone, it ends cleanly on SIGTERM, and an
// occupied port makes its start fail with a message naming the port (leaving the error log of a
// launcher that holds the port alone), a listen address it cannot use is told apart from a held
// port, an idle time that is not a number is read as 0 with a warning, help switches are named
// and ignored like any other unknown option, and clients that close before their session start
// hold no other client.
#include "Runtime/FreePorts.h"
#include "Runtime/RuntimeClient.h"
#include "Support/LogLines.h"

#include <Zov/KVTDataCollection/Runtime/ZovKVTCommBase.h>

#include <Zov/KVT/CommLayer/MessageCodec.h>
#include <Zov/KVT/CommLayer/MessageIds.h>
#include <Zov/Platform/ByteCodec.h>
#include <Zov/Platform/Process.h>
#include <Zov/Platform/Text.h>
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
    int Fd() const { return m_fd; }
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
        unsetenv("ZOV_LISTEN_ADDRESS");
    }

    // Starts the launcher through the shell so its output lands in files of the test folder.
    void Start(const std::vector<std::string>& args) {
        m_process = StartLauncher(args, "out.txt", "err.txt");
        ASSERT_NE(m_process, nullptr);
    }
    // A launcher in the test folder whose stdout and stderr go to the files named; null (and a
    // failure) when it cannot be started.
    std::unique_ptr<ChildProcess> StartLauncher(const std::vector<std::string>& args, const std::string& out,
                                                const std::string& err) {
        std::string command = std::string("exec '") + ZOV_LAUNCHER_PATH + "'";
        for (const auto& a : args) command += " '" + a + "'";
        command += " >" + out + " 2>" + err;
        std::error_code error;
        auto process = ChildProcess::Start("/bin/sh", {"-c", command}, m_folder.string(), error);
        EXPECT_NE(process, nullptr) << error.message();
        return process;
    }
    // The texts of the error log's lines, behind their stamps.
    std::vector<std::string> LogTexts() {
        std::vector<std::string> texts;
        for (const auto& line : KVTTest::ReadLines(m_folder / "KVTDcErr.log")) texts.push_back(KVTTest::TextOf(line));
        return texts;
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
    // The key of the installed version is made on the way, also when nothing is installed.
    EXPECT_TRUE(std::filesystem::is_directory(m_folder / "registry" / "software" / "javasoft" / "prefs" /
                                              "brennack" / "kvt"));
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
    // The control port takes connections before the start has ended; a session is greeted once it
    // has (the start empties the log once all its ports are its own).
    ASSERT_EQ(control->ReadLong(), Zov::KVT::CommLayer::MessageId::SessionStart);
    EXPECT_EQ(ReadText("KVTDcErr.log"), "");
}

// A second launcher started by mistake in the folder of a running one cannot have its ports and
// ends; the running launcher's error log keeps its lines (the second adds only why it did not
// start) and goes on taking the running one's lines.
TEST_F(LauncherProcess, ASecondLauncherInTheSameFolderLeavesTheFirstsLogIntact) {
    using namespace KVTTest;
    Start({"-baseport", Port(0)});
    auto control = ConnectControl();
    ASSERT_NE(control, nullptr) << ReadText("err.txt");
    ASSERT_EQ(control->ReadLong(), MessageId::SessionStart);
    const auto session = control->ReadLong();
    ASSERT_TRUE(session.has_value());
    ASSERT_EQ(control->ReadLong(), MessageId::DataSessionStart);
    RuntimeClient trace(uint16_t(m_base + 2));
    ASSERT_TRUE(trace.SendIdValue(MessageId::TraceSessionStart, *session));
    ASSERT_EQ(trace.ReadId(), MessageId::DataSessionStart);
    const auto traced = [&](const std::u16string& text) {
        // A trace text has no answer: its line is awaited in the log.
        if (!trace.Send(Encode(kClientToServer, TraceMessage{text}))) return false;
        const std::string line = "Runtime" + Zov::Platform::Utf16ToUtf8(text);
        const auto until = std::chrono::steady_clock::now() + 5s;
        while (std::chrono::steady_clock::now() < until) {
            for (const auto& logged : LogTexts())
                if (logged == line) return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    };
    ASSERT_TRUE(traced(u"before the second launcher"));

    auto second = StartLauncher({"-baseport", Port(0)}, "out2.txt", "err2.txt");
    ASSERT_NE(second, nullptr);
    ASSERT_TRUE(second->Wait(15s));
    EXPECT_EQ(second->ExitCode(), 1);
    EXPECT_NE(ReadText("err2.txt").find("cannot bind"), std::string::npos) << ReadText("err2.txt");

    ASSERT_TRUE(traced(u"after the second launcher"));
    const auto texts = LogTexts();
    ASSERT_EQ(texts.size(), 3u) << ReadText("KVTDcErr.log");
    EXPECT_EQ(texts[0], "Runtimebefore the second launcher");
    EXPECT_EQ(texts[1].rfind("Runtime not started: port " + Port(0) + ": cannot bind", 0), 0u) << texts[1];
    EXPECT_EQ(texts[2], "Runtimeafter the second launcher");
    EXPECT_TRUE(m_process->Running());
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

// Read as 0 with a warning: the launcher serves and, with no client, ends at once by its idle time.
TEST_F(LauncherProcess, AnIdleTimeThatIsNotANumberIsReadAs0WithAWarning) {
    Start({"-baseport", Port(0), "-idletime", "ten"});
    ASSERT_TRUE(m_process->Wait(15s));
    EXPECT_EQ(m_process->ExitCode(), 0);
    EXPECT_NE(ReadText("err.txt").find("warning: -idletime \"ten\" is not a number: read as 0"), std::string::npos)
        << ReadText("err.txt");
    EXPECT_NE(ReadText("out.txt").find("ends 0 ms after its last control session"), std::string::npos)
        << ReadText("out.txt");
    Socket control;
    EXPECT_FALSE(control.Connect(m_base));
}

// The command line's outcomes: ignored arguments (help switches among them) and numbers read
// otherwise than written are named on stderr while the program serves as it read them (-idletime 0,
// also read from a value that is not a number, ends it at once); refusals end it with their code.
TEST_F(LauncherProcess, CommandLinesAnswerWithTheirWarningsAndExitCodes) {
    const std::string base = Port(0);
    const struct {
        std::vector<std::string> args;
        int exitCode;
        std::vector<std::string> out;
        std::vector<std::string> err;
    } cases[] = {
        {{"--help", "-baseport", base, "-idletime", "0"},
         0,
         {"serving on 127.0.0.1 ports " + base + "-"},
         {"ZovDataCollectionLauncher: warning: unknown option \"--help\" is ignored\n"}},
        {{"-baseport", base, "-h", "-idletime", "0"},
         0,
         {"serving on"},
         {"ZovDataCollectionLauncher: warning: unknown option \"-h\" is ignored\n"}},
        {{"-?", "-baseport", base, "-idletime", "0"},
         0,
         {"serving on"},
         {"ZovDataCollectionLauncher: warning: unknown option \"-?\" is ignored\n"}},
        {{"-baseport", base, "--baseport", "41100", "-idletime", "0"},
         0,
         {"serving on 127.0.0.1 ports " + base + "-"},
         {"ZovDataCollectionLauncher: warning: unknown option \"--baseport\" is ignored (did you mean -baseport?)\n"
          "ZovDataCollectionLauncher: warning: argument \"41100\" is ignored\n"}},
        {{"-baseport", base, "-customer", "abc", "-idletime", "0"},
         0,
         {"serving on"},
         {"ZovDataCollectionLauncher: warning: -customer \"abc\" is not a number: read as 0\n"}},
        {{"-baseport", "abc"},
         1,
         {},
         {"warning: -baseport \"abc\" is not a number: read as 0", "-baseport needs a port from 1 to 65530"}},
        {{"-baseport", base, "-customer", "99999999999", "-idletime", "0"},
         0,
         {"serving on"},
         {"ZovDataCollectionLauncher: warning: -customer \"99999999999\" is out of range: read as 2147483647\n"}},
        {{"-baseport", base, "-idletime", "ten"},
         0,
         {"serving on"},
         {"ZovDataCollectionLauncher: warning: -idletime \"ten\" is not a number: read as 0\n"}},
    };
    // The block was free when it was chosen; another program may take one of its ports between two
    // cases. A case that should serve and found a port held starts again on a block free now.
    const auto onBase = [&](std::vector<std::string> texts) {
        for (auto& t : texts)
            if (const auto at = t.find(base); at != std::string::npos) t.replace(at, base.size(), Port(0));
        return texts;
    };
    for (const auto& c : cases) {
        std::string line, out, err;
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (attempt > 0) {
                m_base = KVTTest::FreeBasePort();
                ASSERT_NE(m_base, 0);
            }
            line.clear();
            for (const auto& a : onBase(c.args)) line += a + " ";
            Start(onBase(c.args));
            ASSERT_TRUE(m_process->Wait(15s)) << line;
            out = ReadText("out.txt");
            err = ReadText("err.txt");
            if (c.exitCode != 0 || m_process->ExitCode() == 0 || err.find("cannot bind") == std::string::npos) break;
        }
        EXPECT_EQ(m_process->ExitCode(), c.exitCode) << line << "\n" << out << err;
        for (const auto& part : onBase(c.out)) EXPECT_NE(out.find(part), std::string::npos) << line << "\n" << out;
        for (const auto& part : c.err) EXPECT_NE(err.find(part), std::string::npos) << line << "\n" << err;
        EXPECT_EQ(out.find("usage"), std::string::npos) << line;
    }
}

// A listen address that this machine cannot listen on (a name, an address of no interface, a
// long text) refuses the start; the launcher names the setting and says nothing of a held port,
// as no program holds one.
TEST_F(LauncherProcess, AListenAddressItCannotUseIsToldApartFromAHeldPort) {
    const std::string addresses[] = {"runtime.example", "192.0.2.1", std::string(5000, 'a')};
    for (const std::string& address : addresses) {
        setenv("ZOV_LISTEN_ADDRESS", address.c_str(), 1);
        SCOPED_TRACE(address.substr(0, 20));
        Start({"-baseport", Port(0), "-idletime", "0"});
        ASSERT_TRUE(m_process->Wait(15s));
        EXPECT_EQ(m_process->ExitCode(), 1);
        const std::string err = ReadText("err.txt");
        EXPECT_NE(err.find("cannot start the runtime: port " + Port(0) +
                           ": cannot bind (the listen address is not available)\n"),
                  std::string::npos)
            << err;
        EXPECT_NE(err.find("ZOV_LISTEN_ADDRESS is no IPv4 address of this machine"), std::string::npos) << err;
        EXPECT_EQ(err.find("another program"), std::string::npos) << err;
        EXPECT_EQ(ReadText("out.txt"), "");
    }
}

// A hundred status connections that close (605) before their session start hold no other client:
// while they are answered and pause, a new control connection is greeted and a new data connection
// of a live session is answered, well before the hundred pauses one after the other would have
// ended; each of them gets its answer and is then closed, not kept until its session start
// time-out.
TEST_F(LauncherProcess, StatusConnectionsClosingBeforeTheirSessionStartHoldNoOtherClient) {
    using namespace KVTTest;
    Start({"-baseport", Port(0), "-customer", "7"});
    ASSERT_NE(ConnectControl(), nullptr) << ReadText("err.txt");
    RuntimeClient live(m_base);
    const auto session = live.ReadSessionGreeting();
    ASSERT_TRUE(session.has_value());

    constexpr int kClosing = 100;
    std::vector<std::unique_ptr<RuntimeClient>> closing;
    for (int i = 0; i < kClosing; ++i) {
        closing.push_back(std::make_unique<RuntimeClient>(uint16_t(m_base + 4)));
        ASSERT_TRUE(closing.back()->Connected()) << i;
    }
    // Each is taken and served (its identity answered, no version given) before any of them
    // closes: the newcomers below come after all of them.
    for (auto& client : closing) ASSERT_TRUE(client->SendIdOnly(MessageId::IdentityRequest));
    for (auto& client : closing) {
        ASSERT_EQ(client->ReadId(), MessageId::IdentityResponse);
        ASSERT_EQ(client->ReadLong(), 7);
        ASSERT_EQ(client->ReadLong(), 0);
    }
    for (auto& client : closing) ASSERT_TRUE(client->SendIdOnly(MessageId::SocketClose));
    ASSERT_EQ(closing[0]->ReadId(), MessageId::SocketClose);
    // Half of what the pauses cost one after the other on one thread (10 s): far beyond a loaded
    // machine's delay, far below that fault's.
    const auto deadline = std::chrono::steady_clock::now() + kClosing * CZovKVTCommBase::kSocketClosePause / 2;
    const auto left = [&] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    };
    RuntimeClient newcomer(m_base);
    RuntimeClient data(uint16_t(m_base + 3));
    ASSERT_TRUE(data.Send(EncodeDataSessionStart(kClientToServer, *session, 1)));
    EXPECT_EQ(newcomer.ReadId(left()), MessageId::SessionStart);
    EXPECT_EQ(data.ReadId(left()), MessageId::DataSessionStart);

    for (size_t i = 1; i < closing.size(); ++i) ASSERT_EQ(closing[i]->ReadId(), MessageId::SocketClose) << i;
    for (size_t i = 0; i < closing.size(); ++i) ASSERT_TRUE(closing[i]->ClosedByPeer()) << i;
}

// A port of the system's range for outgoing connections, held by another socket: the launcher
// says so and suggests a base port below that range.
TEST_F(LauncherProcess, AHeldPortOfTheOutgoingRangeBringsTheAdviceToChooseALowerBasePort) {
    Socket occupant;
    ASSERT_TRUE(occupant.Bind(0));  // the system picks a port of its outgoing range
    ASSERT_TRUE(occupant.Listen());
    sockaddr_in a{};
    socklen_t length = sizeof a;
    ASSERT_EQ(::getsockname(occupant.Fd(), reinterpret_cast<sockaddr*>(&a), &length), 0);
    const unsigned port = ntohs(a.sin_port);
    ASSERT_LE(port + 5, 0xFFFFu);
    Start({"-baseport", std::to_string(port), "-idletime", "2"});
    ASSERT_TRUE(m_process->Wait(15s));
    EXPECT_EQ(m_process->ExitCode(), 1);
    const std::string err = ReadText("err.txt");
    EXPECT_NE(err.find("cannot bind"), std::string::npos) << err;
    EXPECT_NE(err.find("another program holds a port of " + std::to_string(port) + "-"), std::string::npos) << err;
    EXPECT_NE(err.find("choose a base port below "), std::string::npos) << err;
}

}  // namespace
