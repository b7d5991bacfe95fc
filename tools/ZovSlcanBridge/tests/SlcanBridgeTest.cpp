// The SLCAN codec, and the bridge program served to a small SLCAN client of our own.

#include "Zov/CanDrv/Slcan.h"
#include "Zov/CanDrv/ZovCanDrv.h"
#include "Zov/Platform/Process.h"
#include "Zov/Platform/SharedMemory.h"
#include "Zov/TestSupport/TempFolder.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <cstdio>
#include <filesystem>
#include <future>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace Zov::CanDrv;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

TEST(Slcan, FramesEncodeAndDecodeAsTheAdaptersWriteThem) {
    CMSG f{};
    f.id = 0x123;
    f.len = 2;
    f.data[0] = 0xAA;
    f.data[1] = 0x0B;
    EXPECT_EQ(Slcan::EncodeFrame(f), "t1232AA0B\r");
    EXPECT_EQ(Slcan::EncodeFrame(f, 1234), "t1232AA0B04D2\r");
    f.id = 0x18DAF110;
    f.flags = kCanMsgExtended;
    f.len = 0;
    EXPECT_EQ(Slcan::EncodeFrame(f), "T18DAF1100\r");

    CMSG d;
    ASSERT_TRUE(Slcan::DecodeFrame("t7E8803410D0000000000", d));
    EXPECT_EQ(d.id, 0x7E8u);
    EXPECT_EQ(d.len, 8);
    EXPECT_EQ(d.flags, 0);
    EXPECT_EQ(d.data[1], 0x41);
    ASSERT_TRUE(Slcan::DecodeFrame("T1FFFFFFF1ff", d));  // lower-case hex
    EXPECT_EQ(d.id, 0x1FFFFFFFu);
    EXPECT_EQ(d.flags, kCanMsgExtended);
    EXPECT_EQ(d.data[0], 0xFF);
    ASSERT_TRUE(Slcan::DecodeFrame("t1001111234", d));  // with a time stamp
    EXPECT_EQ(d.data[0], 0x11);
    // Remote frames: identifier and the length asked for, no data digits.
    f = CMSG{};
    f.id = 0x7DF;
    f.len = 8;
    f.flags = kCanMsgRemote;
    f.data[0] = 0x55;  // not sent
    EXPECT_EQ(Slcan::EncodeFrame(f), "r7DF8\r");
    f.id = 0x18DAF110;
    f.len = 0;
    f.flags = kCanMsgRemote | kCanMsgExtended;
    EXPECT_EQ(Slcan::EncodeFrame(f), "R18DAF1100\r");
    ASSERT_TRUE(Slcan::DecodeFrame("r7DF8", d));
    EXPECT_EQ(d.id, 0x7DFu);
    EXPECT_EQ(d.len, 8);
    EXPECT_EQ(d.flags, kCanMsgRemote);
    ASSERT_TRUE(Slcan::DecodeFrame("R18DAF11031234", d));  // with a time stamp
    EXPECT_EQ(d.flags, kCanMsgRemote | kCanMsgExtended);
    EXPECT_EQ(d.len, 3);

    for (const char* bad : {"", "t", "t12", "t1232AA", "t1232AA0B0", "t8000", "T200000000", "t1239", "tXYZ0",
                            "t12320G00", "x1230", "T1234567", "r12", "r1239", "r1231AA", "r8000", "R1234567"})
        EXPECT_FALSE(Slcan::DecodeFrame(bad, d)) << bad;

    EXPECT_EQ(Slcan::BitrateDigit(0), '8');
    EXPECT_EQ(Slcan::BitrateDigit(7), '1');
    EXPECT_EQ(Slcan::BaudIndexForDigit('6'), 2u);
    EXPECT_FALSE(Slcan::BaudIndexForDigit('0'));
    EXPECT_FALSE(Slcan::BaudIndexForDigit('9'));
}

