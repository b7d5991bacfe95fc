#pragma once
// Round trips of one client kind, timed one by one: the rate and the latency figures that the
// end-to-end benchmark prints. A client kind is a small class (engine, ISO-TP only; a client of
// the runtime over TCP joins the same way), so each one is measured by the same loop.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

namespace EndToEndBench {

class RoundTripClient {
public:
    virtual ~RoundTripClient() = default;
    // Prepares the client (channels, connections); false with `error` when it cannot run.
    virtual bool Open(std::string& error) = 0;
    // One read-data-by-identifier request and its checked answer; false with `error` on failure.
    virtual bool RoundTrip(std::string& error) = 0;
};

// Runs the benchmark's iterations as round trips of the client and sets the counters
// round_trips (per second), median_us and p99_us, and per round trip cpu_us (processor time of
// the whole process: client, runtime, stack and ECU) and sleeps (times a thread of the process
// went to sleep: the hand-offs between threads) and preempted (times one was switched out while
// it could still run: threads that crowd the processors). Answers the round trips per second of wall
// time (0 when the client failed).
double MeasureRoundTrips(benchmark::State& state, RoundTripClient& client);

// Runs the clients, opened already, side by side, each on a thread of its own doing round trips
// one after the other for `seconds` of every iteration, and sets the counters round_trips (all
// clients' per second), median_us, p99_us, cpu_us and sleeps; the benchmark must use manual
// time. Answers the round trips per second (0 when a client failed).
double MeasureConcurrentRoundTrips(benchmark::State& state, const std::vector<RoundTripClient*>& clients,
                                   double seconds);

// Lets the process rest for `seconds` of every iteration (its clients open, no request) and sets
// the counters core_pct (processor time of the whole process in per cent of one processor) and
// sleeps_per_s (times its threads went to sleep, per second: the wake-ups of idle threads).
void MeasureIdle(benchmark::State& state, double seconds);

}  // namespace EndToEndBench
