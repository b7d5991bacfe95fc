// A node of the virtual CAN bus in a process of its own, for tests and the benchmark.
//
//   ZovCanDrvPeer send <net> <baud> <count> <id>        sends <count> frames numbered 0.. (u32 LE in data)
//   ZovCanDrvPeer recv <net> <baud> <count> <ms> <ready> [<status event>]
//                                                         receives <count> numbered frames in order, then
//                                                         nothing more for <ms>; sets the named event <ready>
//                                                         once it listens; makes the named event <status
//                                                         event> and opens its node with it, as the CAN
//                                                         driver access class does
//   ZovCanDrvPeer sink <net> <baud> <batch> <ready>      receives until a frame with id 0x7FE; answers
//                                                         every <batch> frames with one frame id 0x7FF
//   ZovCanDrvPeer hold <net>                             takes the net's bus mutex and dies holding it
//   ZovCanDrvPeer confirm <net> <baud> <count>           keeps to the one processor it starts on and sends
//                                                         <count> frames one by one with confirmed
//                                                         transmission on the net, which has bit timing
//   ZovCanDrvPeer open <net> <queue>                     opens a node with a receive queue of <queue>
//                                                         frames, and closes it
//   ZovCanDrvPeer make <name> <bytes>                    makes the named shared memory of <bytes> bytes
//                                                         (createCustomSharedMemory)
//   ZovCanDrvPeer couple <net> <net>                     couples the two nets (canSetVirtual)
//
// Exit codes: 0 done, 1 usage, 2 open/send failed (or no bit timing), 3 too few frames, 4 wrong or
// extra frames, 5 a confirmed send returned before its frame's end of frame; of open, make and
// couple, the driver's result negated (109 for kCanErrNoSharedMemoryRoom), 255 for kCanErrGeneral.

#include "FrameBits.h"
#include "NetBus.h"
#include "Zov/CanDrv/ZovCanDrv.h"
#include "Zov/Platform/ByteCodec.h"
#include "Zov/Platform/NamedSync.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sched.h>
#include <string>
#include <unistd.h>
#include <vector>

using namespace Zov::CanDrv;