TEST(Slcan, LineReaderSplitsAnswersAndRefusesOverlongLines) {
    Slcan::LineReader r;
    r.Feed("t12");
    std::string line;
    EXPECT_FALSE(r.Next(line));
    r.Feed("30\r\a\rz\r\n" + std::string(100, 'x') + "\rV1013\r");
    std::vector<std::string> lines;
    while (r.Next(line)) lines.push_back(line);
    // The overlong line comes out as a refusal, so that it gets an answer like every other line.
    EXPECT_EQ(lines, (std::vector<std::string>{"t1230", "\a", "", "z", "\a", "V1013"}));

    r.Feed("t12" + std::string(60, '0'));
    r.DropPartial();
    r.Feed("V\r");
    ASSERT_TRUE(r.Next(line));
    EXPECT_EQ(line, "V");
}

namespace {

// A minimal SLCAN client: writes commands, reads answer lines with a time-out.
class SlcanClient {
public:
    explicit SlcanClient(int fd) : fd_(fd) {}
    ~SlcanClient() {
        if (fd_ >= 0) close(fd_);
    }
    void Send(const std::string& text) { ASSERT_EQ(write(fd_, text.data(), text.size()), ssize_t(text.size())); }
    // The next answer line ("" for a bare CR, "\a" for refused), or "<timeout>".
    std::string Line(std::chrono::milliseconds timeout = 5s) {
        std::string line;
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!reader_.Next(line)) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd p{fd_, POLLIN, 0};
            if (left.count() <= 0 || poll(&p, 1, int(left.count())) <= 0) return "<timeout>";
            char buf[256];
            ssize_t n = read(fd_, buf, sizeof buf);
            if (n <= 0) return "<closed>";
            reader_.Feed(std::string_view(buf, size_t(n)));
        }
        return line;
    }
    std::string Ask(const std::string& command) {
        Send(command + "\r");
        return Line();
    }
    // Reads lines until none comes for `quiet`; counts the frame lines, and fails on any other
    // line (a line cut or merged would show here).
    size_t DrainFrames(std::chrono::milliseconds quiet = 500ms) {
        size_t frames = 0;
        for (;;) {
            std::string line = Line(quiet);
            if (line == "<timeout>" || line == "<closed>") return frames;
            CMSG f;
            EXPECT_TRUE(Slcan::DecodeFrame(line, f)) << line;
            ++frames;
        }
    }
    int Fd() const { return fd_; }

private:
    int fd_;
    Slcan::LineReader reader_;
};

uint16_t FreeLoopbackPort() {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    close(s);
    return ntohs(a.sin_port);
}

int ConnectWithin(uint16_t port, std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        int s = socket(AF_INET, SOCK_STREAM, 0);
        // A small fixed receive buffer: a client that stops reading soon shows at the bridge.
        int receiveBuffer = 16 * 1024;
        setsockopt(s, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return s;
        close(s);
        std::this_thread::sleep_for(20ms);  // the bridge is still starting
    }
    return -1;
}

