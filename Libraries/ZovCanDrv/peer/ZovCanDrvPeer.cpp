// A node of the virtual CAN bus in a process of its own, for tests and the benchmark.
//
//   ZovCanDrvPeer send <net> <baud> <count> <id>        sends <count> frames numbered 0.. (u32 LE in data)
//   ZovCanDrvPeer recv <net> <baud> <count> <ms> <ready> receives <count> numbered frames in order, then
//                                                         nothing more for <ms>; sets the named event <ready>
//                                                         once it listens
//   ZovCanDrvPeer sink <net> <baud> <batch> <ready>      receives until a frame with id 0x7FE; answers
//                                                         every <batch> frames with one frame id 0x7FF
//   ZovCanDrvPeer hold <net>                             takes the net's bus mutex and dies holding it
//
// Exit codes: 0 done, 1 usage, 2 open/send failed, 3 too few frames, 4 wrong or extra frames.

#include "NetBus.h"
#include "Zov/CanDrv/ZovCanDrv.h"
#include "Zov/Platform/ByteCodec.h"
#include "Zov/Platform/NamedSync.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

using namespace Zov::CanDrv;

namespace {

uint32_t Arg(char** argv, int i) { return uint32_t(std::strtoul(argv[i], nullptr, 0)); }

int32_t OpenNode(uint32_t net, uint32_t baud) {
    int32_t h = 0;
    if (canOpen(net, 0, 0, kMaxReceiveQueue, 0, "peer", nullptr, nullptr, &h) != 0) return 0;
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

int Receive(uint32_t net, uint32_t baud, uint32_t count, uint32_t quietMs, const char* ready) {
    int32_t h = OpenNode(net, baud);
    if (!h) return 2;
    canSetTimeout(h, 0, 5000);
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

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 1;
    std::string cmd = argv[1];
    if (cmd == "send" && argc == 6) return Send(Arg(argv, 2), Arg(argv, 3), Arg(argv, 4), Arg(argv, 5));
    if (cmd == "recv" && argc == 7) return Receive(Arg(argv, 2), Arg(argv, 3), Arg(argv, 4), Arg(argv, 5), argv[6]);
    if (cmd == "sink" && argc == 6) return Sink(Arg(argv, 2), Arg(argv, 3), Arg(argv, 4), argv[5]);
    if (cmd == "hold" && argc == 3) return Hold(Arg(argv, 2));
    return 1;
}
