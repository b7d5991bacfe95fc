#include "Transfer.h"

#include "BusWaits.h"
#include "Couplings.h"
#include "FrameBits.h"
#include "InterfaceTransport.h"
#include "RealBusBridge.h"

#include "Zov/Platform/NamedSync.h"
#include "Zov/Platform/SpinWait.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace Zov::CanDrv {
namespace {

constexpr int64_t kReclaimIntervalNs = 1000000000;
constexpr int64_t kLoadPeriodNs = 100000000;  // one load bucket
// A reader that finds nothing looks this long for the next delivery before it sleeps on its
// place's word. Measured on the reference machine (a virtual machine, two cores): a futex
// system call costs 1.5-1.9 us and a wake-up reaches the sleeper 5 us (p50) later; frames
// exchanged one by one between two processes took 8-9 us per exchange with a 10 us look,
// 9-33 us with 3 us and 27-31 us with none (every read slept), and a 20 or 50 us look was
// slower again (the spinner holds the core the answering thread needs). A reader waiting for an
// answer further away pays no more than about one wake-up for the look.
constexpr int64_t kDeliveryLookNs = 10000;

uint32_t BitsOnBus(const CMSG& f) {
    return FrameBitsOnBus(f.id, f.flags & kCanMsgExtended, f.len, f.data, f.flags & kCanMsgRemote);
}

uint64_t DataAsNumber(const CMSG& f) {
    uint64_t v = 0;
    const int len = (f.flags & kCanMsgRemote) ? 0 : f.len;  // a remote frame has no data bytes
    for (int i = 0; i < 8; ++i) v = v << 8 | (i < len ? f.data[i] : 0);
    return v;
}

bool ValidFrame(const CMSG& f) {
    if (f.len > 8) return false;
    return (f.flags & kCanMsgExtended) ? f.id <= 0x1FFFFFFFu : f.id <= 0x7FFu;
}

// What a frame travels on: CAN at a baud index, or the K-Line at a bit rate.
struct Medium {
    bool kline = false;
    uint32_t rate = 0;

