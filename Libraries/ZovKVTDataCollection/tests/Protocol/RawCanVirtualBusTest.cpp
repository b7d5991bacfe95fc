// Raw CAN services of the engine through the real pass-through library (ZOV00132 beside the
// test program, see RealPassThruStack.cmake) on a private virtual CAN bus, with an ECU node
// that the test drives frame by frame.

#include "Service/DiagCommTestSupport.h"

#include <Zov/CanDrv/ZovCanDrv.h>
#include <Zov/KVTDataCollection/Protocol/ZovKVTRawCanProt.h>
#include <Zov/Platform/SharedLibrary.h>
#include <Zov/Platform/SharedMemory.h>

#include <cstdlib>
#include <iterator>
#include <unistd.h>

namespace {

using namespace KVTTest;

constexpr uint32_t kNet = 7;

// A raw CAN request: the frame command (command 0, 11-bit identifier) of the pass-through library.
KVTByteArray FrameCommand(uint32_t canId, const std::vector<uint8_t>& data) {
    uint8_t header[11] = {};
    Zov::Platform::StoreLE32(header + 6, canId);
    header[10] = uint8_t(data.size());
    KVTByteArray pdu(std::begin(header), std::end(header));
    for (const uint8_t byte : data) pdu.push_back(byte);
    return pdu;
}

// An expected answer as the engine describes it: 8 bytes, identifier, an unused byte, data.
KVTByteArray ExpectedPdu(uint32_t canId, const std::vector<uint8_t>& data) {
    KVTByteArray pdu(8, 0);
    for (int i = 0; i < 4; ++i) pdu.push_back(uint8_t(canId >> (8 * i)));
    pdu.push_back(0);
    pdu.insert(pdu.end(), data.begin(), data.end());
    return pdu;
}

class RawCanVirtualBusTest : public ::testing::Test {
protected:
    void SetUp() override {
        domain_ = "kvtdcrawcan" + std::to_string(getpid());
        setenv("ZOV_CANDRV_DOMAIN", domain_.c_str(), 1);
        ASSERT_EQ(canOpen(kNet, 0, 0, 0, 0, "ecu", nullptr, nullptr, &ecu_), 0);
        ASSERT_EQ(canSetBaudrateForce(ecu_, 2), 0);  // 500 kbit/s
        ASSERT_EQ(canSetTimeout(ecu_, 0, 1000), 0);
        comm = std::make_unique<TestDiagComm>(Zov::Platform::ExecutableFolder() / "passthru-real");
    }
    void TearDown() override {
        comm.reset();
        if (ecu_) canClose(ecu_);
        Zov::Platform::SharedMemory::Remove("can", "candrv." + domain_ + ".net" + std::to_string(kNet));
    }
    void EcuSends(uint32_t canId, const std::vector<uint8_t>& data) {
        CMSG f{};
        f.id = canId;
        f.len = uint8_t(data.size());
        std::copy(data.begin(), data.end(), f.data);
        int32_t n = 1;
        ASSERT_EQ(canSend(ecu_, &f, &n), 0);
    }
    CMSG EcuReceives() {
        CMSG f{};
        int32_t n = 1;
        EXPECT_EQ(canRead(ecu_, &f, &n), 0);
        return f;
    }
    // The identifier and data of a received raw CAN answer.
    static std::pair<uint32_t, std::vector<uint8_t>> Frame(const KVTByteArray& pdu) {
        EXPECT_EQ(pdu.size(), 21u);
        if (pdu.size() != 21) return {};
        return {Zov::Platform::LoadLE32(pdu.data() + 8), std::vector<uint8_t>(pdu.begin() + 13, pdu.begin() + 13 + pdu[12])};
    }

