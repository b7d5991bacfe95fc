// The CAN interface's own transport (SET_CONFIG 0x10009), as the library drives it through the
// driver: the records that switch it on and off and their order, where they go (the second
// instruction entry for the first), the receive filter's off-and-on when it was set for another
// response identifier, and the close. The stand-in driver notes every call; it never answers a
// frame, so requests end with a time-out after their driver calls.

#include "FakeDriverFixture.h"
#include "Iso15765Fixture.h"

#include <algorithm>
#include <cstdio>

namespace Iso15765Test {
namespace {

// A record as the stand-in driver notes it, written out: the entry, then its values in hex up to
// the last that is not 0 (the rest of the sixteen are 0).
std::string NotedRecord(std::string text) {
    for (auto values = std::count(text.begin(), text.end(), ' '); values < 16; ++values) text += " 0";
    return text;
}

// The records that switch the transport on, in their order: transmit (request) identifier with
// the flow control byte, receive (response) identifier with the first frame's PCI, the flow
// control frame (five 0, seven FF), on. SET_CONFIG gives 0 for the net flag, on any net: 80 and 0
// in the identifier and frame records (81 and 1 with 29-bit identifiers), 0 after the switch.
const std::vector<std::string> kConfigOn11Bit = {
    NotedRecord("canInstruction2 B7 4 1 80 0 0 7 E0 30"), NotedRecord("canInstruction B7 4 2 80 0 0 7 E8 10"),
    NotedRecord("canInstruction B7 4 3 0 0 0 0 0 0 FF FF FF FF FF FF FF"), NotedRecord("canInstruction B7 5 1 0")};
const std::vector<std::string> kConfigOn29Bit = {
    NotedRecord("canInstruction2 B7 4 1 81 18 DA 10 F1 30"), NotedRecord("canInstruction B7 4 2 81 18 DA F1 10 10"),
    NotedRecord("canInstruction B7 4 3 1 0 0 0 0 0 FF FF FF FF FF FF FF"), NotedRecord("canInstruction B7 5 1 0")};
// The receive filter's switch (off, then on) and the close carry the net's flag: 1 but on net 21,
// which makes 84 and 4 (85 and 5 with 29-bit identifiers).
const std::string kOffNet91 = NotedRecord("canInstruction B7 5 0 1"), kOffNet21 = NotedRecord("canInstruction B7 5 0 0");
const std::vector<std::string> kFilterOn11BitNet91 = {
    NotedRecord("canInstruction2 B7 4 1 84 0 0 7 E0 30"), NotedRecord("canInstruction B7 4 2 84 0 0 7 E8 10"),
    NotedRecord("canInstruction B7 4 3 4 0 0 0 0 0 FF FF FF FF FF FF FF"), NotedRecord("canInstruction B7 5 1 1")};
const std::vector<std::string> kFilterOn29BitNet91 = {
    NotedRecord("canInstruction2 B7 4 1 85 18 DA 10 F1 30"), NotedRecord("canInstruction B7 4 2 85 18 DA F1 10 10"),
    NotedRecord("canInstruction B7 4 3 5 0 0 0 0 0 FF FF FF FF FF FF FF"), NotedRecord("canInstruction B7 5 1 1")};

std::vector<std::string> Joined(std::vector<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

class Iso15765InterfaceTransport : public Iso15765Fixture, protected FakeDriverControl {
protected:
    static constexpr uint32_t kRecordsNet = 91;  // of no simulated ECU: late answers owed stay here

    void SetUp() override {
        Iso15765Fixture::SetUp();
        ASSERT_EQ(LoadError(), "");
        // The shared queue's table is made by a driver that makes it; the stand-in does not.
        ASSERT_EQ(SetConfig({}), 0u);
        can_ = std::make_unique<CZovCanDrvApi>("ZovCanDrvFake");
        ASSERT_EQ(can_->LoadDriver(), 0u) << can_->LastErrorText();
        SetResult("canRead", -1);  // nothing ever comes
        if (net_ == kNet) net_ = kRecordsNet;
    }
    // The handle connected on `net_` (7E0 / 7E8 configured), the driver's log emptied of it.
    void Open(std::vector<SConfig> extra = {}) {
        ASSERT_EQ(Connect(std::move(extra)), 0u);
        mark_ = Log().size();
    }
    // The driver's calls since Open or the last look, the instruction records only or all.
    std::vector<std::string> Since(bool instructionsOnly = true) {
        std::vector<std::string> all = Log(), out;
        for (size_t i = mark_; i < all.size(); ++i)
            if (!instructionsOnly || all[i].starts_with("canInstruction")) out.push_back(all[i]);
        mark_ = all.size();
        return out;
    }
    uint32_t Ask() {
        Bytes got;
        return Request(Hex("22F190"), got, -1, 0x7E0, 200);
    }
    size_t mark_ = 0;
};

// The records of each switch with 11- and 29-bit identifiers, on net 21 and on another net: on at
// SET_CONFIG, off and on again at the first transaction's receive filter, off at the close.
struct NetRecordsCase {
    const char* name;
    uint32_t net;
    bool ids29;
    std::vector<std::string> configOn, filterOffAndOn;
    std::string closeOff;
};

class Iso15765InterfaceTransportRecords : public Iso15765InterfaceTransport,
                                          public ::testing::WithParamInterface<NetRecordsCase> {
protected:
    void SetUp() override {
        net_ = GetParam().net;
        Iso15765InterfaceTransport::SetUp();
    }
};

TEST_P(Iso15765InterfaceTransportRecords, AtConfigurationFilterAndClose) {
    const NetRecordsCase& c = GetParam();
    if (c.ids29)
        Open({{0x10004, 1}, {0x10001, 0x18DA10F1}, {0x10002, 0x18DAF110}});
    else
        Open();
    ASSERT_EQ(SetConfig({{0x10009, 1}}), 0u);
    EXPECT_EQ(Since(), c.configOn);
    Bytes got;
    EXPECT_EQ(Request(Hex("22F190"), got, -1, c.ids29 ? 0x18DA10F1 : 0x7E0, 200), 0x30009u);
    EXPECT_EQ(Since(), c.filterOffAndOn);
    ASSERT_EQ(lib_.close(kHandle, can_.get()), 0u);
    EXPECT_EQ(Since(), std::vector<std::string>{c.closeOff});
}

INSTANTIATE_TEST_SUITE_P(
    Nets, Iso15765InterfaceTransportRecords,
    ::testing::Values(
        NetRecordsCase{"Ids11BitNet91", 91, false, kConfigOn11Bit, Joined({{kOffNet91}, kFilterOn11BitNet91}), kOffNet91},
        NetRecordsCase{"Ids29BitNet91", 91, true, kConfigOn29Bit, Joined({{kOffNet91}, kFilterOn29BitNet91}), kOffNet91},
        NetRecordsCase{"Ids11BitNet21", 21, false, kConfigOn11Bit, Joined({{kOffNet21}, kConfigOn11Bit}), kOffNet21},
        NetRecordsCase{"Ids29BitNet21", 21, true, kConfigOn29Bit, Joined({{kOffNet21}, kConfigOn29Bit}), kOffNet21}),
    [](const auto& info) { return std::string(info.param.name); });

// SET_CONFIG switches the transport on at the record of 0x10009, with the identifiers stored by
// the records before it; those after it are stored after.
TEST_F(Iso15765InterfaceTransport, SwitchesOnWithTheIdentifiersStoredBeforeIt) {
    Open();
    ASSERT_EQ(SetConfig({{0x10002, 0x7E9}, {0x10009, 1}, {0x10001, 0x7E1}}), 0u);
    EXPECT_EQ(Since(), (std::vector<std::string>{NotedRecord("canInstruction2 B7 4 1 80 0 0 7 E0 30"),
                                                 NotedRecord("canInstruction B7 4 2 80 0 0 7 E9 10"), kConfigOn11Bit[2],
                                                 kConfigOn11Bit[3]}));
}

TEST_F(Iso15765InterfaceTransport, SwitchesOffForAnyOtherValueAndOnlyAtAChange) {
    Open();
    ASSERT_EQ(SetConfig({{0x10009, 1}}), 0u);
    EXPECT_EQ(Since().size(), 4u);
    ASSERT_EQ(SetConfig({{0x10009, 1}}), 0u);  // no change, nothing sent
    EXPECT_EQ(Since(), std::vector<std::string>{});
    ASSERT_EQ(SetConfig({{0x10009, 0}}), 0u);
    EXPECT_EQ(Since(), std::vector<std::string>{kOffNet91});
    ASSERT_EQ(SetConfig({{0x10009, 0}}), 0u);
    EXPECT_EQ(Since(), std::vector<std::string>{});
    ASSERT_EQ(SetConfig({{0x10009, 1}}), 0u);
    EXPECT_EQ(Since().size(), 4u);
    ASSERT_EQ(SetConfig({{0x10009, 2}}), 0u);
    EXPECT_EQ(Since(), std::vector<std::string>{kOffNet91});
}

// The first record the interface refuses (each tried three times) ends the switch with its code;
// 0x10009 keeps its value, so the next SET_CONFIG switches again.
struct RefusalCase {
    const char* name;
    uint32_t kind, item;
    size_t sentBefore;  // records taken before the refused one
};

class Iso15765InterfaceTransportRefusal : public Iso15765InterfaceTransport,
                                          public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(Iso15765InterfaceTransportRefusal, StopsAtTheFirstRefusedRecord) {
    const RefusalCase& c = GetParam();
    Open();
    RefuseInstruction(c.kind, c.item, -6);
    EXPECT_EQ(SetConfig({{0x10009, 1}}), 0x10006u);
    const std::vector<std::string>& on = kConfigOn11Bit;
    std::vector<std::string> expected(on.begin(), on.begin() + ptrdiff_t(c.sentBefore));
    expected.insert(expected.end(), 3, on[c.sentBefore]);
    EXPECT_EQ(Since(), expected);
    RefuseInstruction(c.kind, c.item, 0);
    ASSERT_EQ(SetConfig({{0x10009, 1}}), 0u);
    EXPECT_EQ(Since(), on);
}

INSTANTIATE_TEST_SUITE_P(Records, Iso15765InterfaceTransportRefusal,
                         ::testing::Values(RefusalCase{"TransmitIdentifier", 4, 1, 0},
                                           RefusalCase{"ReceiveIdentifier", 4, 2, 1},
                                           RefusalCase{"FlowControlFrame", 4, 3, 2}, RefusalCase{"On", 5, 1, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

// At the start of a transaction a receive filter set for another response identifier (none yet,
// or another configured since) is set anew, and the transport that is on is first switched off
// and on again with the configured identifiers; it stays on from request to request.
TEST_F(Iso15765InterfaceTransport, TheFilterForAnotherResponseIdentifierSwitchesTheTransportOffAndOn) {
    Open();
    ASSERT_EQ(SetConfig({{0x10009, 1}}), 0u);
    Since();
    EXPECT_EQ(Ask(), 0x30009u);
    std::vector<std::string> calls = Since(false);
    ASSERT_GE(calls.size(), 8u);
    EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + 8),
              Joined({{kOffNet91}, kFilterOn11BitNet91, {"canDeleteFilterJ2534", "canSetFilterMode", "canSetFilterJ2534"}}));
    // The same response identifier: the transport stays on; the filter is still set each time.
    EXPECT_EQ(Ask(), 0x30009u);
    calls = Since(false);
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [](const std::string& l) { return l.starts_with("canInstruction"); }),
              0);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "canSetFilterJ2534"), 1);
    // Another response identifier: off and on again with it.
    ASSERT_EQ(SetConfig({{0x10001, 0x7E1}, {0x10002, 0x7E9}}), 0u);
    EXPECT_EQ(Since(), std::vector<std::string>{});
    EXPECT_EQ(Ask(), 0x30009u);
    EXPECT_EQ(Since(), (std::vector<std::string>{kOffNet91, NotedRecord("canInstruction2 B7 4 1 84 0 0 7 E1 30"),
                                                 NotedRecord("canInstruction B7 4 2 84 0 0 7 E9 10"),
                                                 kFilterOn11BitNet91[2], kFilterOn11BitNet91[3]}));
}

