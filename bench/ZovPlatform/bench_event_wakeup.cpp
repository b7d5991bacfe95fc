// What one hand-off between two threads through events costs, by how long the waiting thread
// looks (with the processor's pause instruction) before it sleeps on its event: the figures that
// size the looks of the protocol layer, the request queue and the memory socket. Two threads pass
// a token back and forth; each sets the other's event and waits on its own, after looking for the
// token for up to `look_us`. With `work_us`, the answering thread first works that long on the
// clock, as a peer whose answer takes time does. Counters: processor time of the process and the
// times its threads went to sleep, per round trip (two hand-offs).
#include <Zov/Platform/Event.h>
#include <Zov/Platform/SpinWait.h>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using Zov::Platform::Event;
using Zov::Platform::SpinWhile;
using Clock = std::chrono::steady_clock;

struct Usage {
    double cpuSeconds;
    double sleeps;
    static Usage Now() {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
        return {seconds(usage.ru_utime) + seconds(usage.ru_stime), double(usage.ru_nvcsw)};
    }
};

// One side: waits until `turn` reaches `number` or `stop` is set, looking for it first.
void Await(const std::atomic<uint64_t>& turn, uint64_t number, const std::atomic<bool>& stop, Event& event,
           std::chrono::nanoseconds look) {
    auto pending = [&] { return turn.load(std::memory_order_acquire) < number && !stop.load(); };
    if (SpinWhile(pending, look)) return;
    while (pending()) event.Wait(std::chrono::milliseconds(100));
}

void BM_EventHandOff(benchmark::State& state) {
    const std::chrono::microseconds look(state.range(0));
    const std::chrono::microseconds work(state.range(1));
    Event toServer, toClient;
    std::atomic<uint64_t> requests{0}, answers{0};
    std::atomic<bool> stop{false};
    std::thread server([&] {
        for (uint64_t n = 1;; ++n) {
            Await(requests, n, stop, toServer, look);
            if (stop) return;
            const auto until = Clock::now() + work;
            while (Clock::now() < until) {
            }
            answers.store(n, std::memory_order_release);
            toClient.Set();
        }
    });
    const Usage before = Usage::Now();
    uint64_t n = 0;
    for (auto _ : state) {
        requests.store(++n, std::memory_order_release);
        toServer.Set();
        Await(answers, n, stop, toClient, look);
    }
    const Usage after = Usage::Now();
    stop = true;
    toServer.Set();
    server.join();
    state.counters["cpu_us"] = (after.cpuSeconds - before.cpuSeconds) / double(n) * 1e6;
    state.counters["sleeps"] = (after.sleeps - before.sleeps) / double(n);
}
BENCHMARK(BM_EventHandOff)
    ->ArgNames({"look_us", "work_us"})
    ->ArgsProduct({{0, 2, 5, 10, 20, 50}, {0, 10, 30}})
    ->UseRealTime()
    ->MinTime(0.5);

}  // namespace