class SlcanBridgeTest : public ::testing::Test {
protected:
    void SetUp() override {
        domain_ = "slcan" + std::to_string(getpid());
        setenv("ZOV_CANDRV_DOMAIN", domain_.c_str(), 1);
    }
    void TearDown() override {
        if (node_) canClose(node_);
        if (bridge_) {
            bridge_->Kill(SIGTERM);
            EXPECT_TRUE(bridge_->Wait(10s));
            EXPECT_EQ(bridge_->ExitCode(), 0);
        }
        Zov::Platform::SharedMemory::Remove("can", "candrv." + domain_ + ".net" + std::to_string(kNet));
    }
    void StartBridge(const std::vector<std::string>& args) {
        std::error_code ec;
        bridge_ = Zov::Platform::ChildProcess::Start(ZOV_SLCAN_BRIDGE, args, "", ec);
        ASSERT_TRUE(bridge_) << ec.message();
        ASSERT_EQ(canOpen(kNet, 0, 0, 0, 0, "test", nullptr, nullptr, &node_), kCanOk);
        ASSERT_EQ(canSetBaudrateForce(node_, 2), kCanOk);  // 500 kbit/s
        ASSERT_EQ(canSetTimeout(node_, 0, 5000), kCanOk);
    }
    // The exchange every SLCAN tool starts with, then frames both ways.
    void Converse(SlcanClient& client) {
        EXPECT_EQ(client.Ask(""), "");
        EXPECT_EQ(client.Ask("V"), "V1013");
        EXPECT_EQ(client.Ask("t1230"), "\a");  // channel not open yet
        EXPECT_EQ(client.Ask("S9"), "\a");
        EXPECT_EQ(client.Ask("S6"), "");  // 500 kbit/s
        EXPECT_EQ(client.Ask("O"), "");
        EXPECT_EQ(client.Ask("S4"), "\a");  // not while open

        EXPECT_EQ(client.Ask("t1232AABB"), "z");
        CMSG f;
        int32_t n = 1;
        ASSERT_EQ(canRead(node_, &f, &n), kCanOk);
        EXPECT_EQ(f.id, 0x123u);
        EXPECT_EQ(f.len, 2);
        EXPECT_EQ(f.data[1], 0xBB);
        EXPECT_EQ(client.Ask("T18DAF1100"), "Z");
        ASSERT_EQ(canRead(node_, &f, &n), kCanOk);
        EXPECT_EQ(f.flags, kCanMsgExtended);
        EXPECT_EQ(client.Ask("tXYZ0"), "\a");
        EXPECT_EQ(client.Ask("t" + std::string(60, '1')), "\a");  // overlong: refused, not ignored
        EXPECT_EQ(client.Ask("r7DF8"), "z");
        ASSERT_EQ(canRead(node_, &f, &n), kCanOk);
        EXPECT_EQ(f.id, 0x7DFu);
        EXPECT_EQ(f.len, 8);
        EXPECT_EQ(f.flags, kCanMsgRemote);
        EXPECT_EQ(client.Ask("F"), "F00");

        CMSG remote{};
        remote.id = 0x18DAF110;
        remote.len = 2;
        remote.flags = kCanMsgExtended | kCanMsgRemote;
        ASSERT_EQ(canSend(node_, &remote, &n), kCanOk);
        EXPECT_EQ(client.Line(), "R18DAF1102");

        CMSG out{};
        out.id = 0x7E8;
        out.len = 3;
        out.data[0] = 0x02;
        out.data[1] = 0x50;
        out.data[2] = 0x01;
        n = 1;
        ASSERT_EQ(canSend(node_, &out, &n), kCanOk);
        EXPECT_EQ(client.Line(), "t7E83025001");

        EXPECT_EQ(client.Ask("C"), "");
        ASSERT_EQ(canSend(node_, &out, &n), kCanOk);
        EXPECT_EQ(client.Line(300ms), "<timeout>");  // closed: nothing comes
    }

    // A burst the bridge cannot pass on to a client that reads nothing: more than its queue,
    // the kernel's buffers and the driver's receive queue together hold.
    void SendBurst(int frames = 40000) {
        std::vector<CMSG> burst(500);
        for (size_t i = 0; i < burst.size(); ++i) {
            burst[i].id = 0x100 + uint32_t(i % 0x100);
            burst[i].len = 8;
        }
        for (int sent = 0; sent < frames; sent += int(burst.size())) {
            int32_t n = int32_t(burst.size());
            ASSERT_EQ(canSend(node_, burst.data(), &n), kCanOk);
        }
    }
    int OpenTerminal(const fs::path& link) {
        int fd = -1;
        for (int i = 0; i < 500 && fd < 0; ++i) {
            fd = open(link.c_str(), O_RDWR | O_NOCTTY);
            if (fd < 0) std::this_thread::sleep_for(20ms);  // the bridge is still starting
        }
        return fd;
    }
    // SIGTERM ends the bridge whatever its client does.
    void ExpectPromptEnd() {
        bridge_->Kill(SIGTERM);
        EXPECT_TRUE(bridge_->Wait(5s));
        EXPECT_EQ(bridge_->ExitCode(), 0);
        bridge_.reset();
    }