    static Medium Of(const NodePlace& p) { return p.kline ? Medium{true, p.klineBaud} : Medium{false, p.baud}; }
    bool operator==(const Medium&) const = default;
};

// A frame that a node's interface sent on its own (a flow control frame of its transport),
// for the nets coupled to its net.
struct SentByInterface {
    CMSG frame;
    Medium medium;
    int64_t throughAtNs;
};

// What one delivery on one net leaves to do after the bus mutex is released.
struct AfterDelivery {
    uint64_t wake = 0;  // places whose readers sleep
    std::vector<std::string> statusEvents;
    std::vector<SentByInterface> sentByInterfaces;
};

void AccountLoad(NetShared& s, uint32_t baud, uint32_t bits, int64_t now) {
    uint64_t epoch = uint64_t(now / kLoadPeriodNs);
    LoadBucket& b = s.load[baud][epoch % kLoadBuckets];
    if (b.epoch != epoch) b = LoadBucket{epoch, 0, 0};
    b.bits += bits;
    ++b.frames;
}

void SendAsInterface(NetBus& bus, int place, CMSG frame, int64_t afterNs, AfterDelivery& after);

// Puts the frames on one net: every place on the sender's medium whose filters pass a frame
// gets it; the sender's own place only as echo, when it asked for echoes. A frame whose end of
// frame is still to come (`throughAtNs` later than now) is queued as on the bus: its readers
// take it at that time. With `interfacesAnswer`, the interfaces of the places whose transport is
// on answer each frame as it asks, right after it (a frame of an interface asks for nothing).
// Bus mutex held.
void Deliver(NetBus& bus, const CMSG* frames, int32_t n, Medium medium, int senderPlace, int64_t throughAtNs,
             AfterDelivery& after, bool interfacesAnswer = true) {
    NetShared& s = bus.Shared();
    const int64_t now = NowNs();
    for (int32_t i = 0; i < n; ++i) {
        const CMSG& f = frames[i];
        if (!medium.kline) AccountLoad(s, medium.rate, BitsOnBus(f), now);
        ++s.frameCounter;
        struct Answer {
            int place;
            CMSG frame;
        };
        std::vector<Answer> answers;
        for (uint64_t used = s.usedPlaces; used; used &= used - 1) {
            int k = std::countr_zero(used);
            NodePlace& p = s.places[k];
            bool echo = k == senderPlace;
            if (Medium::Of(p) != medium) continue;
            // The interface takes the frame off the wire whatever the node's filters pass, and
            // follows what its own node sends.
            if (interfacesAnswer && !medium.kline && s.transports[k].on) {
                if (echo)
                    NoteNodeFrame(s.transports[k], f);
                else if (std::optional<CMSG> answer = FlowControlFor(s.transports[k], f))
                    answers.push_back({k, *answer});
            }
            if ((echo && !p.echo) || !PassesFilters(p, f)) continue;
            if (p.count >= p.capacity) {
                ++p.lost;
                if (!(p.status & kStatusRxOverflow)) {
                    p.status |= kStatusRxOverflow;
                    if (p.eventName[0]) after.statusEvents.emplace_back(p.eventName, strnlen(p.eventName, sizeof p.eventName));
                }
                continue;
            }
            CMSG& slot = bus.Ring(uint32_t(k))[(p.head + p.count) % p.capacity];
            slot = f;
            slot.flags = uint8_t((f.flags & (kCanMsgExtended | kCanMsgRemote)) | (echo ? kCanMsgEcho : 0));
            if (f.flags & kCanMsgRemote) std::memset(slot.data, 0, sizeof slot.data);
            ++p.count;
            if (p.onBus && now >= p.onBusUntilNs) p.onBus = 0;
            // A frame behind one still on the bus waits for it: the queue keeps the bus's order.
            if (throughAtNs > now || p.onBus) {
                ++p.onBus;
                p.onBusUntilNs = std::max(p.onBusUntilNs, throughAtNs);
            }
            ++p.received;
            p.lastReceiveTime = f.time;
            // Sequentially consistent with the reader's own two steps (ReadFrames): either it
            // sees the advanced word or this sees it waiting, and a reader that watches the
            // word without sleeping costs no wake-up.
            p.wake.fetch_add(1, std::memory_order_seq_cst);
            if (p.waiters.load(std::memory_order_seq_cst)) after.wake |= uint64_t(1) << k;
        }
        // The answer follows the frame as the wire has it, however long this thread took since.
        for (Answer& a : answers) SendAsInterface(bus, a.place, a.frame, std::max(throughAtNs, now), after);
    }
}

// Puts a frame of the interface of place `place` on its net after the frame it answers (received
// at `afterNs`; with bit timing it takes the bus next), as the place's frame. Bus mutex held.
void SendAsInterface(NetBus& bus, int place, CMSG frame, int64_t afterNs, AfterDelivery& after) {
    NetShared& s = bus.Shared();
    NodePlace& p = s.places[place];
    const Medium medium = Medium::Of(p);
    int64_t throughAtNs = 0;
    if (s.bitTiming) {
        const int64_t start = std::max(afterNs, s.busFreeAtNs);
        throughAtNs = start + int64_t(BitsOnBus(frame)) * 1000000000 / int64_t(kBaudRates[medium.rate]);
        s.busFreeAtNs = throughAtNs;
    }
    frame.time = TimeStamp100us(std::max(throughAtNs, afterNs));
    Deliver(bus, &frame, 1, medium, place, throughAtNs, after, false);
    ++p.sent;
    after.sentByInterfaces.push_back({frame, medium, throughAtNs});
}

void Finish(NetBus& bus, AfterDelivery& after) {
    for (uint64_t w = after.wake; w; w &= w - 1) FutexWakeAll(bus.Shared().places[std::countr_zero(w)].wake);
    for (auto& name : after.statusEvents) {
        std::error_code ec;
        if (auto e = Platform::NamedEvent::Open(name, false, false, ec)) e->Set();
    }
}

// What interfaces sent on `net` reaches the nets coupled to it too.
void DeliverToCoupledNets(uint32_t net, const std::vector<SentByInterface>& sent) {
    if (sent.empty()) return;
    for (uint32_t other : CoupledNets(net)) {
        auto coupled = NetBus::Get(other);
        if (!coupled || !coupled->Lock()) continue;
        AfterDelivery more;
        for (const SentByInterface& frame : sent)
            Deliver(*coupled, &frame.frame, 1, frame.medium, -1, frame.throughAtNs, more, false);
        coupled->Unlock();
        Finish(*coupled, more);
    }
}

// Delivers on the sender's net and on every net coupled to it, at the sender's baud rate.
// The frames get their time stamp: when they are received, at `throughAtNs` for a frame still
// on the bus (0: now).
int32_t DeliverEverywhere(Handle& h, CMSG* frames, int32_t n, int64_t throughAtNs = 0) {
    NetBus& bus = *h.bus;
    if (!bus.Lock()) return kCanErrGeneral;
    if (!h.Owns()) {
        bus.Unlock();
        return kCanErrInvalidHandle;
    }
    const Medium medium = Medium::Of(h.Place());
    bool lookAround = NowNs() - bus.Shared().lastReclaimNs > kReclaimIntervalNs;
    std::vector<std::string> endedOwnersEvents;
    if (lookAround) endedOwnersEvents = bus.ReclaimEndedPlaces();
    uint32_t stamp = TimeStamp100us(std::max(throughAtNs, NowNs()));
    for (int32_t i = 0; i < n; ++i) frames[i].time = stamp;
    AfterDelivery after;
    Deliver(bus, frames, n, medium, int(h.place), throughAtNs, after);
    h.Place().sent += uint64_t(n);
    bus.Unlock();
    Finish(bus, after);
    NetBus::RemoveEndedOwnersEvents(endedOwnersEvents);
    if (lookAround) RealBusBridge::EnsureFor(h.bus);  // take over a real bus whose bridge died

    for (uint32_t other : CoupledNets(bus.Net())) {
        auto coupled = NetBus::Get(other);
        if (!coupled || !coupled->Lock()) continue;
        AfterDelivery more;
        Deliver(*coupled, frames, n, medium, -1, throughAtNs, more);
        for (const SentByInterface& sent : after.sentByInterfaces)
            Deliver(*coupled, &sent.frame, 1, sent.medium, -1, sent.throughAtNs, more, false);
        coupled->Unlock();
        Finish(*coupled, more);
        DeliverToCoupledNets(other, more.sentByInterfaces);
    }
    return kCanOk;
}

// With bit timing, a frame waits for the net to be free and then occupies it for its length.
// Answers the time the frame starts on the bus (its end through `endNs`), or -1 when the
// transmit time-out passes first. `queuedAfterNs` is the end of the previous frame of the same
// call: frames handed over together wait in the controller's queue and follow each other on
// the wire without a gap, however late the sending thread wakes up.
int64_t ReserveBus(Handle& h, const CMSG& f, int64_t queuedAfterNs, int64_t& endNs) {
    NetBus& bus = *h.bus;
    if (!bus.Lock()) return -1;
    NetShared& s = bus.Shared();
    const uint32_t baud = h.Place().baud;
    int64_t now = NowNs();
    int64_t start = std::max(queuedAfterNs > 0 ? std::min(now, queuedAfterNs) : now, s.busFreeAtNs);
    if (start - now > h.transmitTimeoutMs.load() * 1000000) {
        bus.Unlock();
        return -1;
    }
    uint32_t bits = BitsOnBus(f);
    endNs = start + int64_t(bits) * 1000000000 / int64_t(kBaudRates[baud]);
    s.busFreeAtNs = endNs;
    bus.Unlock();
    return start;
}

}  // namespace