namespace {

uint32_t Arg(char** argv, int i) { return uint32_t(std::strtoul(argv[i], nullptr, 0)); }

int32_t OpenNode(uint32_t net, uint32_t baud, const char* statusEvent = nullptr) {
    int32_t h = 0;
    if (canOpen(net, 0, 0, kMaxReceiveQueue, 0, "peer", nullptr, statusEvent, &h) != 0) return 0;
    if (canSetBaudrateForce(h, baud) != 0) return 0;
    return h;
}

void SignalReady(const char* name) {
    std::error_code ec;
    if (auto e = Zov::Platform::NamedEvent::Open(name, true, false, ec)) e->Set();
}

int Send(uint32_t net, uint32_t baud, uint32_t count, uint32_t id) {
    int32_t h = OpenNode(net, baud);
    if (!h) return 2;
    for (uint32_t i = 0; i < count; ++i) {
        CMSG f{};
        f.id = id;
        f.len = 8;
        Zov::Platform::StoreLE32(f.data, i);
        int32_t n = 1;
        if (canSend(h, &f, &n) != 0 || n != 1) return 2;
    }
    canClose(h);
    return 0;
}

int Receive(uint32_t net, uint32_t baud, uint32_t count, uint32_t quietMs, const char* ready,
            const char* statusEventName) {
    std::unique_ptr<Zov::Platform::NamedEvent> statusEvent;
    if (statusEventName) {
        std::error_code ec;
        statusEvent = Zov::Platform::NamedEvent::Open(statusEventName, false, false, ec);
        if (!statusEvent) return 2;
    }
    int32_t h = OpenNode(net, baud, statusEventName);
    if (!h) return 2;
    canSetTimeout(h, 0, 30000);  // a loaded machine may hold the sender for seconds
    SignalReady(ready);
    std::vector<CMSG> frames(256);
    uint32_t got = 0;
    while (got < count) {
        int32_t n = int32_t(frames.size());
        if (canRead(h, frames.data(), &n) != 0) return 3;
        for (int32_t i = 0; i < n; ++i, ++got)
            if (Zov::Platform::LoadLE32(frames[i].data) != got || (frames[i].flags & kCanMsgEcho)) return 4;
    }
    canSetTimeout(h, 0, int32_t(quietMs));
    int32_t n = int32_t(frames.size());
    if (canRead(h, frames.data(), &n) != kCanErrRxTimeout) return 4;
    canClose(h);
    return 0;
}

int Sink(uint32_t net, uint32_t baud, uint32_t batch, const char* ready) {
    int32_t h = OpenNode(net, baud);
    if (!h) return 2;
    canSetTimeout(h, 0, 10000);
    SignalReady(ready);
    std::vector<CMSG> frames(4096);
    uint64_t got = 0;
    for (;;) {
        int32_t n = int32_t(frames.size());
        if (canRead(h, frames.data(), &n) != 0) return 3;
        for (int32_t i = 0; i < n; ++i) {
            if (frames[i].id == 0x7FE) {
                canClose(h);
                return 0;
            }
            if (++got % batch == 0) {
                CMSG ack{};
                ack.id = 0x7FF;
                int32_t one = 1;
                if (canSend(h, &ack, &one) != 0) return 2;
            }
        }
    }
}

int Hold(uint32_t net) {
    auto bus = NetBus::Get(net);
    if (!bus || !bus->Lock()) return 2;
    _exit(0);  // dies with the bus mutex held and the segment still mapped
}

// A process that may run on one processor has nobody to watch the clock while its sending thread
// sleeps: its confirmed send must still not return before the frame has left the bus.
int ConfirmOnOneProcessor(uint32_t net, uint32_t baud, uint32_t count) {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(std::max(sched_getcpu(), 0), &one);
    if (sched_setaffinity(0, sizeof one, &one) != 0) return 2;  // before the driver looks at it
    int32_t h = OpenNode(net, baud);
    auto bus = NetBus::Get(net);
    if (!h || !bus || !bus->Shared().bitTiming) return 2;
    uint32_t early = 0;
    int64_t earliestNs = 0;
    for (uint32_t i = 0; i < count; ++i) {
        CMSG f{};
        f.id = 0x7E0;
        f.len = 8;
        Zov::Platform::StoreLE32(f.data, i);
        // The frame starts once the net is free, not before now, and is on the bus for its bits at
        // the net's rate: its end of frame is at least this late. Nobody else sends on the net.
        const int64_t now = NowNs();
        if (!bus->Lock()) return 2;
        const int64_t start = std::max(now, bus->Shared().busFreeAtNs);
        bus->Unlock();
        const int64_t end = start + int64_t(FrameBitsOnBus(f.id, false, f.len, f.data)) * 1000000000 /
                                        int64_t(kBaudRates[baud]);
        int32_t n = 1;
        if (canConfirmedTransmit(h, &f, &n) != 0 || n != 1) return 2;
        const int64_t returned = NowNs();
        if (returned < end) {
            ++early;
            earliestNs = std::max(earliestNs, end - returned);
        }
    }
    canClose(h);
    if (early)
        std::fprintf(stderr, "%u of %u confirmed sends returned before their end of frame, one %lld ns before\n",
                     early, count, static_cast<long long>(earliestNs));
    return early ? 5 : 0;
}

// The driver's result as an exit code.
int ResultCode(int32_t result) { return result <= 0 && result > -255 ? -result : 255; }

int OpenAndClose(uint32_t net, uint32_t queue) {
    int32_t h = 0;
    const int32_t result = canOpen(net, 0, 0, queue, 0, "peer", nullptr, nullptr, &h);
    if (result == 0) canClose(h);
    return ResultCode(result);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 1;
    std::string cmd = argv[1];
    if (cmd == "send" && argc == 6) return Send(Arg(argv, 2), Arg(argv, 3), Arg(argv, 4), Arg(argv, 5));
    if (cmd == "recv" && (argc == 7 || argc == 8))
        return Receive(Arg(argv, 2), Arg(argv, 3), Arg(argv, 4), Arg(argv, 5), argv[6], argc == 8 ? argv[7] : nullptr);
    if (cmd == "sink" && argc == 6) return Sink(Arg(argv, 2), Arg(argv, 3), Arg(argv, 4), argv[5]);
    if (cmd == "hold" && argc == 3) return Hold(Arg(argv, 2));
    if (cmd == "confirm" && argc == 5) return ConfirmOnOneProcessor(Arg(argv, 2), Arg(argv, 3), Arg(argv, 4));
    if (cmd == "open" && argc == 4) return OpenAndClose(Arg(argv, 2), Arg(argv, 3));
    if (cmd == "make" && argc == 4) return ResultCode(createCustomSharedMemory(argv[2], 0, Arg(argv, 3), 4));
    if (cmd == "couple" && argc == 4) return ResultCode(canSetVirtual(Arg(argv, 2), Arg(argv, 3), 1));
    return 1;
}
