// Nets backed by real buses: an SLCAN adapter played by the test on a pseudo-terminal, and
// SocketCAN where the kernel has it.

#include "CanDrvTestSupport.h"

#include "Zov/CanDrv/Slcan.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

using namespace Zov::CanDrv;
using namespace Zov::CanDrv::Test;

namespace {

// The adapter's side of a pseudo-terminal: the driver opens the terminal side.
class FakeAdapter {
public:
    FakeAdapter() {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        EXPECT_GE(master_, 0);
        grantpt(master_);
        unlockpt(master_);
        path_ = ptsname(master_);
    }
    ~FakeAdapter() { close(master_); }
    const std::string& Path() const { return path_; }
    // The next line the driver wrote, skipping empty ones; "<timeout>" when none comes.
    std::string Line(int timeoutMs = 5000) {
        std::string line;
        for (;;) {
            while (reader_.Next(line))
                if (!line.empty()) return line;
            pollfd p{master_, POLLIN, 0};
            if (poll(&p, 1, timeoutMs) <= 0) return "<timeout>";
            char buf[256];
            ssize_t n = read(master_, buf, sizeof buf);
            if (n <= 0) return "<closed>";
            reader_.Feed(std::string_view(buf, size_t(n)));
        }
    }
    void Write(const std::string& text) { ASSERT_EQ(write(master_, text.data(), text.size()), ssize_t(text.size())); }

private:
    int master_ = -1;
    std::string path_;
    Slcan::LineReader reader_;
};

}  // namespace

TEST_F(CanDrvTest, ANetBackedBySlcanCarriesFramesBothWays) {
    FakeAdapter adapter;
    setenv("ZOV_CANDRV_NET61", ("slcan:" + adapter.Path()).c_str(), 1);
    int32_t node = Open(61, 3);  // the bridge starts at the net's bit rate, then follows 500k
    EXPECT_EQ(adapter.Line(), "C");
    EXPECT_EQ(adapter.Line(), "S5");  // 250 kbit/s: a new net's rate
    EXPECT_EQ(adapter.Line(), "O");
    ASSERT_EQ(canSetBaudrateForce(node, 2), kCanOk);
    // The bridge notices the new rate within a cycle and reopens the adapter at it.
    EXPECT_EQ(adapter.Line(), "C");
    EXPECT_EQ(adapter.Line(), "S6");
    EXPECT_EQ(adapter.Line(), "O");
    ASSERT_EQ(SendOne(node, Frame(0x7E0, {0x02, 0x10, 0x03})), kCanOk);
    EXPECT_EQ(adapter.Line(), "t7E03021003");

    adapter.Write("t7E83065003\rT18DAF1100\r\a");
    CMSG f;
    int32_t n = 1;
    ASSERT_EQ(canRead(node, &f, &n), kCanOk);
    EXPECT_EQ(f.id, 0x7E8u);
    EXPECT_EQ(f.len, 3);
    EXPECT_EQ(f.data[1], 0x50);
    ASSERT_EQ(canRead(node, &f, &n), kCanOk);
    EXPECT_EQ(f.id, 0x18DAF110u);
    EXPECT_EQ(f.flags, kCanMsgExtended);
    unsetenv("ZOV_CANDRV_NET61");
}

TEST_F(CanDrvTest, ABadRealBusSettingLeavesTheNetVirtual) {
    setenv("ZOV_CANDRV_NET62", "slcan:/nonexistent/tty", 1);
    int32_t a = Open(62), b = Open(62);
    ASSERT_EQ(SendOne(a, Frame(1)), kCanOk);
    EXPECT_EQ(Drain(b).size(), 1u);
    unsetenv("ZOV_CANDRV_NET62");
}

// One live process bridges a net to its real bus, known by its liveness token: a process in a PID
// namespace of its own (where this machine's process ids name other processes, or none) neither
// keeps the bridge once it has died nor takes over the bridge of a live process here.
TEST_F(CanDrvTest, TheBridgeGoesFromADeadProcessAndStaysWithALiveOneAcrossPidNamespaces) {
    const std::string unavailable = Zov::TestSupport::PidNamespaceUnavailable();
    if (!unavailable.empty()) GTEST_SKIP() << unavailable;
    FakeAdapter adapter;
    setenv("ZOV_CANDRV_NET65", ("slcan:" + adapter.Path()).c_str(), 1);
    nets_.push_back(65);
    // A listener there bridges the net: it opens the adapter at a new net's rate, then follows its
    // own node to 500 kbit/s.
    auto bridger = StartListeningPeer(65, 2, 1000, 0, PeerPlace::OwnPidNamespace);
    ASSERT_TRUE(bridger->Started());
    for (const char* line : {"C", "S5", "O", "C", "S6", "O"}) ASSERT_EQ(adapter.Line(), line);
    ASSERT_TRUE(bridger->Kill(SIGKILL));

    // Its bridge is this process's from its first handle on.
    int32_t node = Open(65, 2);
    for (const char* line : {"C", "S6", "O"}) EXPECT_EQ(adapter.Line(), line);

    // A sender there finds it bridged: its frames reach the adapter through this bridge alone.
    auto sender = StartPeer({"send", "65", "2", "5", "0x123"}, PeerPlace::OwnPidNamespace);
    ASSERT_TRUE(sender->Wait(kPeerLimit));
    EXPECT_EQ(sender->ExitCode(), 0);
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(adapter.Line().starts_with("t1238")) << i;
    EXPECT_EQ(adapter.Line(300), "<timeout>");
    ASSERT_EQ(SendOne(node, Frame(0x7E0, {0x01})), kCanOk);
    EXPECT_EQ(adapter.Line(), "t7E0101");
    unsetenv("ZOV_CANDRV_NET65");
}

// A suite of its own: where the kernel has no SocketCAN (or no interface is named) every test of
// it skips, and the test run then lists the suite as skipped rather than passed.
class SocketCanNet : public CanDrvTest {};

TEST_F(SocketCanNet, CarriesFramesToTheInterface) {
    int probe = socket(PF_CAN, SOCK_RAW, 1 /* CAN_RAW */);
    if (probe < 0) GTEST_SKIP() << "this kernel has no SocketCAN (AF_CAN): " << strerror(errno);
    close(probe);
    const char* iface = getenv("ZOV_TEST_VCAN");  // e.g. "vcan0", set up by an administrator
    if (!iface) GTEST_SKIP() << "no virtual CAN interface named in ZOV_TEST_VCAN";
    setenv("ZOV_CANDRV_NET63", ("socketcan:" + std::string(iface)).c_str(), 1);
    int32_t a = Open(63), b = Open(64);
    (void)b;
    ASSERT_EQ(SendOne(a, Frame(0x5A5, {1, 2})), kCanOk);  // reaches the interface without error
    unsetenv("ZOV_CANDRV_NET63");
}
