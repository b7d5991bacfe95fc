// Raw CAN channels whose nets the device map beside this program gives to a device of the
// stand-in J2534 library (nets 61 and 62: "FAKEDEV1", channels 1 and 2; net 63: a device
// without a name; net 64: not raw CAN).

#include "FakeJ2534Control.h"
#include "RawCanFixture.h"

#include <cstring>
#include <filesystem>

namespace {

class RawCanBackEndTest : public RawCanTest {
protected:
    void SetUp() override {
        RawCanTest::SetUp();
        // The driver stays loaded for the process, as in a program that uses the bus: its
        // process-wide tables are made to live until exit, not to be unloaded.
        static auto* driver = new CZovCanDrvApi;
        ASSERT_EQ(driver->LoadDriver(), 0u);
    }
    static PASSTHRU_MSG LibraryMsg(uint32_t canId, const std::vector<uint8_t>& data, uint32_t rxStatus) {
        PASSTHRU_MSG m = CanMsg(canId, data);
        m.ProtocolID = 0x9001;
        m.RxStatus = rxStatus;
        m.Timestamp = 0x1234;
        return m;
    }
    FakeJ2534 fake;
};

TEST_F(RawCanBackEndTest, ChannelsOnNetsOfOneDeviceShareIt) {
    const uint32_t first = RawChannel(0x10004, 61);
    const uint32_t second = RawChannel(0x10004, 62, 250000);
    EXPECT_EQ(fake.Calls(), (Lines{"Open FAKEDEV1", "Connect FAKEDEV1 0x9001 0x800 500000",
                                   "Connect FAKEDEV1 0x9002 0x800 250000"}));
    ASSERT_EQ(pt.disconnect(first), 0u);
    EXPECT_EQ(fake.Calls(), (Lines{"Disconnect"}));
    EXPECT_EQ(fake.openDevices(), 1u);
    ASSERT_EQ(pt.disconnect(second), 0u);
    EXPECT_EQ(fake.Calls(), (Lines{"Disconnect", "Close FAKEDEV1"}));
    EXPECT_EQ(fake.openDevices(), 0u);
    channels_.clear();

    RawChannel(0x10004, 63);
    EXPECT_EQ(fake.Calls(), (Lines{"Open KVADRANET", "Connect KVADRANET 0x9001 0x800 500000"}));
    RawChannel(0x10004, 64);
    RawChannel(0x10004, 65);
    EXPECT_TRUE(fake.Calls().empty());  // nets without a raw CAN device use the driver
}

TEST_F(RawCanBackEndTest, ADeviceThatDoesNotConnectLeavesTheNetToTheDriver) {
    fake.setResult("Connect", 0x1234);
    const uint32_t channel = RawChannel(5, 61);
    EXPECT_EQ(fake.Calls(), (Lines{"Open FAKEDEV1", "Connect FAKEDEV1 0x9001 0x800 500000", "Close FAKEDEV1"}));
    CZovCanDrvApi& node = Open(61);
    PASSTHRU_MSG m = CanMsg(0x100, {1});
    uint32_t n = 1;
    ASSERT_EQ(pt.write(channel, &m, &n, 100), 0u);
    int32_t count = 1;
    CMSG f{};
    EXPECT_EQ(node.canRead(&f, &count), 0u);
    EXPECT_TRUE(fake.Calls().empty());
}

// The J2534 library is bound by its name, beside the pass-through library that loads it: here a
// copy of that library whose folder holds a stand-in without PassThruStartPeriodicMsg. It binds
// nothing, and the net is left to the driver.
TEST_F(RawCanBackEndTest, ALibraryLackingARequiredFunctionLeavesTheNetToTheDriver) {
    PassThru lacking{std::filesystem::path(ZOV_LACKING_J2534_FOLDER)};
    uint32_t channel = 0;
    ASSERT_EQ(lacking.connect(5, 0x200, &channel), 0u);
    uint8_t record[8];
    Zov::Platform::StoreLE32(record, 62);
    Zov::Platform::StoreLE32(record + 4, 500000);
    nets_.push_back(62);
    ASSERT_EQ(lacking.ioctl(channel, 0x20001, record, nullptr), 0u);
    CZovCanDrvApi& node = Open(62);
    PASSTHRU_MSG m = CanMsg(0x100, {1});
    uint32_t n = 1;
    EXPECT_EQ(lacking.write(channel, &m, &n, 100), 0u);
    int32_t count = 1;
    CMSG f{};
    EXPECT_EQ(node.canRead(&f, &count), 0u);
    EXPECT_EQ(f.id, 0x100u);
    EXPECT_EQ(lacking.disconnect(channel), 0u);
    EXPECT_TRUE(fake.Calls().empty());  // the library beside this program was not used either
}

TEST_F(RawCanBackEndTest, WritesBecomeMessagesOfTheDevicesChannel) {
    const uint32_t can = RawChannel(5, 61);
    fake.Calls();
    PASSTHRU_MSG two[2] = {CanMsg(0x7E0, {0x02, 0x10, 0x03}), CanMsg(0x7E1, {})};
    uint32_t n = 2;
    // The copy carries the protocol of the device's channel: the library refuses a message of
    // another protocol than its channel's.
    ASSERT_EQ(pt.write(can, two, &n, 100), 0u);
    EXPECT_EQ(n, 1u);  // one message per call, and the library was told so
    EXPECT_EQ(fake.Calls(), (Lines{"Write 1 100 [p=9001 f=0 000007E0021003]"}));
    n = 0;  // the caller's count, when it is below one
    ASSERT_EQ(pt.write(can, two, &n, 100), 0u);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(fake.Calls(), (Lines{"Write 0 100"}));
    two[0].DataSize = PASSTHRU_MSG_DATA_SIZE + 1;  // longer than its record: not handed on
    n = 1;
    EXPECT_EQ(pt.write(can, two, &n, 100), 10u);
    EXPECT_EQ(n, 0u);
    EXPECT_TRUE(fake.Calls().empty());
    two[0].DataSize = 7;
    const uint32_t commands = RawChannel(0x10004, 62);
    fake.Calls();
    PASSTHRU_MSG frames[3] = {FrameCmd(0x18DA10F1, {0x01, 0x02}, true), FrameCmd(0x7E0, {0x33}, false, 0x10000),
                              FrameCmd(0x7DF, {0x01})};
    frames[2].Data[5] = 1;  // second flag
    n = 3;
    ASSERT_EQ(pt.write(commands, frames, &n, 100), 0u);
    EXPECT_EQ(fake.Calls(), (Lines{"Write 1 100 [p=9002 f=100 18DA10F10102]", "Ioctl 0x8",
                                   "Write 1 100 [p=9002 f=0 000007E033]", "Write 1 100 [p=9002 f=2000000 000007DF01]"}));
    (void)two;
}

TEST_F(RawCanBackEndTest, ReadsConvertTheDevicesMessages) {
    const uint32_t channel = RawChannel(0x10004, 61);
    const PASSTHRU_MSG echo = LibraryMsg(0x18DAF110, {0x62, 0xF1}, 0x4000000 | 0x100);
    const PASSTHRU_MSG second = LibraryMsg(0x7E8, {0x01, 0x02}, 0x2000000);
    fake.queueRead(&echo);
    fake.queueRead(&second);
    PASSTHRU_MSG in[4]{};
    uint32_t n = 4;
    ASSERT_EQ(pt.read(channel, in, &n, 50), 0u);
    ASSERT_EQ(n, 2u);
    EXPECT_EQ(DataOf(in[0]), (std::vector<uint8_t>{0, 0, 0, 0, 0x34, 1, 1, 0, 0x10, 0xF1, 0xDA, 0x18, 2, 0x62, 0xF1, 0,
                                                   0, 0, 0, 0, 0}));
    EXPECT_EQ(in[0].Timestamp, 0x1234u);
    EXPECT_EQ(DataOf(in[1]), (std::vector<uint8_t>{0, 0, 0, 0, 0x34, 0, 0, 1, 0xE8, 0x07, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                   0}));
    n = 4;
    EXPECT_EQ(pt.read(channel, in, &n, 50), 9u);  // the library's own "nothing came"
    n = 16385;
    EXPECT_EQ(pt.read(channel, in, &n, 50), 0x60007u);
    EXPECT_EQ(fake.Calls(), (Lines{"Open FAKEDEV1", "Connect FAKEDEV1 0x9001 0x800 500000", "Read 4 50", "Read 4 50"}));

    const uint32_t can = RawChannel(5, 62);
    fake.queueRead(&second);
    n = 4;
    ASSERT_EQ(pt.read(can, in, &n, 50), 0u);
    EXPECT_EQ(in[0].RxStatus, 0x2000000u);  // protocol 5 takes the library's messages as they are
}

TEST_F(RawCanBackEndTest, FiltersAndTheFilterRecordBecomeFiltersOfTheLibrary) {
    const uint32_t channel = RawChannel(5, 61);
    fake.Calls();
    PASSTHRU_MSG mask = CanMsg(0x7FF, {}), pattern = CanMsg(0x7E8, {});
    PASSTHRU_MSG flowControl = CanMsg(0x7E0, {});
    uint32_t id = 0;
    ASSERT_EQ(pt.startFilter(channel, 1, &mask, &pattern, &flowControl, &id), 0u);
    ASSERT_EQ(pt.stopFilter(channel, id), 0u);
    EXPECT_EQ(pt.startFilterPreConfig(channel, 1, &mask, &pattern, nullptr, &id), 1u);
    EXPECT_EQ(fake.Calls(), (Lines{"StartFilter 1 [p=9001 f=0 000007FF] [p=9001 f=0 000007E8]",
                                   "StopFilter " + std::to_string(id)}));
    PASSTHRU_MSG oversized = mask;
    oversized.DataSize = PASSTHRU_MSG_DATA_SIZE + 1;  // longer than its record: not handed on
    EXPECT_EQ(pt.startFilter(channel, 1, &oversized, &pattern, nullptr, &id), 10u);
    EXPECT_EQ(pt.startFilter(channel, 1, &mask, &oversized, nullptr, &id), 10u);
    EXPECT_TRUE(fake.Calls().empty());

    uint8_t record[32] = {};
    Zov::Platform::StoreLE32(record, 0xFFFFFFFF);
    Zov::Platform::StoreLE32(record + 4, 0x18DAF1E8);
    record[8] = 2;
    record[9] = 2;
    record[10] = 0xFF;
    record[12] = 0x0F;  // data up to the last byte of the mask that is not 0
    record[18] = 0x62;
    record[20] = 0x01;
    ASSERT_EQ(pt.ioctl(channel, 0x20002, record, nullptr), 0u);
    EXPECT_EQ(fake.Calls(), (Lines{"Ioctl 0xA", "StartFilter 1 [p=9001 f=0 000007FFFF000F] [p=9001 f=0 000001E8620001]",
                                   "StartFilter 1 [p=9001 f=2000000 000007FF] [p=9001 f=2000000 000001E8]",
                                   "StartFilter 1 [p=9001 f=100 1FFFFFFFFF000F] [p=9001 f=100 18DAF1E8620001]",
                                   "StartFilter 1 [p=9001 f=2000100 1FFFFFFF] [p=9001 f=2000100 18DAF1E8]"}));
    record[8] = 1;  // 29 bits only
    record[9] = 0;  // frames without the second flag only
    ASSERT_EQ(pt.ioctl(channel, 0x20002, record, nullptr), 0u);
    EXPECT_EQ(fake.Calls().size(), 2u);
    // A type above 2 names no kind: the filters are cleared, and none is set.
    for (const auto& [idType, frameType] : {std::pair{3, 2}, std::pair{2, 3}, std::pair{0xFF, 0xFF}}) {
        record[8] = uint8_t(idType);
        record[9] = uint8_t(frameType);
        ASSERT_EQ(pt.ioctl(channel, 0x20002, record, nullptr), 0u);
        EXPECT_EQ(fake.Calls(), (Lines{"Ioctl 0xA"})) << idType << " " << frameType;
    }
    record[8] = record[9] = 2;

    ASSERT_EQ(pt.ioctl(channel, 8, nullptr, nullptr), 0u);
    ASSERT_EQ(pt.ioctl(channel, 10, nullptr, nullptr), 0u);
    EXPECT_EQ(pt.ioctl(channel, 0x30003, nullptr, record), 15u);
    EXPECT_EQ(fake.Calls(), (Lines{"Ioctl 0x8", "Ioctl 0xA"}));
    fake.setResult("StartFilter", 0x22);
    EXPECT_EQ(pt.ioctl(channel, 0x20002, record, nullptr), 0x22u);
}

TEST_F(RawCanBackEndTest, CommandsGoToTheLibrarysIoctlsAndPeriodicMessages) {
    const uint32_t channel = RawChannel(0x10004, 61);
    fake.Calls();
    PASSTHRU_MSG answer{};
    ASSERT_EQ(Run(channel, Command(0x30003), answer), 0u);
    double load = 0;
    std::memcpy(&load, answer.Data + 4, 8);
    EXPECT_EQ(load, 12.5);
    ASSERT_EQ(Run(channel, Command(0x3000E), answer), 0u);
    EXPECT_EQ(Zov::Platform::LoadBE32(answer.Data + 4), 0x01020304u);
    EXPECT_EQ(Zov::Platform::LoadBE32(answer.Data + 8), 5u);
    ASSERT_EQ(Run(channel, Command(0x30004, {1}), answer), 0u);

    PASSTHRU_MSG frame = FrameCmd(0x101, {0xAA});
    const std::vector<uint8_t> tail(frame.Data + 4, frame.Data + frame.DataSize);
    ASSERT_EQ(Run(channel, Command(0x30100, {20}, tail), answer), 0u);
    const uint32_t periodicId = U32(answer, 4);
    ASSERT_EQ(Run(channel, Command(0x30101, {periodicId}), answer), 0u);
    EXPECT_EQ(fake.Calls(), (Lines{"Ioctl 0x30003", "Ioctl 0x10002", "Ioctl 0x30004 01000000",
                                   "StartPeriodic 20 [p=9001 f=0 00000101AA]", "StopPeriodic " + std::to_string(periodicId)}));

    fake.setResult("Ioctl", 0x22);
    ASSERT_EQ(Run(channel, Command(0x30009), answer), 1u);
    EXPECT_EQ(U32(answer, 4), 0x22u);
}

}  // namespace

