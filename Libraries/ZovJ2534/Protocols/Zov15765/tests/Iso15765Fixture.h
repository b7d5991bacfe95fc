#pragma once
// The ISO 15765 library loaded as the layer loads it, one access object on a private virtual
// net, and the ECU simulator on the same net.

#include "EcuSimulator.h"
#include "Iso15765Config.h"

#include "Zov/J2534/ProtocolLibrary.h"
#include "Zov/Platform/Event.h"
#include "Zov/Platform/SharedMemory.h"
#include "Zov/TestSupport/ProtocolLibraryUnderTest.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace Iso15765Test {

using Bytes = std::vector<uint8_t>;

using Library = Zov::TestSupport::ProtocolLibraryUnderTest;

// The SET_CONFIG records exactly as the library reads them.
using Zov::Iso15765::SConfig;
using Zov::Iso15765::SConfigList;

Bytes Hex(const std::string& text);

class Iso15765Fixture : public ::testing::Test {
protected:
    static constexpr uint32_t kNet = 7;
    static constexpr uint32_t kHandle = 1;

    void SetUp() override;
    void TearDown() override;

    // Starts the simulator with `table` (its net is set to net_); false on a bad table.
    void StartEcu(const std::string& table);
    // Connects handle 1 on net_ at 500 kbit/s and configures request 7E0 / response 7E8 and `extra`.
    uint32_t Connect(std::vector<SConfig> extra = {});
    uint32_t SetConfig(std::vector<SConfig> records);
    // A request of UDS bytes `pdu` to identifier 7E0 (with the address byte when `address`);
    // the answer without its time stamp.
    uint32_t Request(const Bytes& pdu, Bytes& answer, int address = -1, uint32_t requestId = 0x7E0,
                     uint32_t timeoutMs = 1000);

    const Library& lib_ = Library::Loaded(ZOV15765_LIBRARY);
    // The net of the library and the simulator: kNet unless a test sets another before both start.
    uint32_t net_ = kNet;
    std::string domain_;
    std::unique_ptr<CZovCanDrvApi> can_;
    std::unique_ptr<Zov::EcuSim::Simulator> ecu_;
    Zov::Platform::Event retrigger_{Zov::Platform::Event::ResetMode::Auto};
};

}  // namespace Iso15765Test
