#include "SlcanSession.h"

#include <cerrno>
#include <poll.h>
#include <unistd.h>
#include <vector>

namespace Zov::CanDrv {

SlcanSession::~SlcanSession() { CloseChannel(); }

void SlcanSession::Run(const std::atomic<bool>& stop) {
    char buf[512];
    std::string line;
    while (!stop.load() && !broken_.load()) {
        pollfd p{fd_, POLLIN, 0};
        int n = poll(&p, 1, 100);
        if (n < 0 && errno != EINTR) break;
        if (n <= 0) continue;
        ssize_t got = read(fd_, buf, sizeof buf);
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (got <= 0) break;  // the client went away
        reader_.Feed(std::string_view(buf, size_t(got)));
        while (reader_.Next(line)) HandleLine(line);
    }
    CloseChannel();
}

void SlcanSession::HandleLine(const std::string& line) {
    constexpr std::string_view ok("\r", 1);
    constexpr std::string_view refused("\a", 1);
    if (line.empty()) {
        Write(ok);  // an empty line is how clients flush the adapter's input
        return;
    }
    switch (line[0]) {
    case 't':
    case 'T': {
        CMSG f;
        if (!handle_ || listenOnly_ || !Slcan::DecodeFrame(line, f)) return Write(refused);
        int32_t count = 1;
        if (canSend(handle_, &f, &count) != kCanOk) return Write(refused);
        return Write(line[0] == 't' ? "z\r" : "Z\r");
    }
    case 'S': {
        auto index = line.size() == 2 ? Slcan::BaudIndexForDigit(line[1]) : std::nullopt;
        if (handle_ || !index) return Write(refused);
        baud_ = *index;
        return Write(ok);
    }
    case 'O':
    case 'L':
        if (line.size() != 1 || handle_ || !OpenChannel(line[0] == 'L')) return Write(refused);
        return Write(ok);
    case 'C':
        if (!handle_) return Write(refused);
        CloseChannel();
        return Write(ok);
    case 'Z':
        if (line != "Z0" && line != "Z1") return Write(refused);
        timeStamps_ = line[1] == '1';
        return Write(ok);
    case 'V':
        return Write("V1013\r");
    case 'N':
        return Write("NZOV1\r");
    case 'F':
        return Write("F00\r");
    case 'M':
    case 'm':
    case 'X':
    case 'W':
    case 'Q':
        // Acceptance filter, auto-poll and similar settings: the node receives everything.
        return Write(ok);
    default:
        return Write(refused);  // remote frames and unknown commands
    }
}

bool SlcanSession::OpenChannel(bool listenOnly) {
    int32_t h = 0;
    if (canOpen(net_, 0, 0, kMaxReceiveQueue, 0, "ZovSlcanBridge", nullptr, nullptr, &h) != kCanOk) return false;
    if (canSetBaudrateForce(h, baud_) != kCanOk || canSetTimeout(h, 0, 100) != kCanOk) {
        canClose(h);
        return false;
    }
    handle_ = h;
    listenOnly_ = listenOnly;
    forwarding_ = true;
    forwarder_ = std::thread([this] { ForwardFromNet(); });
    return true;
}

void SlcanSession::CloseChannel() {
    if (!handle_) return;
    forwarding_ = false;
    canBreakcanRead(handle_);
    if (forwarder_.joinable()) forwarder_.join();
    canClose(handle_);
    handle_ = 0;
}

void SlcanSession::ForwardFromNet() {
    std::vector<CMSG> frames(256);
    while (forwarding_.load() && !broken_.load()) {
        int32_t n = int32_t(frames.size());
        if (canRead(handle_, frames.data(), &n) != kCanOk) continue;
        std::string out;
        for (int32_t i = 0; i < n; ++i) {
            std::optional<uint16_t> stamp;
            if (timeStamps_) stamp = uint16_t((frames[size_t(i)].time / 10) % 60000);
            out += Slcan::EncodeFrame(frames[size_t(i)], stamp);
        }
        Write(out);
    }
}

void SlcanSession::Write(std::string_view bytes) {
    std::lock_guard lock(writeMutex_);
    while (!bytes.empty() && !broken_.load()) {
        ssize_t n = write(fd_, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) {
            pollfd p{fd_, POLLOUT, 0};
            if (poll(&p, 1, 1000) <= 0) broken_ = true;  // a client that reads nothing for a second
            continue;
        }
        if (n <= 0) {
            broken_ = true;
            break;
        }
        bytes.remove_prefix(size_t(n));
    }
}

}  // namespace Zov::CanDrv
