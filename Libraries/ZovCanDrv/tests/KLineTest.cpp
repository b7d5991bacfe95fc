// The virtual K-Line of a net: K-Line nodes (instruction 184) carry K-Line pieces among
// themselves at their bit rate, apart from the net's CAN nodes; a fast initialisation wakes
// the line.

#include "CanDrvTestSupport.h"

namespace Zov::CanDrv::Test {
namespace {

class KLineTest : public CanDrvTest {
protected:
    int32_t KLineNode(uint32_t net, uint32_t rate, uint32_t kind = kKLineListen) {
        const int32_t h = Open(net);
        EXPECT_EQ(canSetBaudrateForce(h, rate), kCanOk);
        const uint32_t record[16] = {kInstructionKLine, kind, 2, 44, 1, 25, 0, 50};
        EXPECT_EQ(canInstruction(h, record), kCanOk);
        return h;
    }
    static CMSG Piece(uint32_t index, std::vector<uint8_t> data, uint8_t marks) {
        CMSG f = Frame(index << 24, std::move(data));
        f.flags2 = uint8_t(kKLinePiece | marks);
        return f;
    }
};

TEST_F(KLineTest, PiecesAndWakeUpsReachOnlyKLineNodesOfTheSameRate) {
    const int32_t can = Open(21);
    const int32_t ecu = KLineNode(21, 10400);
    const int32_t slower = KLineNode(21, 9600);
    const int32_t tester = KLineNode(21, 10400, kKLineFastInit);

    // The tester's fast initialisation wakes the line for the ECU.
    std::vector<CMSG> got = Drain(ecu);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].flags2, kKLineWakeUp);
    EXPECT_EQ(got[0].len, 0);

    // A piece's identifier is its index, beyond any CAN identifier; its marks travel with it.
    ASSERT_EQ(SendOne(tester, Piece(33, {0x80, 0x33, 0xF1}, kKLineFirst | kKLineLast)), kCanOk);
    got = Drain(ecu);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].id, 33u << 24);
    EXPECT_EQ(got[0].flags2, kKLinePiece | kKLineFirst | kKLineLast);
    EXPECT_EQ(got[0].data[2], 0xF1);

    // CAN frames stay among CAN nodes, and the other rate hears nothing.
    ASSERT_EQ(SendOne(can, Frame(0x7E0, {1, 2})), kCanOk);
    EXPECT_TRUE(Drain(ecu).empty());
    EXPECT_TRUE(Drain(tester).empty());
    EXPECT_TRUE(Drain(slower).empty());
    EXPECT_TRUE(Drain(can).empty());
}

TEST_F(KLineTest, OnlyFastInitialisationAndListeningAreDone) {
    const int32_t h = Open(22);
    const uint32_t fiveBaud[16] = {kInstructionKLine, 1, 0x33};
    EXPECT_EQ(canInstruction(h, fiveBaud), kCanErrNotSupported);
    // Still a CAN node: a piece with its index as identifier is no CAN frame.
    EXPECT_EQ(SendOne(h, Piece(1, {1}, kKLineFirst)), kCanErrInvalidParameter);
    // Bit rates are K-Line rates; small numbers stay CAN baud indices.
    EXPECT_EQ(canSetBaudrateForce(h, 8), kCanErrInvalidParameter);
    EXPECT_EQ(canSetBaudrateForce(h, 1199), kCanErrInvalidParameter);
    EXPECT_EQ(canSetBaudrateForce(h, kDefaultKLineBaud), kCanOk);
}

}  // namespace
}  // namespace Zov::CanDrv::Test
