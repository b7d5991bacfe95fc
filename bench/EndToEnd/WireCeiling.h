#pragma once
// The wire ceiling of a round trip: the bits of the frames it puts on the bus, seen by a node
// that listens on the net, and the round trips per second the bus carries at its bit rate.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <functional>
#include <string>

namespace EndToEndBench {

struct WireLoad {
    uint64_t bits = 0;
    uint32_t frames = 0;
};

// Listens on `net` (at `baud` bit/s) while `roundTrip` runs once and sums the bits of every
// frame that went over the bus. False with `error` when the net cannot be opened, the round trip
// fails or no frame was seen.
bool MeasureWireLoad(uint32_t net, uint32_t baud, const std::function<bool(std::string&)>& roundTrip,
                     WireLoad& load, std::string& error);

// Sets the counters wire_bits, frames, ceiling (round trips per second the wire carries; one bus
// is shared by all clients of the net), share_of_ceiling_pct and goal_pct.
void ReportCeiling(benchmark::State& state, const WireLoad& load, uint32_t baud, double roundTripsPerSecond,
                   double goalPct);

}  // namespace EndToEndBench
