/*
 * Drives a serial line through termios and poll for requests that are sent and answered as blocks
 * of bytes. Open turns the settings words into a configured non-blocking descriptor, and the other
 * calls work on that descriptor. Write sends a block with RTS raised, and Read passes ReadOnce as
 * a callback to GatherSerialAnswer, which joins single timed reads into one answer. Because the
 * gathering loop sees only the callback, its stop rules do not depend on a real device.
 */
#include "SerialPort.h"

#include "FileCodes.h"

#include "Zov/Platform/ByteCodec.h"
#include "Zov/Platform/Event.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace Zov::File1 {
namespace {

// B0 stands for a rate that is not in the list; Open rejects it before it touches the device.
speed_t Speed(uint32_t rate) {
    switch (rate) {
        case 110: return B110;
        case 300: return B300;
        case 600: return B600;
        case 1200: return B1200;
        case 2400: return B2400;
        case 4800: return B4800;
        case 9600: return B9600;
        case 19200: return B19200;
        case 38400: return B38400;
        case 57600: return B57600;
        case 115200: return B115200;
        default: return B0;
    }
}

constexpr size_t kMaxCapacity = 8192;
constexpr int kEmptyReadsToStop = 10;

}  // namespace

// Takes 20 bytes without a length check, so the caller must have made sure that
// SerialSettings::kSize bytes are there.
SerialSettings SerialSettings::Read(const uint8_t* b) {
    SerialSettings s;
    s.port = Zov::Platform::LoadLE32(b);
    s.baudRate = Zov::Platform::LoadLE32(b + 4);
    s.parityWord = Zov::Platform::LoadLE32(b + 8);
    s.lineControl = b[12];
    s.dataBits = b[13];
    s.parity = b[14];
    s.stopBits = b[15];
    s.last = Zov::Platform::LoadLE32(b + 16);
    return s;
}

bool SerialSettings::SamePort(const SerialSettings& o) const {
    return port == o.port && baudRate == o.baudRate && parityWord == o.parityWord && lineControl == o.lineControl &&
           dataBits == o.dataBits && parity == o.parity && stopBits == o.stopBits;
}

std::string SerialDevice(uint32_t port) {
    const std::string name = "ZOV_COM" + std::to_string(port);
    const char* setting = std::getenv(name.c_str());
    // A variable that is set but empty counts as unset: port 3 then gives /dev/ttyS3.
    return setting && *setting ? std::string(setting) : "/dev/ttyS" + std::to_string(port);
}

bool SerialPort::Open() {
    Close();
    const speed_t speed = Speed(settings_.baudRate);
    if (settings_.port > 255 || speed == B0) return false;
    tcflag_t size = 0;
    switch (settings_.dataBits) {
        case 5: size = CS5; break;
        case 6: size = CS6; break;
        case 7: size = CS7; break;
        case 8: size = CS8; break;
        default: return false;
    }
    if (settings_.parity > 4 || settings_.stopBits > 2) return false;
    // O_NONBLOCK keeps the open from waiting for a carrier and makes read and write return EAGAIN,
    // which the poll loops rely on. O_NOCTTY keeps the line from becoming the process's
    // controlling terminal.
    const int fd = ::open(SerialDevice(settings_.port).c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    termios t{};
    if (tcgetattr(fd, &t) != 0) {
        ::close(fd);
        return false;
    }
    // This must come before the flags below, since it sets eight data bits and clears parity
    // itself.
    cfmakeraw(&t);
    t.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS | CMSPAR);
    t.c_cflag |= size | CLOCAL | CREAD;
    if (settings_.parity != 0) t.c_cflag |= PARENB;
    if (settings_.parity == 1 || settings_.parity == 3) t.c_cflag |= PARODD;
    // CMSPAR makes the parity bit constant, and PARODD picks its value: 3 sets both for mark, 4
    // sets CMSPAR alone for space.
    if (settings_.parity == 3 || settings_.parity == 4) t.c_cflag |= CMSPAR;
    if (settings_.stopBits != 0) t.c_cflag |= CSTOPB;
    t.c_iflag &= ~(INPCK | IXON | IXOFF | IXANY);
    if (settings_.parityWord & 1) t.c_iflag |= INPCK;
    // With both at zero a read returns at once with what is there; all waiting is done by poll.
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    cfsetispeed(&t, speed);
    cfsetospeed(&t, speed);
    if (tcsetattr(fd, TCSANOW, &t) != 0) {
        ::close(fd);
        return false;
    }
    // Set only once the line is configured, so a failed Open leaves the port closed, and before
    // SetModemLine, which works on fd_.
    fd_ = fd;
    // Lines a device does not have (a pseudo-terminal) are left as they are.
    SetModemLine(TIOCM_DTR, settings_.lineControl == 0);
    SetModemLine(TIOCM_RTS, settings_.lineControl == 1);
    return true;
}

