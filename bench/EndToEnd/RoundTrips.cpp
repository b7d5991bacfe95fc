#include "RoundTrips.h"

#include <algorithm>
#include <chrono>
#include <vector>

namespace EndToEndBench {

void MeasureRoundTrips(benchmark::State& state, RoundTripClient& client) {
    std::string error;
    if (!client.Open(error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    std::vector<double> latenciesUs;
    latenciesUs.reserve(1 << 16);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (!client.RoundTrip(error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        latenciesUs.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    if (latenciesUs.empty()) return;
    std::sort(latenciesUs.begin(), latenciesUs.end());
    auto at = [&](double share) { return latenciesUs[std::min(latenciesUs.size() - 1, size_t(share * latenciesUs.size()))]; };
    state.counters["round_trips"] = benchmark::Counter(double(latenciesUs.size()), benchmark::Counter::kIsRate);
    state.counters["median_us"] = at(0.5);
    state.counters["p99_us"] = at(0.99);
}

}  // namespace EndToEndBench
