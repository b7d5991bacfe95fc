/*
 * Simulates a J1939 node with two threads. The reader takes frames off the net, and OnFrame sorts
 * them into claims, transfer control, transfer data and single messages; it alone touches
 * incoming_. Whatever must sleep or wait for a peer is queued with Post and run by the worker, so
 * that reception goes on meanwhile. lock_ guards the queues and records shared with the test's
 * thread, and changed_ announces new entries. Start must succeed before anything is sent, because
 * it creates the access object.
 */
#include "J1939Node.h"

#include <algorithm>
#include <cstring>

namespace J1939Sim {
namespace {

using namespace std::chrono_literals;

constexpr uint8_t kExtended = 0x01;
constexpr uint8_t kEcho = 0x80;

uint32_t Pgn3(const uint8_t* b) { return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16; }

}  // namespace

Node::Node(NodeOptions options) : options_(options) {}

Node::~Node() { Stop(); }

bool Node::Start(std::string& error) {
    can_ = std::make_unique<CZovCanDrvApi>();
    if (can_->LoadDriver() || can_->canOpen(options_.net, 0, 0, 4096, 0) || can_->canSetBaudrate(options_.baudIndex)) {
        error = can_->LastErrorText();
        return false;
    }
    // Bounds each wait in canRead, so the reader soon notices that running_ was cleared.
    can_->canSetTimeout(0, 10);
    running_ = true;
    reader_ = std::thread([this] { Run(); });
    worker_ = std::thread([this] { Worker(); });
    // The claim goes out after the reader has started, so a contending claim in reply is seen.
    if (options_.claimAtStart) SendClaim();
    return true;
}

void Node::Stop() {
    // The exchange lets the destructor follow an explicit Stop without closing twice. Jobs still
    // queued are dropped; one already running is waited for.
    if (!running_.exchange(false)) return;
    changed_.notify_all();
    if (reader_.joinable()) reader_.join();
    if (worker_.joinable()) worker_.join();
    // Closed only after both joins, since both threads use the access object.
    can_->canClose();
}

void Node::Answer(uint32_t pgn, Bytes data, bool broadcast) {
    std::lock_guard lock(lock_);
    answers_[pgn] = {std::move(data), broadcast};
}

uint32_t Node::Write(uint32_t id, const uint8_t* data, uint8_t length) {
    CMSG f{};
    f.id = id;
    f.flags = kExtended;
    f.len = length;
    std::memcpy(f.data, data, length);
    // The reader, the worker and test threads all send through one access object. This lock is
    // separate from lock_, so a send does not hold up the queues.
    std::lock_guard lock(sendLock_);
    int32_t n = 1;
    return can_->canSend(&f, &n);
}

void Node::SendClaim() {
    uint8_t b[8];
    // The NAME travels lowest byte first: 0x1234 is sent as 34 12 followed by six zeros.
    for (int i = 0; i < 8; ++i) b[i] = uint8_t(options_.name >> (8 * i));
    Write(0x18EEFF00u + options_.address, b, 8);
}

void Node::SendCm(uint8_t to, std::initializer_list<uint8_t> head, uint32_t pgn) {
    // Bytes 5 to 7 hold the group and unused ones stay 0xFF, so `head` may have at most five
    // bytes. An abort {0xFF, 3} for group 0x1F805 becomes FF 03 FF FF FF 05 F8 01.
    uint8_t b[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, uint8_t(pgn), uint8_t(pgn >> 8), uint8_t(pgn >> 16)};
    std::copy(head.begin(), head.end(), b);
    Write(0x1CEC0000u | uint32_t(to) << 8 | options_.address, b, 8);
}

void Node::SendCts(Incoming& in, uint32_t next) {
    // The last window is cut to what is left: window 16, 20 packets and next 17 give 4. `next`
    // must not exceed the packet count by more than one, or the unsigned difference wraps.
    const uint32_t count = std::min<uint32_t>(in.window, in.packets - next + 1);
    in.inWindow = 0;
    const uint8_t to = in.message.source;
    const uint32_t pgn = in.message.pgn;
    const uint32_t delay = options_.ctsDelayMs;
    // The job gets copies, because the reader may erase or replace the transfer before the worker
    // runs it.
    Post([this, to, pgn, count, next, delay] {
        if (delay) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        SendCm(to, {0x11, uint8_t(count), uint8_t(next)}, pgn);
    });
}

void Node::Post(std::function<void()> job) {
    {
        std::lock_guard lock(lock_);
        // One worker takes jobs from the front, so they run in the order posted; the holds before
        // a first clear to send rely on this.
        jobs_.push_back(std::move(job));
    }
    changed_.notify_all();
}

void Node::Worker() {
    while (running_) {
        std::function<void()> job;
        {
            std::unique_lock lock(lock_);
            // Stop clears running_ without taking lock_, so its notification can slip past this
            // wait; the 20 ms limit bounds the delay.
            changed_.wait_for(lock, 20ms, [&] { return !jobs_.empty() || !running_; });
            if (jobs_.empty()) continue;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        // Runs with lock_ released, since a job may take it itself, as SendToPeer does.
        job();
    }
}

void Node::Received(Message m) {
    if (m.byTransfer && options_.echoTransfers && m.destination == options_.address) {
        Message back = m;
        // Posted rather than sent here: SendToPeer waits for control frames that only the reader
        // thread, which is the caller, can deliver.
        Post([this, back] { SendToPeer(back.pgn, back.source, back.data); });
    }
    {
        std::lock_guard lock(lock_);
        messages_.push_back(std::move(m));
    }
    changed_.notify_all();
}

void Node::Run() {
    CMSG frames[32];
    while (running_) {
        // Reset on each pass, as canRead replaces the capacity with the number of frames read.
        int32_t n = 32;
        can_->canRead(frames, &n);
        for (int32_t i = 0; i < n; ++i)
            if ((frames[i].flags & kExtended) && !(frames[i].flags & kEcho)) OnFrame(frames[i]);
    }
}

void Node::OnFrame(const CMSG& f) {
    // Formats from 240 up are broadcast and keep the low byte in the group: 0x19F80500 gives group
    // 0x1F805 to 0xFF. Below 240 that byte is the destination: 0x1CEB00F9 gives group 0xEB00 to
    // address 0 from 0xF9.
    const uint8_t source = uint8_t(f.id), format = uint8_t(f.id >> 16), ps = uint8_t(f.id >> 8);
    const uint8_t destination = format >= 240 ? 0xFF : ps;
    const uint32_t pgn = ((f.id >> 8) & 0x3FF00) | (format >= 240 ? ps : 0);
    const bool forMe = destination == 0xFF || destination == options_.address;

    if (format == 0xEE && destination == 0xFF && f.len == 8) {
        uint64_t name = 0;
        for (int i = 0; i < 8; ++i) name |= uint64_t(f.data[i]) << (8 * i);
        {
            std::lock_guard lock(lock_);
            claims_.emplace_back(source, name);
        }
        // A claim with the node's own NAME is no contention. The smaller NAME wins: against
        // 0x1234, a claim of 0x1000 makes the node give up and 0x2000 makes it claim again. Once
        // lost_ is set, it no longer contends.
        if (source == options_.address && name != options_.name && !lost_) {
            if (name < options_.name) {
                lost_ = true;
                uint8_t b[8];
                for (int i = 0; i < 8; ++i) b[i] = uint8_t(options_.name >> (8 * i));
                // Cannot claim: the same frame as a claim, but from the null address 0xFE.
                Write(0x18EEFFFEu, b, 8);
            } else {
                SendClaim();
            }
        }
    }
    // Address claims and requests for them are the protocol's own business, not messages.
    if (format == 0xEE) return;
    // Handled before the destination check, so requests to any address are counted, even when the
    // node will not answer.
    if (format == 0xEA && f.len == 3 && f.data[0] == 0x00 && f.data[1] == 0xEE && f.data[2] == 0x00) {
        ++claimRequests_;
        if (options_.claimAtStart && !lost_) {
            const uint32_t delay = options_.claimAnswerDelayMs;
            Post([this, delay] {
                if (delay) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
                SendClaim();
                // Counted after the send, so a test that sees the new count knows the send call
                // has returned.
                ++claimAnswers_;
            });
        }
        return;
    }
    if (!forMe) return;
    if (format == 0xEC && f.len == 8) {
        const uint32_t group = Pgn3(f.data + 5);
        // The destination is part of the key, so a broadcast and a directed transfer from one
        // source stay apart: from 0xF9 to address 0 they are 0xF9FF and 0xF900.
        const uint32_t key = uint32_t(source) << 8 | destination;
        {
            std::lock_guard lock(lock_);
            control_.emplace_back(f.data, f.data + 8);
            // Clear to send, acknowledgment and abort are what SendToPeer waits for, so they are
            // queued for it as well as recorded.
            if (f.data[0] == 0x11 || f.data[0] == 0x13 || f.data[0] == 0xFF) forSender_.emplace_back(f.data, f.data + 8);
        }
        changed_.notify_all();
        if (f.data[0] == 0x10 || f.data[0] == 0x20) {
            Incoming in;
            in.size = uint32_t(f.data[1]) | uint32_t(f.data[2]) << 8;
            in.packets = f.data[3];
            in.broadcast = f.data[0] == 0x20;
            // Own window 16 and a limit of 8 give 8; a limit of 255 leaves the own window as it
            // is.
            in.window = options_.keepsSendersLimit ? std::min(options_.window, f.data[4]) : options_.window;
            in.message = Message{group, uint8_t(f.id >> 26), source, destination, Bytes(in.size), true};
            if (in.broadcast) {
                incoming_[key] = in;
                return;
            }
            if (options_.onRts == NodeOptions::OnRts::Silent) return;
            if (options_.onRts == NodeOptions::OnRts::Abort) {
                SendCm(source, {0xFF, 1}, group);
                return;
            }
            // A new request to send replaces an unfinished transfer between the same two
            // addresses.
            auto& session = incoming_[key] = in;
            // Queued before the first real clear to send, so the worker sends every hold, with its
            // gap, ahead of it.
            for (uint32_t h = 0; h < options_.holds; ++h) {
                const uint32_t gap = options_.holdGapMs;
                Post([this, source, group, gap] {
                    SendCm(source, {0x11, 0, 0xFF}, group);
                    std::this_thread::sleep_for(std::chrono::milliseconds(gap));
                });
            }
            if (options_.firstCtsPacket != 1) {
                const uint8_t window = uint8_t(session.window), next = uint8_t(options_.firstCtsPacket);
                Post([this, source, group, window, next] { SendCm(source, {0x11, window, next}, group); });
                return;
            }
            SendCts(session, 1);
        } else if (f.data[0] == 0xFF) {
            incoming_.erase(key);
        }
        return;
    }
    if (format == 0xEB && f.len == 8) {
        {
            std::lock_guard lock(lock_);
            // Recorded before the checks below, so tests also see packets that belong to no
            // transfer or are dropped during a hold.
            packets_.emplace_back(f.data[0], f.time);
        }
        auto it = incoming_.find(uint32_t(source) << 8 | destination);
        if (it == incoming_.end()) return;
        Incoming& in = it->second;
        const uint32_t number = f.data[0];
        // Numbers start at 1; 0 would make the offset (number - 1) * 7 wrap.
        if (number == 0 || number > in.packets) return;
        if (holding_ && !in.broadcast) return;
        if (!in.broadcast && options_.holdAtPacket && number == options_.holdAtPacket) {
            holding_ = true;
            SendCm(source, {0x11, 0, 0xFF}, in.message.pgn);
            // The packet that triggers the hold is kept, so the resumed window starts after it: a
            // hold at packet 5 of 20 with window 16 asks for 15 from packet 6.
            const uint32_t count = std::min<uint32_t>(in.window, in.packets - number);
            const uint32_t gap = options_.holdGapMs, pgn = in.message.pgn;
            in.inWindow = 0;
            ++in.got;
            std::memcpy(in.message.data.data() + (number - 1) * 7, f.data + 1, 7);
            Post([this, source, pgn, count, number, gap] {
                std::this_thread::sleep_for(std::chrono::milliseconds(gap));
                // Cleared before the clear to send goes out, or the packets it asks for could
                // still be dropped.
                holding_ = false;
                SendCm(source, {0x11, uint8_t(count), uint8_t(number + 1)}, pgn);
            });
            return;
        }
        const uint32_t at = (number - 1) * 7;
        // The last packet may carry padding: of 20 bytes, packet 3 starts at 14 and only 6 are
        // copied.
        std::memcpy(in.message.data.data() + at, f.data + 1, std::min<uint32_t>(7, in.size - at));
        ++in.got;
        ++in.inWindow;
        if (number == in.packets) {
            if (!in.broadcast) SendCm(source, {0x13, uint8_t(in.size), uint8_t(in.size >> 8), uint8_t(in.packets)},
                                      in.message.pgn);
            // Moved out first, because erasing the entry also ends the life of what `in` refers
            // to.
            Message m = std::move(in.message);
            incoming_.erase(it);
            Received(std::move(m));
        } else if (!in.broadcast && in.inWindow >= in.window) {
            SendCts(in, number + 1);
        }
        return;
    }
    Message m{pgn, uint8_t(f.id >> 26), source, destination, Bytes(f.data, f.data + f.len), false};
    // A request with a stored answer is answered by the worker. Known or not, the request itself
    // is also delivered as a message.
    if (format == 0xEA && f.len == 3) {
        const uint32_t asked = Pgn3(f.data);
        std::pair<Bytes, bool> answer;
        bool known = false;
        {
            std::lock_guard lock(lock_);
            auto it = answers_.find(asked);
            if (it != answers_.end()) {
                answer = it->second;
                known = true;
            }
        }
        if (!known) {
            Received(std::move(m));
            return;
        }
        // The choice of 0xFF or the requester decides below how data of more than 8 bytes travel:
        // as a broadcast or as a request-to-send transfer.
        const uint8_t to = answer.second ? 0xFF : source;
        Post([this, asked, to, answer] {
            if (answer.first.size() <= 8) {
                SendSingle(asked, to, answer.first);
            } else if (to == 0xFF) {
                SendBroadcast(asked, answer.first);
            } else {
                SendToPeer(asked, to, answer.first);
            }
        });
    }
    Received(std::move(m));
}

int Node::SendSingle(uint32_t pgn, uint8_t destination, const Bytes& data, uint8_t priority) {
    const uint8_t format = uint8_t(pgn >> 8);
    uint32_t group = pgn & 0x3FFFF;
    // Below format 240 the low byte of the group is replaced by the destination; from 240 up
    // `destination` has no effect. Group 0x1F805 with priority 6 from address 0 gives identifier
    // 0x19F80500.
    if (format < 240) group = (group & 0x3FF00) | destination;
    const uint32_t id = uint32_t(priority & 7) << 26 | group << 8 | options_.address;
    return Write(id, data.data(), uint8_t(std::min<size_t>(8, data.size()))) ? 3 : 0;
}

int Node::SendBroadcast(uint32_t pgn, const Bytes& data) {
    // Rounds up: 20 bytes need 3 packets. The count is sent in one byte, so 255 * 7 = 1785 bytes
    // is the most a transfer can announce.
    const uint32_t packets = uint32_t((data.size() + 6) / 7);
    SendCm(0xFF, {0x20, uint8_t(data.size()), uint8_t(data.size() >> 8), uint8_t(packets)}, pgn);
    const uint32_t last = options_.stopAfterPackets ? std::min(options_.stopAfterPackets, packets) : packets;
    for (uint32_t n = 1; n <= last; ++n) {
        std::this_thread::sleep_for(std::chrono::milliseconds(options_.bamGapMs));
        uint8_t b[8];
        std::memset(b, 0xFF, 8);
        b[0] = uint8_t(n);
        const size_t at = (n - 1) * 7;
        std::memcpy(b + 1, data.data() + at, std::min<size_t>(7, data.size() - at));
        if (Write(0x1CEBFF00u | options_.address, b, 8)) return 3;
    }
    return 0;
}

int Node::SendToPeer(uint32_t pgn, uint8_t destination, const Bytes& data) {
    const uint32_t packets = uint32_t((data.size() + 6) / 7);
    {
        std::lock_guard lock(lock_);
        // Emptied before the request goes out, so a leftover frame is not taken for its answer.
        // The queue serves one transfer at a time; two at once would take each other's frames.
        forSender_.clear();
    }
    SendCm(destination, {0x10, uint8_t(data.size()), uint8_t(data.size() >> 8), uint8_t(packets), 0xFF}, pgn);
    auto listed = [](const std::vector<uint32_t>& list, uint32_t n) {
        return std::find(list.begin(), list.end(), n) != list.end();
    };
    // These lists live for one transfer, so each listed packet is dropped or doubled once per
    // transfer.
    std::vector<uint32_t> dropped, duplicated;
    auto firstTime = [&](std::vector<uint32_t>& done, uint32_t n) {
        if (listed(done, n)) return false;
        done.push_back(n);
        return true;
    };
    // A clear to send of this transfer waiting while a window is still being sent.
    auto earlyCts = [&] {
        std::lock_guard lock(lock_);
        return std::any_of(forSender_.begin(), forSender_.end(),
                           [&](const Bytes& cm) { return cm[0] == 0x11 && Pgn3(cm.data() + 5) == pgn; });
    };
    // Counts packets that came due over all windows, including repeated ones and those left out on
    // purpose.
    uint32_t sent = 0;
    for (;;) {
        Bytes cm;
        {
            std::unique_lock lock(lock_);
            // The full time-out starts anew for each control frame awaited. Stopping the node with
            // nothing queued ends the wait too, also with result 2.
            if (!changed_.wait_for(lock, std::chrono::milliseconds(options_.ctsTimeoutMs),
                                   [&] { return !forSender_.empty() || !running_; }) ||
                forSender_.empty()) {
                lock.unlock();
                SendCm(destination, {0xFF, 3}, pgn);
                return 2;
            }
            cm = forSender_.front();
            forSender_.pop_front();
        }
        if (Pgn3(cm.data() + 5) != pgn) continue;
        if (cm[0] == 0xFF) return 1;
        if (cm[0] == 0x13) return 0;
        // A clear to send for 0 packets is a hold: nothing is sent and the wait begins again.
        if (cm[0] != 0x11 || cm[1] == 0) continue;
        const uint32_t next = cm[2];
        // The receiver picks the start, so it can ask for earlier packets again. 11 04 11 (hex)
        // means 4 packets from 17, that is 17 to 20; the loop stops at the last packet whatever
        // the count.
        for (uint32_t n = next; n < next + cm[1] && n <= packets; ++n) {
            // Falling silent on purpose returns 0, like a finished transfer. With a limit of 3,
            // three packets come due and the function returns at the fourth.
            if (options_.stopAfterPackets && sent >= options_.stopAfterPackets) return 0;
            if (options_.abortAfterPackets && sent >= options_.abortAfterPackets) {
                SendCm(destination, {0xFF, 2}, pgn);
                return 0;
            }
            if (options_.packetGapMs) std::this_thread::sleep_for(std::chrono::milliseconds(options_.packetGapMs));
            // The first packet of a window is exempt; from the second on, a clear to send already
            // queued counts as early.
            if (options_.strictCts && n > next && earlyCts()) {
                SendCm(destination, {0xFF, 4}, pgn);
                return 1;
            }
            ++sent;
            // A packet left out has still used its gap and its place in `sent`, so the receiver
            // sees a hole, not an early next packet.
            if (listed(options_.neverPackets, n)) continue;
            if (listed(options_.dropPackets, n) && firstTime(dropped, n)) continue;
            uint8_t b[8];
            std::memset(b, 0xFF, 8);
            b[0] = uint8_t(n);
            const size_t at = (n - 1) * 7;
            std::memcpy(b + 1, data.data() + at, std::min<size_t>(7, data.size() - at));
            const uint32_t id = 0x1CEB0000u | uint32_t(destination) << 8 | options_.address;
            if (Write(id, b, 8)) return 3;
            if (listed(options_.duplicatePackets, n) && firstTime(duplicated, n) && Write(id, b, 8)) return 3;
        }
    }
}

bool Node::NextMessage(Message& out, std::chrono::milliseconds timeout) {
    std::unique_lock lock(lock_);
    // The wait does not look at running_, so messages queued before Stop can still be fetched
    // afterwards.
    if (!changed_.wait_for(lock, timeout, [&] { return !messages_.empty(); })) return false;
    out = std::move(messages_.front());
    messages_.pop_front();
    return true;
}

std::vector<std::pair<uint8_t, uint64_t>> Node::Claims() const {
    // Returns a copy made under the lock, as the reader may be adding entries.
    std::lock_guard lock(lock_);
    return claims_;
}

std::vector<uint32_t> Node::ClearToSendNext() const {
    std::lock_guard lock(lock_);
    std::vector<uint32_t> next;
    for (const Bytes& cm : control_)
        if (cm[0] == 0x11 && cm[1] != 0) next.push_back(cm[2]);
    return next;
}

std::vector<std::pair<uint8_t, uint32_t>> Node::DataPackets() const {
    std::lock_guard lock(lock_);
    return packets_;
}

std::vector<Bytes> Node::ControlFrames() const {
    std::lock_guard lock(lock_);
    return control_;
}

}  // namespace J1939Sim
