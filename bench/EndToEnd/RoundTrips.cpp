/*
 * Times client round trips and turns raw figures into benchmark counters. The measuring functions
 * take usage snapshots, run the iterations, and divide the difference by the number of trips or
 * the wall time. A single client runs on the benchmark's own thread; several clients get a thread
 * each, which fills a private latency list and merges it under a lock at the end. The idle
 * measurement puts the same snapshots around a plain sleep.
 */
#include "RoundTrips.h"

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace EndToEndBench {
namespace {

// The whole process's processor time and the times its threads went to sleep: per round trip,
// what the chain costs and how many hand-offs between threads it takes, figures that a loaded
// machine moves far less than the rate.
struct ProcessUsage {
    double cpuSeconds = 0;
    double sleeps = 0;
    double preempted = 0;
    static ProcessUsage Now() {
        // User and system time cover all threads of the process, so work outside the measuring
        // thread counts too. A voluntary switch counts as a sleep, an involuntary one as a
        // preemption.
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
        return {seconds(usage.ru_utime) + seconds(usage.ru_stime), double(usage.ru_nvcsw), double(usage.ru_nivcsw)};
    }
};

void SetUsage(benchmark::State& state, const ProcessUsage& before, double roundTrips) {
    // roundTrips must not be zero; the callers return earlier when no latency was recorded. Half a
    // second of processor time over 10,000 trips gives a cpu_us of 50.
    const ProcessUsage after = ProcessUsage::Now();
    state.counters["cpu_us"] = (after.cpuSeconds - before.cpuSeconds) / roundTrips * 1e6;
    state.counters["sleeps"] = (after.sleeps - before.sleeps) / roundTrips;
    state.counters["preempted"] = (after.preempted - before.preempted) / roundTrips;
}

void SetLatencies(benchmark::State& state, std::vector<double>& latenciesUs) {
    std::sort(latenciesUs.begin(), latenciesUs.end());
    // Picks the sorted value at the share's position without interpolating: of 1000 latencies the
    // median is index 500 and p99 index 990. The list must not be empty, as size() - 1 would wrap
    // around.
    auto at = [&](double share) { return latenciesUs[std::min(latenciesUs.size() - 1, size_t(share * latenciesUs.size()))]; };
    state.counters["median_us"] = at(0.5);
    state.counters["p99_us"] = at(0.99);
}

}  // namespace

double MeasureRoundTrips(benchmark::State& state, RoundTripClient& client) {
    std::string error;
    if (!client.Open(error)) {
        state.SkipWithError(error.c_str());
        return 0;
    }
    std::vector<double> latenciesUs;
    latenciesUs.reserve(1 << 16);
    // Taken after Open, so that the cost of preparing the client stays out of the per-trip
    // figures.
    const ProcessUsage usage = ProcessUsage::Now();
    const auto begin = std::chrono::steady_clock::now();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (!client.RoundTrip(error)) {
            state.SkipWithError(error.c_str());
            return 0;
        }
        latenciesUs.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    if (latenciesUs.empty()) return 0;
    // kIsRate makes the library divide the count by its own measured time, while the returned rate
    // divides by the wall time taken here.
    state.counters["round_trips"] = benchmark::Counter(double(latenciesUs.size()), benchmark::Counter::kIsRate);
    SetUsage(state, usage, double(latenciesUs.size()));
    SetLatencies(state, latenciesUs);
    return double(latenciesUs.size()) / wall;
}

double MeasureConcurrentRoundTrips(benchmark::State& state, const std::vector<RoundTripClient*>& clients,
                                   double seconds) {
    std::string error;
    std::vector<double> latenciesUs;
    uint64_t total = 0;
    double wall = 0;
    std::mutex lock;  // guards latenciesUs, total and error
    const ProcessUsage usage = ProcessUsage::Now();
    for (auto _ : state) {
        std::atomic<bool> failed{false};
        const auto begin = std::chrono::steady_clock::now();
        const auto until = begin + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                       std::chrono::duration<double>(seconds));
        std::vector<std::thread> threads;
        for (RoundTripClient* client : clients)
            threads.emplace_back([&, client] {
                std::vector<double> mine;
                std::string why;
                // The deadline is checked only between trips: with 2 seconds, a trip begun at
                // 1.999 still runs to its end and is counted. One client's failure stops the
                // others after their current trip.
                while (!failed && std::chrono::steady_clock::now() < until) {
                    const auto start = std::chrono::steady_clock::now();
                    if (!client->RoundTrip(why)) {
                        failed = true;
                        break;
                    }
                    mine.push_back(
                        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
                }
                // Merging once per thread keeps the lock out of the timed trips. The first failed
                // client to get here sets the error; later ones leave it.
                std::lock_guard guard(lock);
                if (!why.empty() && error.empty()) error = why;
                total += mine.size();
                latenciesUs.insert(latenciesUs.end(), mine.begin(), mine.end());
            });
        for (std::thread& thread : threads) thread.join();
        // Measured after the joins, so the time includes the trips that ran past the deadline and
        // matches the trips counted.
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        state.SetIterationTime(elapsed);
        wall += elapsed;
        if (failed) {
            state.SkipWithError(error.c_str());
            return 0;
        }
    }
    if (latenciesUs.empty() || wall <= 0) return 0;
    state.counters["round_trips"] = double(total) / wall;
    state.counters["clients"] = double(clients.size());
    SetUsage(state, usage, double(total));
    SetLatencies(state, latenciesUs);
    return double(total) / wall;
}

}  // namespace EndToEndBench

namespace EndToEndBench {

void MeasureIdle(benchmark::State& state, double seconds) {
    double cpuSeconds = 0, sleeps = 0, wall = 0;
    for (auto _ : state) {
        const ProcessUsage before = ProcessUsage::Now();
        const auto begin = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        const ProcessUsage after = ProcessUsage::Now();
        state.SetIterationTime(elapsed);
        wall += elapsed;
        cpuSeconds += after.cpuSeconds - before.cpuSeconds;
        sleeps += after.sleeps - before.sleeps;
    }
    if (wall <= 0) return;
    // 0.01 s of processor time in 2 s of wall time gives 0.5.
    state.counters["core_pct"] = cpuSeconds / wall * 100.0;
    state.counters["sleeps_per_s"] = sleeps / wall;
}

}  // namespace EndToEndBench