// Receiving only with the interface's transport, the filter is kept from request to request:
// set once for the response identifier, and again only for another one.
TEST_F(Iso15765InterfaceTransport, ReceivingOnlyKeepsTheFilterUntilTheResponseIdentifierChanges) {
    Open({{0x10008, 1}, {0x10009, 1}});
    std::vector<std::string> calls;
    auto filters = [&] { return std::count(calls.begin(), calls.end(), "canSetFilterJ2534"); };
    EXPECT_EQ(Ask(), 0x30009u);
    calls = Since(false);
    EXPECT_EQ(filters(), 1);
    EXPECT_EQ(Ask(), 0x30009u);
    calls = Since(false);
    EXPECT_EQ(filters(), 0);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "canDeleteFilterJ2534"), 0);
    ASSERT_EQ(SetConfig({{0x10002, 0x7E9}}), 0u);
    EXPECT_EQ(Ask(), 0x30009u);
    calls = Since(false);
    EXPECT_EQ(filters(), 1);
}

// The driver's handle, and its filter with it, goes with the close: the handle configured anew
// for the same response identifier sets its filter again, receiving only too (and switches the
// transport off and on for it).
TEST_F(Iso15765InterfaceTransport, AHandleClosedAndOpenedAgainSetsItsFilterAgain) {
    Open({{0x10008, 1}, {0x10009, 1}});
    EXPECT_EQ(Ask(), 0x30009u);
    ASSERT_EQ(lib_.close(kHandle, can_.get()), 0u);
    Open({{0x10008, 1}, {0x10009, 1}});
    EXPECT_EQ(Ask(), 0x30009u);
    const std::vector<std::string> calls = Since(false);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "canSetFilterJ2534"), 1);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), kOffNet91), 1);
}