    static constexpr uint32_t kNet = 50;
    const Zov::TestSupport::TempFolder temp_{"zov-slcan"};  // outlives the bridge and its link
    std::string domain_;
    std::unique_ptr<Zov::Platform::ChildProcess> bridge_;
    int32_t node_ = 0;
};

}  // namespace

TEST_F(SlcanBridgeTest, ServesTheNetOnALoopbackTcpPort) {
    uint16_t port = FreeLoopbackPort();
    StartBridge({"--net", std::to_string(kNet), "--tcp", std::to_string(port)});
    int fd = ConnectWithin(port, 10s);
    ASSERT_GE(fd, 0);
    SlcanClient client(fd);
    Converse(client);
}

TEST_F(SlcanBridgeTest, ServesTheNetOnAPseudoTerminal) {
    const fs::path link = temp_ / "pty";
    StartBridge({"--net", std::to_string(kNet), "--pty", "--link", link.string()});
    int fd = OpenTerminal(link);
    ASSERT_GE(fd, 0);
    SlcanClient client(fd);
    Converse(client);
}

TEST_F(SlcanBridgeTest, AcceptsABurstOfConnections) {
    uint16_t port = FreeLoopbackPort();
    StartBridge({"--net", std::to_string(kNet), "--tcp", std::to_string(port)});
    int first = ConnectWithin(port, 10s);
    ASSERT_GE(first, 0);
    // The first is served; the others wait in the listen queue. With a queue of one, the kernel
    // drops the surplus handshakes and each client retries a second later.
    std::vector<int> waiting;
    for (int i = 0; i < 8; ++i) {
        int s = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int r = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
        EXPECT_TRUE(r == 0 || errno == EINPROGRESS);
        waiting.push_back(s);
    }
    for (int s : waiting) {
        pollfd p{s, POLLOUT, 0};
        EXPECT_EQ(poll(&p, 1, 900), 1);
        int error = -1;
        socklen_t len = sizeof error;
        getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &len);
        EXPECT_EQ(error, 0);
        close(s);
    }
    SlcanClient client(first);
    EXPECT_EQ(client.Ask("V"), "V1013");
}

// A client that stops reading loses frames (reported by "F") but never holds up the bridge:
// it is dropped after the stall limit, the next client is served, and SIGTERM ends the bridge.
TEST_F(SlcanBridgeTest, ATcpClientThatReadsNothingLosesFramesAndIsDropped) {
    uint16_t port = FreeLoopbackPort();
    StartBridge({"--net", std::to_string(kNet), "--tcp", std::to_string(port), "--stall-ms", "3000"});
    int fd = ConnectWithin(port, 10s);
    ASSERT_GE(fd, 0);
    SlcanClient client(fd);
    EXPECT_EQ(client.Ask("S6"), "");
    EXPECT_EQ(client.Ask("O"), "");
    SendBurst();
    size_t got = client.DrainFrames();
    EXPECT_GT(got, 0u);
    EXPECT_LT(got, 40000u);
    EXPECT_EQ(client.Ask("F"), "F09");  // receive queue full, data overrun
    EXPECT_EQ(client.Ask("F"), "F00");  // reported once

    // Now the client reads nothing at all while frames keep coming; another client is served
    // beside it all along.
    int next = ConnectWithin(port, 10s);
    ASSERT_GE(next, 0);
    SlcanClient nextClient(next);
    EXPECT_EQ(nextClient.Ask("V"), "V1013");
    // Twice the stall limit without a byte taken: the first is dropped.
    for (auto end = std::chrono::steady_clock::now() + 6s; std::chrono::steady_clock::now() < end;) SendBurst();
    EXPECT_EQ(nextClient.Ask("V"), "V1013");
    client.DrainFrames();
    EXPECT_EQ(client.Line(100ms), "<closed>");
}

