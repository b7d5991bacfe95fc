// How late a frame on an idle net with bit timing is handed over, the figure that sizes how long
// before a frame's end of frame the driver's waits wake up: each frame's delivery (the
// receiver's canRead returning) and, with confirmed sends, the send's return, minus the frame's
// end of frame as the driver booked it on the net. The frames go one at a time with a pause
// between them, as requests and answers do, so every wait starts on a processor that has idled.

#include "BusWaits.h"
#include "NetBus.h"

#include "Zov/CanDrv/ZovCanDrv.h"
#include "Zov/Platform/SharedMemory.h"

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace Zov::CanDrv;

namespace {

constexpr uint32_t kLatenessNet = 41;
constexpr auto kPauseBetweenFrames = std::chrono::milliseconds(1);

double ProcessCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Sets `<name>_median_us` and `<name>_p99_us` from lateness figures in nanoseconds.
void SetLateness(benchmark::State& state, const std::string& name, std::vector<int64_t> lateNs) {
    if (lateNs.empty()) return;
    std::sort(lateNs.begin(), lateNs.end());
    auto at = [&](double share) { return double(lateNs[std::min(lateNs.size() - 1, size_t(share * lateNs.size()))]) / 1e3; };
    state.counters[name + "_median_us"] = at(0.5);
    state.counters[name + "_p99_us"] = at(0.99);
}

// The end of frame of the net's last frame, as the driver booked it.
int64_t LastEndOfFrame(NetBus& bus) {
    if (!bus.Lock()) return 0;
    const int64_t end = bus.Shared().busFreeAtNs;
    bus.Unlock();
    return end;
}

// Args: bit rate (bit/s), confirmed sends (1) or plain ones (0).
void DeliveryLateness(benchmark::State& state) {
    const uint32_t baud = BaudIndexOf(uint32_t(state.range(0)));
    const bool confirmed = state.range(1) != 0;
    setenv("ZOV_CANDRV_DOMAIN", ("bench" + std::to_string(getpid())).c_str(), 1);
    setenv("ZOV_CANDRV_BIT_TIMING", "1", 1);  // read when the net's segment is made

    int32_t sender = 0, receiver = 0;
    auto open = [&](int32_t& h) {
        return canOpen(kLatenessNet, 0, 0, kMaxReceiveQueue, 0, "bench", nullptr, nullptr, &h) == 0 &&
               canSetBaudrateForce(h, baud) == 0 && canSetTimeout(h, 0, 5000) == 0;
    };
    const bool opened = open(sender) && open(receiver);
    unsetenv("ZOV_CANDRV_BIT_TIMING");  // the other benchmarks' nets run without
    auto bus = NetBus::Get(kLatenessNet);
    if (!opened || !bus || !bus->Shared().bitTiming) {
        state.SkipWithError("cannot open the net with bit timing");
        return;
    }

    // The receiver notes when each frame reached it; a frame with identifier 0x7FE ends it.
    std::vector<int64_t> deliveredNs;
    deliveredNs.reserve(1 << 16);
    std::atomic<uint32_t> received{0};
    std::thread reader([&] {
        for (;;) {
            CMSG f;
            int32_t n = 1;
            if (canRead(receiver, &f, &n) != 0 || n != 1 || f.id == 0x7FE) break;
            deliveredNs.push_back(NowNs());
            received.fetch_add(1, std::memory_order_release);
            FutexWakeAll(received);
        }
        received.store(UINT32_MAX, std::memory_order_release);
        FutexWakeAll(received);
    });

    std::vector<int64_t> endNs, confirmLateNs;
    endNs.reserve(1 << 16);
    confirmLateNs.reserve(1 << 16);
    CMSG frame{};
    frame.id = 0x7E8;
    frame.len = 8;
    const double cpuBefore = ProcessCpuSeconds();
    for (auto _ : state) {
        const uint32_t number = uint32_t(endNs.size());
        std::copy_n(reinterpret_cast<const uint8_t*>(&number), 4, frame.data);
        int32_t n = 1;
        if ((confirmed ? canConfirmedTransmit : canSend)(sender, &frame, &n) != 0) {
            state.SkipWithError("send failed");
            break;
        }
        const int64_t returnedNs = NowNs();
        endNs.push_back(LastEndOfFrame(*bus));
        if (confirmed) confirmLateNs.push_back(returnedNs - endNs.back());
        // Asleep meanwhile: the figures are the driver's waits, not the benchmark's.
        for (uint32_t got; (got = received.load(std::memory_order_acquire)) <= number;)
            FutexWaitUntil(received, got, NowNs() + 1000000000);
        if (received.load() == UINT32_MAX) {
            state.SkipWithError("the receiver gave up");
            break;
        }
        std::this_thread::sleep_for(kPauseBetweenFrames);
    }
    const double cpuSeconds = ProcessCpuSeconds() - cpuBefore;

    CMSG stop{};
    stop.id = 0x7FE;
    int32_t n = 1;
    canSend(sender, &stop, &n);
    reader.join();

    std::vector<int64_t> deliveryLateNs;
    int64_t early = 0;
    for (size_t i = 0; i < std::min(endNs.size(), deliveredNs.size()); ++i) {
        deliveryLateNs.push_back(deliveredNs[i] - endNs[i]);
        early += deliveryLateNs.back() < 0;
    }
    for (int64_t late : confirmLateNs) early += late < 0;
    SetLateness(state, "delivery", deliveryLateNs);
    if (confirmed) SetLateness(state, "confirm", confirmLateNs);
    // Handed over before the end of frame: none, or the driver broke its timing.
    state.counters["early"] = double(early);
    // Processor time of the whole process per frame: what the watch for the end of frame costs.
    if (!endNs.empty()) state.counters["cpu_us"] = cpuSeconds / double(endNs.size()) * 1e6;

    canClose(sender);
    canClose(receiver);
    bus.reset();
    Zov::Platform::SharedMemory::Remove("can", NetBus::SegmentName(kLatenessNet));
}

}  // namespace

BENCHMARK(DeliveryLateness)
    ->ArgNames({"bit_s", "confirmed"})
    ->ArgsProduct({{125000, 500000, 1000000}, {0, 1}})
    ->Iterations(2000)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);