void SerialPort::SetModemLine(int line, bool on) {
    if (fd_ >= 0) ::ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &line);
}

bool SerialPort::Write(const uint8_t* bytes, size_t count) {
    if (fd_ < 0) return false;
    rtsRaised_ = 1;
    SetModemLine(TIOCM_RTS, true);
    size_t done = 0;
    bool ok = true;
    // One deadline covers the whole block, but it is checked only when a write takes no bytes.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (done < count) {
        const ssize_t n = ::write(fd_, bytes + done, count - done);
        if (n > 0) {
            done += size_t(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
            ok = false;
            break;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            ok = false;
            break;
        }
        pollfd p{fd_, POLLOUT, 0};
        ::poll(&p, 1, int(left.count()));
    }
    tcdrain(fd_);  // the transmit buffer is empty before RTS drops
    if (rtsRaised_) SetModemLine(TIOCM_RTS, false);
    return ok;
}

bool SerialPort::ReadOnce(uint8_t* buffer, size_t capacity, uint32_t totalMs, size_t& got) {
    got = 0;
    const auto start = std::chrono::steady_clock::now();
    const auto deadline = start + std::chrono::milliseconds(totalMs);
    while (got < capacity) {
        const auto now = std::chrono::steady_clock::now();
        long long wait = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
        // The total time-out still limits a read that has begun: with 1000 ms in total, an
        // interval of 100 ms and a byte at 950 ms, the next wait is 50 ms.
        if (got > 0) wait = std::min<long long>(wait, intervalMs_);
        if (wait <= 0) break;
        pollfd p{fd_, POLLIN, 0};
        const int r = ::poll(&p, 1, int(wait));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return false;
        if (r == 0) break;
        const ssize_t n = ::read(fd_, buffer + got, capacity - got);
        if (n > 0) {
            got += size_t(n);
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        // Closed peer or a line error: what came so far counts.
        return got > 0;
    }
    return true;
}

uint32_t GatherSerialAnswer(const SerialReadOnce& readOnce, std::vector<uint8_t>& out, size_t capacity,
                            ZovRetriggerEvent* retrigger) {
    out.clear();
    std::vector<uint8_t> piece(capacity);
    // Each empty read can last the full total time-out, so a silent line with 200 ms holds the
    // caller for about 2 s.
    int emptyReads = 0;
    bool lastOk = true;
    while (emptyReads < kEmptyReadsToStop) {
        size_t got = 0;
        lastOk = readOnce(piece.data(), capacity, got);
        if (!lastOk || got == 0) {
            ++emptyReads;
        } else {
            emptyReads = 0;
            // The whole piece is dropped, not cut: with 8000 of 8192 bytes gathered, a read of 300
            // ends the answer at 8000.
            if (out.size() + got > capacity) break;
            out.insert(out.end(), piece.begin(), piece.begin() + long(got));
            if (got >= 2 && piece[got - 2] == '\r' && piece[got - 1] == '\n') break;
        }
        if (retrigger && retrigger->IsSet()) break;
    }
    // If the last read failed and nothing was gathered, the result is 0 with an empty answer.
    return lastOk && out.empty() ? kNegResponse : 0;
}

uint32_t SerialPort::Read(std::vector<uint8_t>& out, size_t capacity, uint32_t totalTimeoutMs,
                          ZovRetriggerEvent* retrigger) {
    out.clear();
    if (fd_ < 0) return 0;
    const uint32_t result = GatherSerialAnswer(
        [&](uint8_t* buffer, size_t room, size_t& got) { return ReadOnce(buffer, room, totalTimeoutMs, got); }, out,
        std::min(capacity, kMaxCapacity), retrigger);
    // Empties both queues, so late bytes of this answer cannot turn up at the start of the next
    // one.
    tcflush(fd_, TCIOFLUSH);
    return result;
}

void SerialPort::Close() {
    if (fd_ >= 0) ::close(fd_);
    // Makes a second Close harmless, as when the destructor follows an explicit one.
    fd_ = -1;
}

}  // namespace Zov::File1
