// Frames per second from this process to a peer process on one virtual net, once through the
// CAN driver access class and once calling the driver directly, in the same run. The peer
// answers every batch with one frame, so the queues never overflow. The access class should
// cost at most 10 % of the direct rate.

#include "Zov/CanDrv/ZovCanDrv.h"
#include "Zov/J2534/ZovCanDrvApi.h"
#include "Zov/Platform/NamedSync.h"
#include "Zov/Platform/Process.h"
#include "Zov/Platform/SharedMemory.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr uint32_t kBaud = 0;

// The two ways to the driver, with the same three calls.
struct Direct {
    int32_t h = 0;
    bool Open(uint32_t net) {
        return ::canOpen(net, 0, 0, Zov::CanDrv::kMaxReceiveQueue, 0, "bench", nullptr, nullptr, &h) == 0 &&
               ::canSetBaudrateForce(h, kBaud) == 0 && ::canSetTimeout(h, 0, 5000) == 0 &&
               ::canSetFilterMode(h, Zov::CanDrv::kFilterModeRange) == 0 && ::canSetFilterJ2534(h, 1, 0x7FF, 0x7FF) == 0;
    }
    bool Send(CMSG* f, int32_t* n) { return ::canSend(h, f, n) == 0; }
    bool Read(CMSG* f, int32_t* n) { return ::canRead(h, f, n) == 0; }
    void Close() { ::canClose(h); }
};

struct ThroughClass {
    std::unique_ptr<CZovCanDrvApi> api = std::make_unique<CZovCanDrvApi>();
    bool Open(uint32_t net) {
        return api->LoadDriver() == 0 && api->canOpen(net, 0, 0, Zov::CanDrv::kMaxReceiveQueue, 0) == 0 &&
               api->canSetBaudrate(kBaud) == 0 && api->canSetTimeout(0, 5000) == 0 &&
               api->canSetFilterMode(Zov::CanDrv::kFilterModeRange) == 0 && api->canSetFilterJ2534(1, 0x7FF, 0x7FF) == 0;
    }
    // Called through the interface, as a protocol library calls an object the layer made.
    bool Send(CMSG* f, int32_t* n) { return static_cast<IZovCanDrvApi&>(*api).canSend(f, n) == 0; }
    bool Read(CMSG* f, int32_t* n) { return static_cast<IZovCanDrvApi&>(*api).canRead(f, n) == 0; }
    void Close() { api->canClose(); }
};

template <class Way>
void FramesToAnotherProcess(benchmark::State& state) {
    const int32_t batch = int32_t(state.range(0));
    const int32_t perCall = int32_t(state.range(1));
    const uint32_t net = 41 + uint32_t(state.range(2));
    const std::string domain = "j2534bench" + std::to_string(getpid());
    setenv("ZOV_CANDRV_DOMAIN", domain.c_str(), 1);

    Way way;
    if (!way.Open(net)) {
        state.SkipWithError("cannot open the net");
        return;
    }
    const std::string ready = "j2534-bench-" + std::to_string(getpid());
    std::error_code ec;
    auto event = Zov::Platform::NamedEvent::Open(ready, true, false, ec);
    auto peer = Zov::Platform::ChildProcess::Start(
        ZOV_CANDRV_PEER, {"sink", std::to_string(net), std::to_string(kBaud), std::to_string(batch), ready}, "", ec);
    if (!peer || !event || !event->Wait(std::chrono::seconds(10))) {
        state.SkipWithError("peer did not start");
        return;
    }
    Zov::Platform::NamedEvent::Remove(ready);

    std::vector<CMSG> frames(static_cast<size_t>(perCall));
    for (int32_t i = 0; i < perCall; ++i) {
        frames[size_t(i)].id = 0x100 + uint32_t(i % 16);
        frames[size_t(i)].len = 8;
    }
    CMSG ack[4];
    for (auto _ : state) {
        for (int32_t sent = 0; sent < batch; sent += perCall) {
            int32_t n = perCall;
            if (!way.Send(frames.data(), &n)) state.SkipWithError("send failed");
        }
        int32_t n = 1;
        if (!way.Read(ack, &n)) {
            state.SkipWithError("no answer from the peer");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * batch);
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations() * batch), benchmark::Counter::kIsRate);

    CMSG stop{};
    stop.id = 0x7FE;
    int32_t n = 1;
    way.Send(&stop, &n);
    peer->Wait(std::chrono::seconds(10));
    way.Close();
    Zov::Platform::SharedMemory::Remove("can", "candrv." + domain + ".net" + std::to_string(net));
}

}  // namespace

// Batch of frames per answer, frames per send call, net (each way its own). Each pair runs
// back to back so both see the same load of the machine.
#define ZOV_PAIR(batch, perCall)                                                                   \
    BENCHMARK_TEMPLATE(FramesToAnotherProcess, Direct)                                             \
        ->ArgNames({"batch", "perCall", "net"})->Args({batch, perCall, 0})->UseRealTime();        \
    BENCHMARK_TEMPLATE(FramesToAnotherProcess, ThroughClass)                                       \
        ->ArgNames({"batch", "perCall", "net"})->Args({batch, perCall, 1})->UseRealTime();
ZOV_PAIR(1, 1)
ZOV_PAIR(256, 1)
ZOV_PAIR(256, 64)
