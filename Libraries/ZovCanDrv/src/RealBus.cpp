/*
 * Connects a net to a real CAN bus, through a Linux SocketCAN interface or a serial adapter that
 * takes slcan text commands. OpenRealBus picks the kind by the setting's prefix, opens it and sets
 * the bit rate before it hands the bus out. In both kinds Read waits only while it has no frame,
 * then takes what is already there up to the caller's maximum. Each bus owns its descriptor and
 * closes it at its end.
 */
#include "RealBus.h"

#include "Zov/CanDrv/Slcan.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/can.h>
#include <linux/can/raw.h>
#include <net/if.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

namespace Zov::CanDrv {
namespace {

class SocketCanBus : public RealBus {
public:
    explicit SocketCanBus(int fd) : fd_(fd) {}
    ~SocketCanBus() override { close(fd_); }
    // The bit rate belongs to the network interface and is set up outside this process, so any
    // index is accepted and nothing is changed.
    bool SetBaud(uint32_t) override { return true; }
    bool Write(const CMSG& f) override {
        can_frame c{};
        // The kind of identifier travels in the top bit: extended 0x18DA10F1 becomes 0x98DA10F1,
        // while a standard one keeps its low 11 bits.
        c.can_id = (f.flags & kCanMsgExtended) ? (f.id & CAN_EFF_MASK) | CAN_EFF_FLAG : f.id & CAN_SFF_MASK;
        if (f.flags & kCanMsgRemote) c.can_id |= CAN_RTR_FLAG;
        c.can_dlc = f.len > 8 ? 8 : f.len;
        if (!(f.flags & kCanMsgRemote)) std::memcpy(c.data, f.data, c.can_dlc);
        return write(fd_, &c, sizeof c) == ssize_t(sizeof c);
    }
    int Read(CMSG* frames, int max, int timeoutMs) override {
        int n = 0;
        while (n < max) {
            pollfd p{fd_, POLLIN, 0};
            int r = poll(&p, 1, n == 0 ? timeoutMs : 0);
            if (r < 0 && errno == EINTR) continue;
            // Frames already taken are handed over first; -1 is answered only when there are none.
            if (r < 0) return n ? n : -1;
            if (r == 0) break;
            can_frame c{};
            ssize_t got = read(fd_, &c, sizeof c);
            if (got != ssize_t(sizeof c)) return n ? n : -1;
            if (c.can_id & CAN_ERR_FLAG) continue;  // error frames are the controller's, not traffic
            CMSG f{};
            const bool extended = c.can_id & CAN_EFF_FLAG;
            const bool remote = c.can_id & CAN_RTR_FLAG;
            f.id = extended ? c.can_id & CAN_EFF_MASK : c.can_id & CAN_SFF_MASK;
            f.flags = uint8_t((extended ? kCanMsgExtended : 0) | (remote ? kCanMsgRemote : 0));
            f.len = c.can_dlc > 8 ? 8 : c.can_dlc;
            if (!remote) std::memcpy(f.data, c.data, f.len);
            frames[n++] = f;
        }
        return n;
    }

private:
    int fd_;
};

class SlcanBus : public RealBus {
public:
    explicit SlcanBus(int fd) : fd_(fd) {}
    ~SlcanBus() override {
        // Closes the adapter's channel, which has to go out while the descriptor is still open.
        Send("C\r");
        close(fd_);
    }
    bool SetBaud(uint32_t index) override {
        // Close, set the bit rate, open again; the adapter's answers are read with the frames.
        std::string cmd = "\r\rC\rS";
        // With digit 6 the whole command reads CR CR C CR S6 CR O CR. The leading returns end a
        // command left half sent, and the rate is set while the channel is closed.
        cmd.push_back(Slcan::BitrateDigit(index));
        cmd += "\rO\r";
        return Send(cmd);
    }
    bool Write(const CMSG& f) override { return Send(Slcan::EncodeFrame(f)); }
    int Read(CMSG* frames, int max, int timeoutMs) override {
        int n = 0;
        std::string line;
        for (;;) {
            // Lines left in the reader when an earlier call reached its maximum come first: poll
            // knows nothing of bytes already read.
            while (n < max && reader_.Next(line)) {
                CMSG f;
                if (Slcan::DecodeFrame(line, f)) frames[n++] = f;  // answers (CR, BEL, z, Z) are skipped
            }
            if (n == max) return n;
            pollfd p{fd_, POLLIN, 0};
            // The timeout bounds each wait, not the whole call: bytes that complete no frame lead
            // to another full wait.
            int r = poll(&p, 1, n == 0 ? timeoutMs : 0);
            if (r < 0 && errno == EINTR) continue;
            if (r < 0) return n ? n : -1;
            if (r == 0) return n;
            char buf[512];
            ssize_t got = read(fd_, buf, sizeof buf);
            if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (got <= 0) return n ? n : -1;
            reader_.Feed(std::string_view(buf, size_t(got)));
        }
    }

private:
    // A write may take only part of the bytes, so the rest is sent until none is left. After
    // false, part of a command may already be out.
    bool Send(std::string_view bytes) {
        while (!bytes.empty()) {
            ssize_t n = write(fd_, bytes.data(), bytes.size());
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            bytes.remove_prefix(size_t(n));
        }
        return true;
    }
    int fd_;
    Slcan::LineReader reader_;
};

std::unique_ptr<RealBus> OpenSocketCan(const std::string& name, std::string& error) {
    int fd = socket(PF_CAN, SOCK_RAW | SOCK_CLOEXEC, CAN_RAW);
    if (fd < 0) {
        error = "no SocketCAN here: " + std::string(std::strerror(errno));
        return nullptr;
    }
    ifreq ifr{};
    // The name must leave room for its terminating zero, which the cleared ifr supplies: 15
    // characters at most on Linux.
    if (name.empty() || name.size() >= sizeof ifr.ifr_name) {
        close(fd);
        error = "bad interface name";
        return nullptr;
    }
    std::memcpy(ifr.ifr_name, name.c_str(), name.size());
    sockaddr_can addr{};
    addr.can_family = AF_CAN;
    // The comma expression copies the index that ioctl found into the address before bind uses it;
    // bind is not tried when the lookup fails.
    if (ioctl(fd, SIOCGIFINDEX, &ifr) != 0 ||
        (addr.can_ifindex = ifr.ifr_ifindex, bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)) {
        // The message is built before close, which could change errno.
        error = "cannot bind " + name + ": " + std::strerror(errno);
        close(fd);
        return nullptr;
    }
    return std::make_unique<SocketCanBus>(fd);
}

std::unique_ptr<RealBus> OpenSlcan(const std::string& path, std::string& error) {
    int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot open " + path + ": " + std::strerror(errno);
        return nullptr;
    }
    termios t{};
    // Raw mode stops the terminal layer from echoing, waiting for line ends or translating the
    // carriage returns that end each command. A path that is no terminal fails here and is used as
    // it is.
    if (tcgetattr(fd, &t) == 0) {
        cfmakeraw(&t);
        cfsetspeed(&t, B115200);  // USB adapters ignore it; true serial ones mostly run at this rate
        tcsetattr(fd, TCSANOW, &t);
    }
    return std::make_unique<SlcanBus>(fd);
}

}  // namespace

std::string RealBusSetting(uint32_t net) {
    const char* v = std::getenv(("ZOV_CANDRV_NET" + std::to_string(net)).c_str());
    return v ? v : "";
}

std::unique_ptr<RealBus> OpenRealBus(const std::string& setting, uint32_t baud, std::string& error) {
    std::unique_ptr<RealBus> bus;
    // The rest after the prefix goes to the opener: "socketcan:can0" gives "can0", and
    // "slcan:/dev/ttyUSB0" gives the device path.
    if (setting.starts_with("socketcan:"))
        bus = OpenSocketCan(setting.substr(10), error);
    else if (setting.starts_with("slcan:"))
        bus = OpenSlcan(setting.substr(6), error);
    else
        error = "unknown kind of bus: " + setting;
    // Dropping the bus closes its descriptor, so the caller gets either a bus that accepted the
    // rate or null with the reason in error.
    if (bus && !bus->SetBaud(baud)) {
        error = "cannot set the bit rate";
        bus.reset();
    }
    return bus;
}

}  // namespace Zov::CanDrv