// What the interface answers to the switch at the filter is the transaction's to find out: a
// refused switch still has the filter set and the request sent. The filter then stands for the
// response identifier, so the next transaction does not switch again.
TEST_F(Iso15765InterfaceTransport, ARefusedSwitchAtTheFilterStillSendsTheRequest) {
    Open({{0x10009, 1}});
    RefuseInstruction(5, 0, -6);
    EXPECT_EQ(Ask(), 0x30009u);
    EXPECT_EQ(Calls("canSend"), 1);
    EXPECT_EQ(Calls("canSetFilterJ2534"), 1);
    RefuseInstruction(5, 0, 0);
    Since();
    EXPECT_EQ(Ask(), 0x30009u);
    EXPECT_EQ(Since(), std::vector<std::string>{});
    EXPECT_EQ(Calls("canSend"), 2);
}

// PClose switches the transport off before it closes the driver's handle, and clears 0x10009:
// the next configuration of the handle switches it on again.
TEST_F(Iso15765InterfaceTransport, CloseSwitchesItOffFirst) {
    Open({{0x10009, 1}});
    ASSERT_EQ(lib_.close(kHandle, can_.get()), 0u);
    std::vector<std::string> calls = Since(false);
    const auto off = std::find(calls.begin(), calls.end(), kOffNet91);
    ASSERT_NE(off, calls.end());
    EXPECT_NE(std::find(off, calls.end(), "canClose"), calls.end());
    Open({{0x10009, 1}});
    ASSERT_EQ(SetConfig({{0x10009, 1}}), 0u);
    EXPECT_EQ(Since(), std::vector<std::string>{});  // switched on by Open's configuration already
    ASSERT_EQ(lib_.close(kHandle, can_.get()), 0u);
    Open();
    ASSERT_EQ(lib_.close(kHandle, can_.get()), 0u);
    EXPECT_EQ(Since(), std::vector<std::string>{});  // off: nothing to switch
}

}  // namespace
}  // namespace Iso15765Test
