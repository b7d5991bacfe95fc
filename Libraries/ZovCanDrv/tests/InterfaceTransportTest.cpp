// Instruction 183, the transport in the interface: while it is on, a node's interface answers the
// first frames on its receive identifier (and, with a block size, each block's last consecutive
// frame) with its flow control frame on its transmit identifier, whether or not the node reads.

#include "CanDrvTestSupport.h"

#include <array>

namespace Zov::CanDrv::Test {
namespace {

constexpr uint32_t kNet = 33;
using Record = std::array<uint32_t, 16>;

struct Interface {
    uint32_t transmitId = 0x7E0, receiveId = 0x7E8;
    bool ids29 = false;
    uint32_t flowControlByte = 0x30, blockSize = 0, stmin = 0, filler = 0xFF;
};

// The records of an interface switched on as the ISO 15765 library switches it.
std::vector<Record> OnRecords(const Interface& s) {
    const uint32_t f = 0x84 + (s.ids29 ? 1 : 0);
    auto id = [](uint32_t v) { return std::array<uint32_t, 4>{v >> 24, (v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF}; };
    const auto tx = id(s.transmitId), rx = id(s.receiveId);
    Record frame{183, 4, 3, 4 + (s.ids29 ? 1u : 0u), s.blockSize, s.stmin};
    for (int i = 9; i < 16; ++i) frame[i] = s.filler;
    return {Record{183, 4, 1, f, tx[0], tx[1], tx[2], tx[3], s.flowControlByte},
            Record{183, 4, 2, f, rx[0], rx[1], rx[2], rx[3], 0x10}, frame, Record{183, 5, 1, 1}};
}
const Record kOff{183, 5, 0, 1};

std::vector<uint8_t> DataOf(const CMSG& f) { return {f.data, f.data + f.len}; }

class InterfaceTransport : public CanDrvTest {
protected:
    void SwitchOn(int32_t h, const Interface& s = {}) {
        const std::vector<Record> records = OnRecords(s);
        ASSERT_EQ(canInstruction2(h, records[0].data()), kCanOk);
        for (size_t i = 1; i < records.size(); ++i) ASSERT_EQ(canInstruction(h, records[i].data()), kCanOk);
    }
    // The first frame of a 20-byte message, and its consecutive frames.
    static CMSG First(uint32_t id = 0x7E8, bool extended = false) {
        return Frame(id, {0x10, 0x14, 0x62, 0xF1, 0x90, 1, 2, 3}, extended);
    }
    static CMSG Consecutive(uint8_t sequence, uint32_t id = 0x7E8) {
        return Frame(id, {uint8_t(0x20 | sequence), 4, 5, 6, 7, 8, 9, 10});
    }
    // The frames of the identifier among those waiting on `h`.
    static std::vector<CMSG> Of(uint32_t id, const std::vector<CMSG>& frames) {
        std::vector<CMSG> out;
        for (const CMSG& f : frames)
            if (f.id == id) out.push_back(f);
        return out;
    }
};

TEST_F(InterfaceTransport, AnswersFirstFramesOnItsReceiveIdentifierWhileOn) {
    const int32_t tester = Open(kNet), ecu = Open(kNet), watcher = Open(kNet);
    SwitchOn(tester);
    ASSERT_EQ(SendOne(ecu, First()), kCanOk);
    // Right after the first frame, on the transmit identifier: the flow control byte, block size
    // and STmin, filled to 8 bytes. The tester never read.
    auto seen = Drain(watcher);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].id, 0x7E8u);
    EXPECT_EQ(seen[1].id, 0x7E0u);
    EXPECT_EQ(DataOf(seen[1]), (std::vector<uint8_t>{0x30, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(seen[1].flags, 0);
    auto atEcu = Drain(ecu);
    ASSERT_EQ(atEcu.size(), 1u);
    EXPECT_EQ(atEcu[0].id, 0x7E0u);
    // The tester receives the ECU's frames, not its interface's own.
    auto atTester = Drain(tester);
    ASSERT_EQ(atTester.size(), 1u);
    EXPECT_EQ(atTester[0].id, 0x7E8u);

    // Without a block size the consecutive frames need nothing; a single frame, a first frame on
    // another identifier and the tester's own frames are not answered.
    ASSERT_EQ(SendOne(ecu, Consecutive(1)), kCanOk);
    ASSERT_EQ(SendOne(ecu, Consecutive(2)), kCanOk);
    ASSERT_EQ(SendOne(ecu, Frame(0x7E8, {0x03, 0x7F, 0x22, 0x78})), kCanOk);
    ASSERT_EQ(SendOne(ecu, First(0x7E9)), kCanOk);
    ASSERT_EQ(SendOne(tester, First()), kCanOk);
    EXPECT_TRUE(Of(0x7E0, Drain(watcher)).empty());
    // Each new message's first frame is answered, also one that cuts the last one short.
    ASSERT_EQ(SendOne(ecu, First()), kCanOk);
    ASSERT_EQ(SendOne(ecu, First()), kCanOk);
    EXPECT_EQ(Of(0x7E0, Drain(watcher)).size(), 2u);

    ASSERT_EQ(canInstruction(tester, kOff.data()), kCanOk);
    ASSERT_EQ(SendOne(ecu, First()), kCanOk);
    EXPECT_TRUE(Of(0x7E0, Drain(watcher)).empty());
    // Switched on again, it answers with the settings it was given.
    const Record on{183, 5, 1, 1};
    ASSERT_EQ(canInstruction(tester, on.data()), kCanOk);
    ASSERT_EQ(SendOne(ecu, First()), kCanOk);
    EXPECT_EQ(Of(0x7E0, Drain(watcher)).size(), 1u);
}

// The records carry no address byte: the interface reads frames with normal addressing, and its
// node's own frames on the transmit identifier tell it whether they are such. After a request
// with extended addressing (its frames begin with the ECU's address byte) it answers no first
// frame, even one whose address byte (0x10 to 0x1F) reads as a first frame; after a whole request
// with normal addressing, a single frame or a first frame with its consecutive frames, it answers.
TEST_F(InterfaceTransport, AnswersFirstFramesOnlyAfterItsNodesMessagesWithNormalAddressing) {
    const int32_t tester = Open(kNet), ecu = Open(kNet), watcher = Open(kNet);
    SwitchOn(tester);
    struct Case {
        const char* what;
        std::vector<std::vector<uint8_t>> request;  // the tester's frames on 7E0
        std::vector<uint8_t> answer;                // the ECU's first frame on 7E8
        size_t flowControls;
    };
    const std::vector<uint8_t> extendedFirst = {0x12, 0x10, 0x14, 0x62, 0xF1, 0x90, 1, 2};
    const Case cases[] = {
        {"extended, padded", {{0x12, 0x03, 0x22, 0xF1, 0x90, 0xAA, 0xAA, 0xAA}}, extendedFirst, 0},
        {"extended, exact length", {{0x12, 0x03, 0x22, 0xF1, 0x90}}, extendedFirst, 0},
        {"extended, segmented",
         {{0x12, 0x10, 0x0A, 0x2E, 0xF1, 0x90, 1, 2}, {0x12, 0x21, 3, 4, 5, 6, 7, 8}},
         extendedFirst,
         0},
        {"extended, another address", {{0xF1, 0x03, 0x22, 0xF1, 0x90}}, {0xF1, 0x10, 0x14, 0x62, 0xF1, 0x90, 1, 2}, 0},
        {"normal, single frame", {{0x03, 0x22, 0xF1, 0x90}}, {0x10, 0x14, 0x62, 0xF1, 0x90, 1, 2, 3}, 1},
        {"normal, segmented",
         {{0x10, 0x0A, 0x2E, 0xF1, 0x90, 1, 2, 3}, {0x21, 4, 5, 6, 7}},
         {0x10, 0x14, 0x6E, 0xF1, 0x90, 1, 2, 3},
         1},
        {"normal, segmented, cut short", {{0x10, 0x0A, 0x2E, 0xF1, 0x90, 1, 2, 3}}, {0x10, 0x14, 0x6E, 0xF1, 0x90, 1, 2, 3}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& bytes : c.request) ASSERT_EQ(SendOne(tester, Frame(0x7E0, bytes)), kCanOk);
        ASSERT_EQ(SendOne(ecu, Frame(0x7E8, c.answer)), kCanOk);
        // The rest of the answer: consecutive frames as the ECU sends them.
        std::vector<uint8_t> next = c.answer;
        const bool extended = c.answer[0] != 0x10;
        next[extended ? 1 : 0] = 0x21;
        ASSERT_EQ(SendOne(ecu, Frame(0x7E8, next)), kCanOk);
        size_t answered = 0;
        for (const CMSG& f : Of(0x7E0, Drain(watcher)))
            answered += f.data[0] == 0x30;  // the interface's flow control, not the tester's request
        EXPECT_EQ(answered, c.flowControls);
        Drain(ecu);
        Drain(tester);
    }
}

TEST_F(InterfaceTransport, AnswersTheLastFrameOfEachBlock) {
    const int32_t tester = Open(kNet), ecu = Open(kNet);
    SwitchOn(tester, Interface{.blockSize = 2, .stmin = 5, .filler = 0xAA});
    // 28 bytes: 6 in the first frame, then 4 consecutive frames.
    ASSERT_EQ(SendOne(ecu, Frame(0x7E8, {0x10, 0x1C, 0x62, 0xF1, 0x90, 1, 2, 3})), kCanOk);
    std::vector<size_t> answers;
    for (uint8_t sequence = 0; sequence <= 4; ++sequence) {
        if (sequence) {
            ASSERT_EQ(SendOne(ecu, Consecutive(sequence)), kCanOk);
        }
        auto fc = Drain(ecu);
        answers.push_back(fc.size());
        for (const CMSG& f : fc) EXPECT_EQ(DataOf(f), (std::vector<uint8_t>{0x30, 2, 5, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA}));
    }
    // After the first frame and the second consecutive frame; the fourth ends the message.
    EXPECT_EQ(answers, (std::vector<size_t>{1, 0, 1, 0, 0}));
}

TEST_F(InterfaceTransport, Ids29BitAreAnsweredWith29BitFrames) {
    const int32_t tester = Open(kNet), ecu = Open(kNet);
    SwitchOn(tester, Interface{.transmitId = 0x18DA10F1, .receiveId = 0x18DAF110, .ids29 = true});
    ASSERT_EQ(SendOne(ecu, First(0x18DAF110, false)), kCanErrInvalidParameter);  // no 11-bit identifier
    ASSERT_EQ(SendOne(ecu, First(0x10, true)), kCanOk);
    EXPECT_TRUE(Drain(ecu).empty());
    ASSERT_EQ(SendOne(ecu, First(0x18DAF110, true)), kCanOk);
    auto fc = Drain(ecu);
    ASSERT_EQ(fc.size(), 1u);
    EXPECT_EQ(fc[0].id, 0x18DA10F1u);
    EXPECT_EQ(fc[0].flags & kCanMsgExtended, kCanMsgExtended);
}

// With bit timing the flow control frame takes the bus right after the first frame, and the ECU
// receives it at its end of frame.
TEST_F(InterfaceTransport, WithBitTimingTheFlowControlFrameFollowsTheFirstFrame) {
    setenv("ZOV_CANDRV_BIT_TIMING", "1", 1);
    const int32_t tester = Open(kNet + 1, 2), ecu = Open(kNet + 1, 2, true);
    SwitchOn(tester);
    ASSERT_EQ(SendOne(ecu, First()), kCanOk);
    auto frames = Collect(ecu, 2);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].flags & kCanMsgEcho, kCanMsgEcho);  // the first frame's end
    EXPECT_EQ(frames[1].id, 0x7E0u);
    // About 250 us on the bus at 500 kbit/s, in 100 us units.
    EXPECT_GE(frames[1].time, frames[0].time);
    EXPECT_LE(frames[1].time - frames[0].time, 20u);
}

TEST_F(InterfaceTransport, FramesOfACoupledNetAreAnsweredOnBothNets) {
    const int32_t tester = Open(kNet, 2), ecu = Open(kNet + 2, 2);
    ASSERT_EQ(canSetVirtual(kNet, kNet + 2, 1), kCanOk);
    SwitchOn(tester);
    ASSERT_EQ(SendOne(ecu, First()), kCanOk);
    auto atEcu = Drain(ecu);
    ASSERT_EQ(atEcu.size(), 1u);
    EXPECT_EQ(atEcu[0].id, 0x7E0u);
    ASSERT_EQ(canSetVirtual(kNet, kNet + 2, 0), kCanOk);
}

TEST_F(InterfaceTransport, AHandleOpenedAnewStartsOff) {
    int32_t tester = Open(kNet);
    const int32_t ecu = Open(kNet);
    SwitchOn(tester);
    ASSERT_EQ(canClose(tester), kCanOk);
    Forget(tester);
    tester = Open(kNet);  // takes the place the other one left
    ASSERT_EQ(SendOne(ecu, First()), kCanOk);
    EXPECT_TRUE(Drain(ecu).empty());
    const Record on{183, 5, 1, 1};
    EXPECT_EQ(canInstruction(tester, on.data()), kCanErrInvalidParameter);  // nothing set yet
}

struct RefusedRecord {
    const char* name;
    Record record;
    int32_t result;
};

class InterfaceTransportRefusal : public InterfaceTransport, public ::testing::WithParamInterface<RefusedRecord> {};

TEST_P(InterfaceTransportRefusal, IsAnsweredThroughBothEntries) {
    const RefusedRecord& c = GetParam();
    const int32_t h = Open(kNet);
    EXPECT_EQ(canInstruction(h, c.record.data()), c.result);
    EXPECT_EQ(canInstruction2(h, c.record.data()), c.result);
}

INSTANTIATE_TEST_SUITE_P(
    Records, InterfaceTransportRefusal,
    ::testing::Values(RefusedRecord{"UnknownKind", Record{183, 6, 1}, kCanErrNotSupported},
                      RefusedRecord{"UnknownSetting", Record{183, 4, 4}, kCanErrNotSupported},
                      RefusedRecord{"UnknownSwitch", Record{183, 5, 2, 1}, kCanErrNotSupported},
                      RefusedRecord{"OnWithoutSettings", Record{183, 5, 1, 1}, kCanErrInvalidParameter},
                      RefusedRecord{"AnsweredFramesOtherThanFirstFrames", Record{183, 4, 2, 0x84, 0, 0, 7, 0xE8, 0x20},
                                    kCanErrNotSupported},
                      RefusedRecord{"IdentifierBeyond11Bits", Record{183, 4, 1, 0x84, 0, 0, 8, 0, 0x30},
                                    kCanErrInvalidParameter},
                      RefusedRecord{"IdentifierBeyond29Bits", Record{183, 4, 1, 0x85, 0x20, 0, 0, 0, 0x30},
                                    kCanErrInvalidParameter},
                      RefusedRecord{"ByteBeyond255", Record{183, 4, 3, 4, 0x100}, kCanErrInvalidParameter}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(InterfaceTransport, AKLineNodeHasNone) {
    const int32_t h = Open(kNet);
    const uint32_t kline[16] = {kInstructionKLine, kKLineListen};
    ASSERT_EQ(canInstruction(h, kline), kCanOk);
    const Record setting = OnRecords({})[0];
    EXPECT_EQ(canInstruction2(h, setting.data()), kCanErrNotSupported);
}

}  // namespace
}  // namespace Zov::CanDrv::Test
