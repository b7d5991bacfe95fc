// Frames per second between two processes on one virtual net: this process sends, a peer
// process receives and answers every batch with one frame, so the queues never overflow.

#include "Zov/CanDrv/ZovCanDrv.h"
#include "Zov/Platform/NamedSync.h"
#include "Zov/Platform/Process.h"
#include "Zov/Platform/SharedMemory.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

using namespace Zov::CanDrv;

namespace {

constexpr uint32_t kNet = 40;
// A baud rate index, not a bit rate: it goes to canSetBaudrateForce as it is, and the peer gets
// the same number.
constexpr uint32_t kBaud = 0;

void FramesBetweenTwoProcesses(benchmark::State& state) {
    const int32_t batch = int32_t(state.range(0));
    const int32_t perCall = int32_t(state.range(1));
    // Must be set before canOpen. The process id keeps concurrent runs on separate nets, and the
    // segment name removed at the end is built from the same text.
    setenv("ZOV_CANDRV_DOMAIN", ("bench" + std::to_string(getpid())).c_str(), 1);

    int32_t h = 0;
    if (canOpen(kNet, 0, 0, kMaxReceiveQueue, 0, "bench", nullptr, nullptr, &h) != 0 ||
        canSetBaudrateForce(h, kBaud) != 0 || canSetTimeout(h, 0, 5000) != 0) {
        state.SkipWithError("cannot open the net");
        return;
    }
    // Only the peer's answers come back to this node.
    canSetFilterMode(h, kFilterModeRange);
    canSetFilterJ2534(h, 1, 0x7FF, 0x7FF);

    // The event is created before the peer starts, so the peer finds it by name; waiting on it
    // keeps the first batch from going out before the peer is ready.
    const std::string ready = "candrv-bench-" + std::to_string(getpid());
    std::error_code ec;
    auto event = Zov::Platform::NamedEvent::Open(ready, true, false, ec);
    auto peer = Zov::Platform::ChildProcess::Start(
        ZOV_CANDRV_PEER, {"sink", std::to_string(kNet), std::to_string(kBaud), std::to_string(batch), ready}, "", ec);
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
        // The batch must be a multiple of perCall, or more frames go out than are counted: 256 by
        // 64 makes four calls.
        for (int32_t sent = 0; sent < batch; sent += perCall) {
            int32_t n = perCall;
            if (canSend(h, frames.data(), &n) != 0) state.SkipWithError("send failed");
        }
        // Blocks until the peer's answer, up to the 5 s set above, so one batch at most is
        // outstanding.
        int32_t n = 1;
        if (canRead(h, ack, &n) != 0) {
            state.SkipWithError("no answer from the peer");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * batch);
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations() * batch), benchmark::Counter::kIsRate);

    CMSG stop{};
    // Lies outside the payload identifiers 0x100 to 0x10F, and goes out before the wait for the
    // peer to exit.
    stop.id = 0x7FE;
    int32_t n = 1;
    canSend(h, &stop, &n);
    peer->Wait(std::chrono::seconds(10));
    canClose(h);
    Zov::Platform::SharedMemory::Remove("can", "candrv.bench" + std::to_string(getpid()) + ".net" + std::to_string(kNet));
}

}  // namespace

// Batch of frames per answer, frames per canSend call.
BENCHMARK(FramesBetweenTwoProcesses)->Args({1, 1})->Args({256, 1})->Args({256, 64})->UseRealTime();
