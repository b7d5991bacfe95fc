#pragma once
// The simulated sample ECU of the round-trip benchmarks.

#include <cstdint>
#include <memory>
#include <string>

namespace Zov::EcuSim {
class Simulator;
}

namespace EndToEndBench {

// The sample ECU (the sample table on its net) on a CAN domain of its own (`kind` and the process
// id), at `baud` bit/s, with or without the bus's bit timing (fixed when the net is first opened
// in the domain). Construct it before anything of the benchmark opens the CAN driver and destroy
// it after they have closed: it sets ZOV_CANDRV_DOMAIN for them, and a process keeps one view
// of a net while any of its handles is open, so the next benchmark's domain takes effect only
// once the previous one's net is closed.
class SampleEcu {
public:
    SampleEcu(const std::string& kind, uint32_t baud, bool bitTiming);
    ~SampleEcu();
    SampleEcu(const SampleEcu&) = delete;
    SampleEcu& operator=(const SampleEcu&) = delete;

    bool Running() const { return ecu_ != nullptr; }
    const std::string& Error() const { return error_; }
    uint32_t Net() const;
    uint32_t Baud() const { return baud_; }
    bool BitTiming() const { return bitTiming_; }

private:
    std::string domain_;
    uint32_t baud_;
    bool bitTiming_;
    std::string error_;
    std::unique_ptr<Zov::EcuSim::Simulator> ecu_;
};

}  // namespace EndToEndBench
