#include "SlcanSession.h"

#include "Zov/Platform/ByteCodec.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace Zov::CanDrv {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kOk("\r", 1);
constexpr std::string_view kRefused("\a", 1);
// Room for answers beyond the frame limit; past it the client's input waits until it reads.
constexpr size_t kAnswerRoom = 4096;

bool IsFrameLine(char first) { return first == 't' || first == 'T' || first == 'r' || first == 'R'; }

// Frame lines in queued text (a line cut short by a partial write counts: the client lost it).
uint64_t CountFrameLines(std::string_view text) {
    uint64_t n = 0;
    bool atStart = true;
    for (char c : text) {
        if (atStart && IsFrameLine(c)) ++n;
        atStart = c == Slcan::kOk;
    }
    return n;
}

}  // namespace

SlcanSession::SlcanSession(uint32_t net, int fd, SlcanSessionOptions options)
    : net_(net), fd_(fd), options_(options) {
    fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
    wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

SlcanSession::~SlcanSession() {
    CloseChannel();
    if (wakeFd_ >= 0) close(wakeFd_);
}

void SlcanSession::Run(const std::atomic<bool>& stop) {
    auto stalledSince = Clock::now();  // since when queued bytes have waited without progress
    bool stallReported = false;
    while (!stop.load() && wakeFd_ >= 0) {
        bool hungUp, pending, acceptInput;
        {
            std::lock_guard lock(queueMutex_);
            hungUp = hungUp_;
            pending = !queue_.empty();
            acceptInput = queue_.size() < options_.maxQueuedBytes + kAnswerRoom;
        }
        if (hungUp) {
            // A terminal without a reader reports a hang-up at once until a client opens it
            // again: look every 50 ms, discarding what the channel receives meanwhile.
            pollfd w{wakeFd_, POLLIN, 0};
            if (poll(&w, 1, 50) > 0) DrainWake();
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 0) >= 0 && !(p.revents & POLLHUP)) {
                std::lock_guard lock(queueMutex_);
                hungUp_ = false;
                stalledSince = Clock::now();
            }
            continue;
        }

        pollfd p[2] = {{fd_, short((acceptInput ? POLLIN : 0) | (pending ? POLLOUT : 0)), 0}, {wakeFd_, POLLIN, 0}};
        int n = poll(p, 2, 100);
        if (n < 0 && errno != EINTR) break;
        if (p[1].revents & POLLIN) DrainWake();
        if (p[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            Input in = ReadClient();
            if (in == Input::Closed) break;
            if (in == Input::HungUp) {
                HangUp();
                continue;
            }
        }
        if (p[0].revents & POLLOUT) {
            size_t before;
            {
                std::lock_guard lock(queueMutex_);
                before = queue_.size();
            }
            if (!FlushQueue()) {
                if (!options_.terminal) break;
                HangUp();
                continue;
            }
            std::lock_guard lock(queueMutex_);
            if (queue_.size() < before) {
                stalledSince = Clock::now();
                stallReported = false;
            }
        }

        std::lock_guard lock(queueMutex_);
        // The client's time starts once it has been offered bytes: what was queued during this
        // pass (an answer after a slow command, say) has not been waiting for the client.
        if (queue_.empty() || !pending) {
            stalledSince = Clock::now();
        } else if (Clock::now() - stalledSince > options_.stallLimit) {
            if (!stallReported)
                std::fprintf(stderr, "ZovSlcanBridge: the client read nothing for %lld ms: %s\n",
                             static_cast<long long>(options_.stallLimit.count()),
                             options_.terminal ? "discarding what it does not read" : "dropping it");
            stallReported = true;
            if (!options_.terminal) {
                discarded_ += CountFrameLines(queue_);
                break;
            }
            // The terminal stays: a reader that wakes up later finds what the terminal holds and
            // then the frames that came after the stall, so a line begun stays whole.
            size_t keep = 0;
            if (midLine_) {
                size_t end = queue_.find_first_of("\r\a");
                keep = end == std::string::npos ? queue_.size() : end + 1;
            }
            discarded_ += CountFrameLines(std::string_view(queue_).substr(keep));
            overrun_ = true;
            queue_.erase(keep);
            stalledSince = Clock::now();
        }
    }
    CloseChannel();
}

SlcanSession::Input SlcanSession::ReadClient() {
    char buf[512];
    ssize_t got = read(fd_, buf, sizeof buf);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) return Input::Ok;
    if (got <= 0) return options_.terminal ? Input::HungUp : Input::Closed;  // EIO: the terminal hung up
    reader_.Feed(std::string_view(buf, size_t(got)));
    std::string line;
    while (reader_.Next(line)) HandleLine(line);
    return Input::Ok;
}

bool SlcanSession::FlushQueue() {
    std::lock_guard lock(queueMutex_);
    while (!queue_.empty()) {
        ssize_t n = write(fd_, queue_.data(), queue_.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) return true;
        if (n <= 0) return false;
        const char last = queue_[size_t(n) - 1];
        midLine_ = last != Slcan::kOk && last != Slcan::kError;
        queue_.erase(0, size_t(n));
    }
    return true;
}