namespace {

// No generic protocol layer lies beside the pass-through library in this program's folder, so a
// generic channel's open fails: the channel stays taken under the id written, until the caller
// disconnects it.
TEST_F(RawCanBackEndTest, AChannelWhoseOpenFailsKeepsItsIdUntilDisconnected) {
    uint32_t first = 0, second = 0;
    ASSERT_EQ(pt.connect(6, 0x200, &first), 0x60005u);  // the layer's code, with internal codes
    ASSERT_NE(first, 0u);
    // Meanwhile its operations find no function of the layer to call, and fail (the connect did
    // not succeed, so without the library's own codes).
    PASSTHRU_MSG m = Msg({0x01});
    uint32_t n = 1, filterId = 0;
    EXPECT_EQ(pt.read(first, &m, &n, 10), 7u);
    EXPECT_EQ(pt.write(first, &m, &n, 10), 7u);
    EXPECT_EQ(pt.startFilter(first, 1, &m, &m, nullptr, &filterId), 7u);
    EXPECT_EQ(pt.stopFilter(first, 0), 7u);
    EXPECT_EQ(pt.ioctl(first, 0x20000, const_cast<char*>("ZovTestProt"), nullptr), 7u);
    EXPECT_EQ(pt.LastError(), "Errorcode have to be generated!");
    ASSERT_EQ(pt.connect(6, 0, &second), 20u);
    EXPECT_EQ(pt.LastError(), "This channel is in use!");
    EXPECT_EQ(second, first + 1);  // the first is still taken
    pt.disconnect(first);
    pt.disconnect(second);
    uint32_t again = 0;
    EXPECT_EQ(pt.connect(6, 0x200, &again), 0x60005u);
    EXPECT_EQ(again, first);
    pt.disconnect(again);
}

}  // namespace