    std::string domain_;
    int32_t ecu_ = 0;
    std::unique_ptr<TestDiagComm> comm;
};

TEST_F(RawCanVirtualBusTest, AServiceSendsItsFrameAndReadsTheAnswersThatPassTheConfiguredFilter) {
    FakeDiagComm service = RawCanComparams(std::nullopt, u"500000", u"200");
    service.Set(u"RAWCAN.COMPARAM.CLEARRXBUFFERBEFOREREAD.ID", u"1");
    service.Set(u"RAWCAN.COMPARAM.CLEARFILTERAFTERREAD.ID", u"0");
    ASSERT_EQ(comm->fn_SetCommunicationParameter(kNet, static_cast<const IZovKVTDiagCommComparams*>(&service)), 0u);

    EcuSends(0x7E8, {0xAA});  // left over from before: the service clears it
    ASSERT_EQ(comm->fn_PreService(), 0u);
    ASSERT_EQ(comm->fn_SendPDU(FrameCommand(0x7E0, {0x02, 0x10, 0x03})), 0u);
    const CMSG request = EcuReceives();
    EXPECT_EQ(request.id, 0x7E0u);
    EXPECT_EQ(std::vector<uint8_t>(request.data, request.data + request.len), (std::vector<uint8_t>{0x02, 0x10, 0x03}));

    EcuSends(0x7E9, {0x06, 0x50, 0x03});  // not the configured identifier
    EcuSends(0x7E8, {0x06, 0x50, 0x03, 0x00, 0x32, 0x01, 0xF4});
    KVTByteArray pdu;
    uint32_t timestamp = 0;
    ASSERT_EQ(comm->fn_GetPDU(pdu, timestamp, 0, true), 0u);
    EXPECT_EQ(Frame(pdu), std::make_pair(0x7E8u, std::vector<uint8_t>{0x06, 0x50, 0x03, 0x00, 0x32, 0x01, 0xF4}));
    EXPECT_EQ(pdu[4], uint8_t(timestamp));
    EXPECT_EQ(comm->fn_GetPDU(pdu, timestamp, 0, false), 1u);  // nothing more within the time-out
    EXPECT_EQ(comm->fn_PostService(), 0u);
}

TEST_F(RawCanVirtualBusTest, ExpectedResponseFiltersLetOnlyTheirAnswersThrough) {
    FakeDiagComm service = RawCanComparams(std::nullopt, u"500000", u"200");
    service.Set(u"RAWCAN.COMPARAM.EXTENDEDRESPONSEFILTER.ID", u"1");
    service.Set(u"RAWCAN.COMPARAM.CLEARFILTERAFTERREAD.ID", u"1");
    ASSERT_EQ(comm->fn_SetCommunicationParameter(kNet, static_cast<const IZovKVTDiagCommComparams*>(&service)), 0u);
    CZovKVTProtocol* adapter = comm->Adapter();
    ASSERT_TRUE(adapter && adapter->fn_UseResponseFilters());

    // As the service executor installs them: the channel's filters cleared, then one per response.
    adapter->fn_ClearResponseFilters(&comm->Binding());
    const KVTByteArray pattern = ExpectedPdu(0x7E8, {0x50, 0x03});
    const KVTByteArray mask = ExpectedPdu(0x7FF, {0xFF, 0xFF});
    ASSERT_EQ(adapter->fn_AddResponseFilter(&pattern, &mask, &comm->Binding()), 0u);

    ASSERT_EQ(comm->fn_SendPDU(FrameCommand(0x7E0, {0x02, 0x10, 0x03})), 0u);
    EcuReceives();
    EcuSends(0x7E8, {0x7F, 0x10, 0x12});
    EcuSends(0x7E9, {0x50, 0x03});
    EcuSends(0x7E8, {0x50, 0x03, 0x00});
    KVTByteArray pdu;
    uint32_t timestamp = 0;
    ASSERT_EQ(comm->fn_GetPDU(pdu, timestamp, 0, true), 0u);
    EXPECT_EQ(Frame(pdu), std::make_pair(0x7E8u, std::vector<uint8_t>{0x50, 0x03, 0x00}));
    EXPECT_EQ(comm->fn_GetPDU(pdu, timestamp, 0, false), 1u);

    // After the service the channel's filters are gone: nothing arrives any more.
    ASSERT_EQ(comm->fn_PostService(), 0u);
    EcuSends(0x7E8, {0x50, 0x03});
    EXPECT_EQ(comm->fn_GetPDU(pdu, timestamp, 0, false), 1u);
}

}  // namespace