void SlcanSession::HangUp() {
    // The next client of the terminal starts with a clean line and sees nothing meant for the
    // last one; the channel keeps its state. (The terminal reports the hang-up only once it
    // has handed over all the last client wrote, so there is no input left to flush, and a
    // client that comes at once loses nothing.)
    reader_.DropPartial();
    tcflush(fd_, TCOFLUSH);
    // Bytes for the last client that the terminal holds back (its input was full) survive that
    // flush and would greet the next client: read them out from the client side.
    if (!options_.terminalPath.empty()) {
        int client = open(options_.terminalPath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (client >= 0) {
            tcflush(client, TCIFLUSH);
            char buf[4096];
            while (read(client, buf, sizeof buf) > 0) {
            }
            close(client);
        }
    }
    std::lock_guard lock(queueMutex_);
    hungUp_ = true;
    midLine_ = false;
    DiscardQueue();
}

void SlcanSession::DiscardQueue() {
    const uint64_t lost = CountFrameLines(queue_);
    discarded_ += lost;
    overrun_ = overrun_ || lost > 0;
    queue_.clear();
}

void SlcanSession::HandleLine(const std::string& line) {
    if (line.empty()) return Answer(kOk);  // an empty line is how clients flush the adapter's input
    switch (line[0]) {
    case 't':
    case 'T':
    case 'r':
    case 'R': {
        CMSG f;
        if (!handle_ || listenOnly_ || !Slcan::DecodeFrame(line, f)) return Answer(kRefused);
        int32_t count = 1;
        if (canSend(handle_, &f, &count) != kCanOk) return Answer(kRefused);
        return Answer(line[0] == 't' || line[0] == 'r' ? "z\r" : "Z\r");
    }
    case 'S': {
        auto index = line.size() == 2 ? Slcan::BaudIndexForDigit(line[1]) : std::nullopt;
        if (handle_ || !index) return Answer(kRefused);
        baud_ = *index;
        return Answer(kOk);
    }
    case 'O':
    case 'L':
        if (line.size() != 1 || handle_ || !OpenChannel(line[0] == 'L')) return Answer(kRefused);
        return Answer(kOk);
    case 'C':
        if (line.size() != 1 || !handle_) return Answer(kRefused);
        CloseChannel();
        return Answer(kOk);
    case 'Z':
        if (line != "Z0" && line != "Z1") return Answer(kRefused);
        timeStamps_ = line[1] == '1';
        return Answer(kOk);
    case 'V':
        return Answer("V1013\r");
    case 'N':
        return Answer("NZOV1\r");
    case 'F':
        return Answer(StatusAnswer());
    case 'M':
    case 'm':
    case 'X':
    case 'W':
    case 'Q':
        // Acceptance filter, auto-poll and similar settings: the node receives everything.
        return Answer(kOk);
    default:
        return Answer(kRefused);  // unknown commands, and overlong lines (which come as BEL)
    }
}

std::string SlcanSession::StatusAnswer() {
    uint8_t flags = 0;
    if (handle_) {
        uint8_t record[kStatusRecordSize];
        if (canStatus(handle_, record) == kCanOk) {
            const uint16_t word = Zov::Platform::LoadLE16(record + kStatusWordOffset);
            if (word & kStatusRxOverflow) flags |= Slcan::kStatusRxQueueFull | Slcan::kStatusDataOverrun;
        }
    }
    {
        std::lock_guard lock(queueMutex_);
        if (overrun_) flags |= Slcan::kStatusRxQueueFull | Slcan::kStatusDataOverrun;
        overrun_ = false;  // reported once, as the adapters do
    }
    constexpr char kHex[] = "0123456789ABCDEF";
    return std::string{'F', kHex[flags >> 4], kHex[flags & 0xF], Slcan::kOk};
}

bool SlcanSession::OpenChannel(bool listenOnly) {
    int32_t h = 0;
    if (canOpen(net_, 0, 0, kMaxReceiveQueue, 0, "ZovSlcanBridge", nullptr, nullptr, &h) != kCanOk) return false;
    if ((baud_ && canSetBaudrateForce(h, *baud_) != kCanOk) || canSetTimeout(h, 0, 100) != kCanOk) {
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
    while (forwarding_.load()) {
        int32_t n = int32_t(frames.size());
        if (canRead(handle_, frames.data(), &n) != kCanOk) continue;
        const bool stamps = timeStamps_.load();
        bool queued = false;
        std::lock_guard lock(queueMutex_);
        for (int32_t i = 0; i < n; ++i) {
            std::optional<uint16_t> stamp;
            if (stamps) stamp = uint16_t((frames[size_t(i)].time / 10) % 60000);
            std::string line = Slcan::EncodeFrame(frames[size_t(i)], stamp);
            if (hungUp_ || queue_.size() + line.size() > options_.maxQueuedBytes) {
                ++discarded_;
                overrun_ = true;
                continue;
            }
            queue_ += line;
            queued = true;
        }
        if (queued) Wake();
    }
}

void SlcanSession::Answer(std::string_view bytes) {
    std::lock_guard lock(queueMutex_);
    if (hungUp_) return;
    queue_ += bytes;
}

void SlcanSession::DrainWake() {
    uint64_t count;
    ssize_t r = read(wakeFd_, &count, sizeof count);
    (void)r;  // nothing there: another pass drained it
}

void SlcanSession::Wake() {
    const uint64_t one = 1;
    if (write(wakeFd_, &one, sizeof one) < 0) {
        // The counter is full: the loop is awake anyway.
    }
}

}  // namespace Zov::CanDrv
