#pragma once
// The ISO 15765 library in a folder of its own with a device map and stand-in interface
// libraries beside the program: handles on mapped nets go to the stand-ins.

#include "FakeJ2534Control.h"
#include "Iso15765Fixture.h"

#include "Zov/J2534/ZovCanDrvApi.h"

#include <memory>
#include <string>

namespace Iso15765BackEndTest {

using Iso15765Test::Bytes;
using Iso15765Test::Hex;
using Iso15765Test::Library;
using Iso15765Test::SConfig;
using Iso15765Test::SConfigList;

// Nets of the device map written beside the program (CMakeLists.txt).
constexpr uint32_t kNetCanChannel2 = 71;    // KWP2000onCAN, channel 2, device "FAKEISO"
constexpr uint32_t kNetKLine = 72;          // KWP2000onKLine, device "FAKEISO"
constexpr uint32_t kNetNoDeviceId = 73;     // KWP2000onCAN without a device id
constexpr uint32_t kNetRawCan = 74;         // RAWCAN: the pass-through library's, not ours
constexpr uint32_t kNetDefaultName = 75;    // KWP2000onCAN, a device without DeviceInformation

class BackEndFixture : public ::testing::Test {
protected:
    static constexpr uint32_t kHandle = 3;

    void SetUp() override {
        domain_ = "iso15765backend" + std::to_string(getpid());
        setenv("ZOV_CANDRV_DOMAIN", domain_.c_str(), 1);
        ASSERT_NE(lib_.config, nullptr);
        can_ = std::make_unique<CZovCanDrvApi>();
        ASSERT_EQ(can_->LoadDriver(), 0u);
        fake_.Calls();
    }
    void TearDown() override {
        if (lib_.close) lib_.close(kHandle, can_.get());
        can_.reset();
        for (uint32_t net : {kNetNoDeviceId, kNetRawCan})
            Zov::Platform::SharedMemory::Remove("can", "candrv." + domain_ + ".net" + std::to_string(net));
        Zov::Platform::SharedMemory::Remove("can", "candrv." + domain_ + ".couplings");
    }

    uint32_t Connect(uint32_t protocol, uint32_t net, uint32_t baud) {
        protocol_ = protocol;
        uint32_t record[2] = {net, baud};
        return lib_.config(kHandle, protocol, kProtConfigNetBaudrate, record, nullptr, can_.get());
    }
    uint32_t SetConfig(std::vector<SConfig> records) {
        SConfigList list{uint32_t(records.size()), records.data()};
        return lib_.config(kHandle, protocol_, kProtConfigSetConfig, &list, nullptr, can_.get());
    }
    // A request as the layer passes it; the answer without its time stamp.
    uint32_t Request(const Bytes& request, Bytes& answer, uint32_t timeoutMs = 1000) {
        Bytes copy = request, unused(kProtResponseCapacity);
        uint32_t length = 0;
        const uint32_t r = lib_.request(kHandle, copy.data(), uint32_t(copy.size()), unused.data(), &length,
                                        can_.get(), &retrigger_, timeoutMs);
        answer = Iso15765Test::FetchAnswer(lib_, kHandle, can_.get(), &stamp_);
        return r;
    }
    // A message for the stand-in's next read.
    void QueueRead(uint32_t protocol, uint32_t rxStatus, const Bytes& data, uint32_t extraDataIndex = 0,
                   uint32_t timestamp = 0) {
        auto m = std::make_unique<PASSTHRU_MSG>();
        *m = PASSTHRU_MSG{};
        m->ProtocolID = protocol;
        m->RxStatus = rxStatus;
        m->DataSize = uint32_t(data.size());
        m->ExtraDataIndex = extraDataIndex;
        m->Timestamp = timestamp;
        std::copy(data.begin(), data.end(), m->Data);
        fake_.queueRead(m.get());
    }

    const Library& lib_ = Library::Loaded(ZOV15765_LIBRARY);
    FakeJ2534 fake_;
    std::string domain_;
    std::unique_ptr<CZovCanDrvApi> can_;
    Zov::Platform::Event retrigger_{Zov::Platform::Event::ResetMode::Auto};
    uint32_t protocol_ = 6;
    uint32_t stamp_ = 0;
};

}  // namespace Iso15765BackEndTest
