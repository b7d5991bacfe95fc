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

SampleEcu& SampleEcu::Get(const std::string& domainPrefix) {
    static SampleEcu ecu(domainPrefix);
    return ecu;
}

SampleEcu::SampleEcu(const std::string& domainPrefix) : domain_(domainPrefix + std::to_string(getpid())) {
    setenv("ZOV_CANDRV_DOMAIN", domain_.c_str(), 1);
    unsetenv("ZOV_CANDRV_BIT_TIMING");
    std::ifstream in(kSampleFolder / "ecusim" / "DemoEcu.table");
    std::stringstream text;
    text << in.rdbuf();
    auto table = Zov::EcuSim::ParseTable(text.str(), error_);
    if (!table) return;
    ecu_ = std::make_unique<Zov::EcuSim::Simulator>(std::move(*table));
    if (!ecu_->Start(error_)) ecu_.reset();
}

SampleEcu::~SampleEcu() {
    ecu_.reset();
    Zov::Platform::SharedMemory::Remove("can", "candrv." + domain_ + ".net" + std::to_string(kSampleNet));
}

}  // namespace EndToEndBench
