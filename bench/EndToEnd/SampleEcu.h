#pragma once
// The simulated sample ECU of the round-trip benchmarks.

#include <memory>
#include <string>

namespace Zov::EcuSim {
class Simulator;
}

namespace EndToEndBench {

// The sample ECU (the sample table on its net) on a CAN domain of this run (`domainPrefix` and
// the process id), started on first use and kept for the whole program. The first call sets
// ZOV_CANDRV_DOMAIN, so it comes before anything of the run opens the CAN driver.
class SampleEcu {
public:
    static SampleEcu& Get(const std::string& domainPrefix);
    ~SampleEcu();
    bool Running() const { return ecu_ != nullptr; }
    const std::string& Error() const { return error_; }

private:
    explicit SampleEcu(const std::string& domainPrefix);
    std::string domain_;
    std::string error_;
    std::unique_ptr<Zov::EcuSim::Simulator> ecu_;
};

}  // namespace EndToEndBench