// Several clients at once, each a node of its own: every one sees every frame of the net,
// those of the other clients too, and may send.
TEST_F(SlcanBridgeTest, SeveralTcpClientsShareTheNet) {
    uint16_t port = FreeLoopbackPort();
    StartBridge({"--net", std::to_string(kNet), "--tcp", std::to_string(port)});
    std::vector<std::unique_ptr<SlcanClient>> clients;
    for (int i = 0; i < 3; ++i) {
        int fd = ConnectWithin(port, 10s);
        ASSERT_GE(fd, 0);
        clients.push_back(std::make_unique<SlcanClient>(fd));
        EXPECT_EQ(clients.back()->Ask("S6"), "");
        EXPECT_EQ(clients.back()->Ask("O"), "");
    }
    CMSG out{};
    out.id = 0x7E8;
    out.len = 1;
    out.data[0] = 0x42;
    int32_t n = 1;
    ASSERT_EQ(canSend(node_, &out, &n), kCanOk);
    for (auto& client : clients) EXPECT_EQ(client->Line(), "t7E8142");

    // The first client sends: the net's node and the other clients get it, the sender does not.
    EXPECT_EQ(clients[0]->Ask("t1231AA"), "z");
    CMSG f;
    n = 1;
    ASSERT_EQ(canRead(node_, &f, &n), kCanOk);
    EXPECT_EQ(f.id, 0x123u);
    EXPECT_EQ(clients[1]->Line(), "t1231AA");
    EXPECT_EQ(clients[2]->Line(), "t1231AA");
    EXPECT_EQ(clients[0]->Line(200ms), "<timeout>");

    // A client that goes leaves the others served.
    clients[1].reset();
    EXPECT_EQ(clients[2]->Ask("t3210"), "z");
    EXPECT_EQ(clients[0]->Line(), "t3210");
    ASSERT_EQ(canRead(node_, &f, &n), kCanOk);
    EXPECT_EQ(f.id, 0x321u);
}

TEST_F(SlcanBridgeTest, SigtermEndsTheBridgeWhileItsTcpClientReadsNothing) {
    uint16_t port = FreeLoopbackPort();
    StartBridge({"--net", std::to_string(kNet), "--tcp", std::to_string(port), "--stall-ms", "600000"});
    int fd = ConnectWithin(port, 10s);
    ASSERT_GE(fd, 0);
    SlcanClient client(fd);
    EXPECT_EQ(client.Ask("S6"), "");
    EXPECT_EQ(client.Ask("O"), "");
    SendBurst();
    ExpectPromptEnd();
}

TEST_F(SlcanBridgeTest, ATerminalReaderThatStopsReadingLosesFramesButKeepsWholeLines) {
    const fs::path link = temp_ / "pty";
    StartBridge({"--net", std::to_string(kNet), "--pty", "--link", link.string(), "--stall-ms", "200"});
    int fd = OpenTerminal(link);
    ASSERT_GE(fd, 0);
    SlcanClient client(fd);
    EXPECT_EQ(client.Ask("S6"), "");
    EXPECT_EQ(client.Ask("O"), "");
    SendBurst();
    // The reader sleeps past the stall limit: what was queued for it is discarded.
    std::this_thread::sleep_for(1s);
    size_t got = client.DrainFrames();
    EXPECT_GT(got, 0u);
    EXPECT_LT(got, 40000u);
    EXPECT_EQ(client.Ask("F"), "F09");
    EXPECT_EQ(client.Ask("F"), "F00");
    SendBurst();
    ExpectPromptEnd();
}