bool PassesFilters(const NodePlace& p, const CMSG& f) {
    if (p.allIds) return true;
    const bool extended = f.flags & kCanMsgExtended;
    if (p.filterMode == kFilterModeRange) {
        const uint32_t flagged = f.id | (extended ? kFilterIdExtended : 0);
        bool pass = false;
        for (uint32_t i = 0; i < p.rangeCount && i < kMaxFilters; ++i) {
            const RangeFilter& r = p.ranges[i];
            // Ranges given with the 29-bit flag compare with the flagged identifier.
            uint32_t key = ((r.first | r.last) & kFilterIdExtended) ? flagged : f.id;
            if (key < r.first || key > r.last) continue;
            if (!r.pass) return false;
            pass = true;
        }
        return pass;
    }
    if (p.filterMode == kFilterModeMask) {
        const uint32_t key = f.id | (extended ? kFilterIdExtended : 0) | (f.flags2 ? kFilterIdSecondFlag : 0);
        const uint64_t data = DataAsNumber(f);
        bool pass = false;
        for (uint32_t i = 0; i < p.maskCount && i < kMaxFilters; ++i) {
            const MaskFilter& m = p.masks[i];
            if ((key & m.maskId) != (m.patternId & m.maskId) || (data & m.maskData) != (m.patternData & m.maskData))
                continue;
            if (!m.pass) return false;
            pass = true;
        }
        return pass;
    }
    return true;
}

