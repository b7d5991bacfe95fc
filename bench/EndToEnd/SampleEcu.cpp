/*
 * Starts a simulated ECU from the sample table on a CAN domain named after the benchmark kind and
 * process id, and removes that domain's shared memory at the end.
 */
#include "SampleEcu.h"

#include "EcuSimulator.h"

#include <Zov/Platform/SharedMemory.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace EndToEndBench {
namespace {
const std::filesystem::path kSampleFolder = ZOV_SAMPLES_DIR;
constexpr uint32_t kSampleNet = 1;  // the sample table's net
}  // namespace

SampleEcu::SampleEcu(const std::string& kind, uint32_t baud, bool bitTiming)
    : domain_("benche2e" + kind + std::to_string(getpid())), baud_(baud), bitTiming_(bitTiming) {
    // Must precede Start, which opens the bus in this domain.
    setenv("ZOV_CANDRV_DOMAIN", domain_.c_str(), 1);
    if (bitTiming)
        setenv("ZOV_CANDRV_BIT_TIMING", "1", 1);
    else
        unsetenv("ZOV_CANDRV_BIT_TIMING");
    std::ifstream in(kSampleFolder / "ecusim" / "DemoEcu.table");
    std::stringstream text;
    text << in.rdbuf();
    auto table = Zov::EcuSim::ParseTable(text.str(), error_);
    if (!table) return;
    table->settings.baud = baud;
    ecu_ = std::make_unique<Zov::EcuSim::Simulator>(std::move(*table));
    // Dropping the simulator makes Running() false, while error_ keeps the reason.
    if (!ecu_->Start(error_)) ecu_.reset();
}

SampleEcu::~SampleEcu() {
    // The simulator goes first, so that it no longer uses the memory removed next.
    ecu_.reset();
    Zov::Platform::SharedMemory::Remove("can", "candrv." + domain_ + ".net" + std::to_string(kSampleNet));
}

uint32_t SampleEcu::Net() const { return kSampleNet; }

}  // namespace EndToEndBench