// A pseudo-terminal is one adapter: the channel outlives a client, but the next client starts
// with a clean line and nothing that was meant for the last one.
TEST_F(SlcanBridgeTest, TheNextTerminalClientStartsWithACleanLine) {
    const fs::path link = temp_ / "pty";
    StartBridge({"--net", std::to_string(kNet), "--pty", "--link", link.string()});
    {
        int fd = OpenTerminal(link);
        ASSERT_GE(fd, 0);
        SlcanClient client(fd);
        EXPECT_EQ(client.Ask("S6"), "");
        EXPECT_EQ(client.Ask("O"), "");
        SendBurst(2000);  // left unread
        client.Send("t12");  // hangs up in the middle of a line
    }
    // Someone re-plugging takes far longer than the bridge needs to see the hang-up (a terminal
    // shows no trace of a client that came and went before the bridge looked).
    std::this_thread::sleep_for(1s);
    int fd = OpenTerminal(link);
    ASSERT_GE(fd, 0);
    SlcanClient client(fd);
    EXPECT_EQ(client.Ask("V"), "V1013");
    EXPECT_EQ(client.Ask("S4"), "\a");  // the channel is still open at 500 kbit/s
    EXPECT_EQ(client.Ask("t7E00"), "z");
    CMSG f;
    int32_t n = 1;
    ASSERT_EQ(canRead(node_, &f, &n), kCanOk);
    EXPECT_EQ(f.id, 0x7E0u);
    ExpectPromptEnd();
}

// python-can opens an SLCAN device without "S<n>" unless told a bit rate: its node joins at the
// net's own rate (500 kbit/s here, as on the sample net) and leaves that rate as it was.
TEST_F(SlcanBridgeTest, APythonCanClientWithoutABitRateReceivesTheNetsFrames) {
    uint16_t port = FreeLoopbackPort();
    StartBridge({"--net", std::to_string(kNet), "--tcp", std::to_string(port)});
    const int probe = ConnectWithin(port, 10s);  // listening before python-can connects
    ASSERT_GE(probe, 0);
    close(probe);

    const std::string command = std::string(ZOV_PYTHON3) + " " + ZOV_PYTHON_CAN_READER + " " + std::to_string(port) +
                                " 2 20 2>&1";
    auto reader = std::async(std::launch::async, [&command] {
        std::string output;
        FILE* pipe = popen(command.c_str(), "r");
        if (!pipe) return std::string("<popen failed>");
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
        const int status = pclose(pipe);
        return output + "exit " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) + "\n";
    });
    // The sample ECU's first answer to ReadVin and its flow control, until the reader has them
    // (frames sent before its channel opened reach nobody).
    CMSG frames[2]{};
    frames[0].id = 0x7E8;
    frames[0].len = 8;
    const uint8_t first[8] = {0x10, 0x14, 0x62, 0xF1, 0x90, 0x57, 0x56, 0x57};
    std::copy(std::begin(first), std::end(first), frames[0].data);
    frames[1].id = 0x7E0;
    frames[1].len = 3;
    frames[1].data[0] = 0x30;
    while (reader.wait_for(50ms) != std::future_status::ready) {
        int32_t n = 2;
        ASSERT_EQ(canSend(node_, frames, &n), kCanOk);
    }
    const std::string output = reader.get();
    EXPECT_NE(output.find("7E8 101462F190575657\n"), std::string::npos) << output;
    EXPECT_NE(output.find("exit 0\n"), std::string::npos) << output;

    uint8_t status[kStatusRecordSize];
    ASSERT_EQ(canStatus(node_, status), kCanOk);
    EXPECT_EQ(status[4], 2);  // the net still runs at 500 kbit/s
}

TEST(SlcanBridge, RefusesBadCommandLines) {
    std::error_code ec;
    for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
             {}, {"--net", "1"}, {"--net", "x", "--pty"}, {"--net", "1", "--tcp", "70000"}, {"--net", "1", "--pty", "--tcp", "5"}}) {
        auto p = Zov::Platform::ChildProcess::Start(ZOV_SLCAN_BRIDGE, args, "", ec);
        ASSERT_TRUE(p);
        ASSERT_TRUE(p->Wait(10s));
        EXPECT_EQ(p->ExitCode(), 2);
    }
}