int32_t SendFrames(Handle& h, CMSG* frames, int32_t* count, bool confirmed) {
    if (!frames || !count) return kCanErrInvalidParameter;
    const int32_t n = *count;
    *count = 0;
    if (n <= 0) return kCanErrInvalidParameter;
    // Set by the node's own instruction; K-Line pieces carry their index, not a CAN identifier.
    const bool kline = h.kline.load();
    for (int32_t i = 0; i < n; ++i)
        if (kline ? frames[i].len > 8 : !ValidFrame(frames[i])) return kCanErrInvalidParameter;

    // Set when the net's segment was made, never changed afterwards. K-Line pieces are not timed.
    const bool timed = h.bus->Shared().bitTiming != 0 && !kline;
    const int64_t delayNs = std::max(h.txDelayMs.load() * 1000000, h.stminSeparationNs.load());
    if (!timed && delayNs == 0) {
        // A local copy gets the time stamps: the caller's records stay as given.
        CMSG small[64];
        std::vector<CMSG> large;
        CMSG* copy = small;
        if (n > 64) {
            large.assign(frames, frames + n);
            copy = large.data();
        } else {
            std::copy(frames, frames + n, small);
        }
        int32_t r = DeliverEverywhere(h, copy, n);
        if (r != kCanOk) return r;
        h.lastSendNs.store(NowNs());
        *count = n;
        return kCanOk;
    }
    int64_t previousEnd = 0;
    for (int32_t i = 0; i < n; ++i) {
        if (delayNs) SleepUntil(h.lastSendNs.load() + delayNs);
        CMSG f = frames[i];
        if (timed) {
            // The frame is handed to the net when its slot begins, as a controller's queue hands
            // it to the wire: the sender returns while it is on the bus and its next frame is
            // queued behind it. Waking late for one frame therefore costs no bus time, as long
            // as the sender is back within one frame's length. Its receivers (and its echo)
            // take it when its end of frame is through.
            int64_t end = 0;
            const int64_t start = ReserveBus(h, f, delayNs ? 0 : previousEnd, end);
            if (start < 0) return kCanErrTxTimeout;
            previousEnd = end;
            SleepUntil(start);
        }
        int32_t r = DeliverEverywhere(h, &f, 1, timed ? previousEnd : 0);
        if (r != kCanOk) return r;
        // The separation to the next frame runs from the end of this one.
        h.lastSendNs.store(timed ? previousEnd : NowNs());
        *count = i + 1;
    }
    // A confirmed transmission returns when the last frame has left the bus.
    if (confirmed && previousEnd) WaitForBusTime(previousEnd);
    return kCanOk;
}

