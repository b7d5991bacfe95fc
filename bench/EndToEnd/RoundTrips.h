#pragma once
// Round trips of one client kind, timed one by one: the rate and the latency figures that the
// end-to-end benchmark prints. A client kind is a small class (engine, ISO-TP only; a client of
// the runtime over TCP joins the same way), so each one is measured by the same loop.

#include <benchmark/benchmark.h>

#include <string>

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
// round_trips (per second), median_us and p99_us.
void MeasureRoundTrips(benchmark::State& state, RoundTripClient& client);

}  // namespace EndToEndBench