int32_t KLineInstruction(Handle& h, uint32_t kind) {
    if (kind != kKLineListen && kind != kKLineFastInit) return kCanErrNotSupported;
    NetBus& bus = *h.bus;
    if (!bus.Lock()) return kCanErrGeneral;
    if (!h.Owns()) {
        bus.Unlock();
        return kCanErrInvalidHandle;
    }
    h.Place().kline = 1;
    h.kline = true;
    bus.Unlock();
    if (kind == kKLineListen) return kCanOk;
    CMSG wakeUp{};
    wakeUp.flags2 = kKLineWakeUp;
    return DeliverEverywhere(h, &wakeUp, 1);
}

int32_t ReadFrames(Handle& h, CMSG* frames, int32_t* count, bool wait) {
    if (!frames || !count) return kCanErrInvalidParameter;
    const int32_t capacity = *count;
    *count = 0;
    if (capacity <= 0) return kCanErrInvalidParameter;
    const int64_t timeoutMs = wait ? h.receiveTimeoutMs.load() : 0;
    const int64_t deadline = NowNs() + std::min<int64_t>(timeoutMs, int64_t(24) * 3600 * 1000) * 1000000;
    NetBus& bus = *h.bus;
    for (;;) {
        if (!bus.Lock()) return kCanErrGeneral;
        if (!h.Owns()) {
            bus.Unlock();
            return kCanErrInvalidHandle;
        }
        NodePlace& p = h.Place();
        const int64_t now = NowNs();
        if (p.onBus && now >= p.onBusUntilNs) p.onBus = 0;
        uint32_t ready = p.count - std::min(p.count, p.onBus);
        int32_t n = 0;
        CMSG* ring = bus.Ring(h.place);
        while (n < capacity && ready > 0) {
            --ready;
            frames[n++] = ring[p.head];
            p.head = (p.head + 1) % p.capacity;
            --p.count;
        }
        bool broken = p.breakRequested != 0;
        if (n > 0 || broken) {
            p.breakRequested = 0;
            bus.Unlock();
            *count = n;
            return n > 0 ? kCanOk : kCanErrRxTimeout;
        }
        int64_t left = deadline - now;
        if (left <= 0) {
            bus.Unlock();
            return kCanErrRxTimeout;
        }
        uint32_t seen = p.wake.load(std::memory_order_acquire);
        const int64_t throughAtNs = p.onBus ? p.onBusUntilNs : 0;
        // With bit timing a frame that has not started yet is a frame's length or more away.
        const bool timed = bus.Shared().bitTiming != 0 && !p.kline;
        bus.Unlock();
        if (throughAtNs) {
            // A frame on the bus is received at its end of frame, unless the read is broken first.
            WaitForBusTime(std::min(throughAtNs, deadline), &p.wake, seen);
            continue;
        }
        // Streaming senders deliver again within microseconds: a short look before sleeping
        // saves both sides a wake-up per frame. With bit timing the next frame is received a
        // frame's length after it starts at the earliest, longer than a wake-up takes.
        const auto unchanged = [&] { return p.wake.load(std::memory_order_acquire) == seen; };
        const int64_t lookNs = timed ? 0 : std::min<int64_t>(kDeliveryLookNs, left);
        if (Platform::SpinWhile(unchanged, std::chrono::nanoseconds(lookNs))) continue;
        // Waiting, then a last look (see Deliver): a delivery from now on wakes this reader.
        p.waiters.fetch_add(1, std::memory_order_seq_cst);
        if (p.wake.load(std::memory_order_seq_cst) == seen) FutexWaitUntil(p.wake, seen, deadline);
        p.waiters.fetch_sub(1, std::memory_order_seq_cst);
    }
}

}  // namespace Zov::CanDrv
