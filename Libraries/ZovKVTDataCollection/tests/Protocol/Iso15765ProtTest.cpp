// The ISO 15765 adapter: SET_CONFIG list per comparam spec, request framing, baud rate and
// time-out, against the scripted stand-in of the pass-through library.

#include "FakeComparams.h"
#include "PassThruStubFixture.h"

#include <Zov/KVTDataCollection/Errors/ZovKVTError.h>
#include <Zov/KVTDataCollection/Protocol/Iso15765Prot.h>
#include <Zov/PassThruBinding/Zov00132Api.h>

#include <memory>

namespace {

using KVTTest::FakeDiagComm;
using P = KVTSetConfigParam;
// A diag comm of a service whose comparam spec has the given ID.
using SpecDiagComm = FakeDiagComm;

// Three families of comparam specs. The maker's spec has its own comparam names, the two CPS specs
// put their spec ID in front of each comparam ID, and the two stacks share the ISO_15765_2 names
// and differ in where P2 and P2* are found.
const std::u16string kMakerSpec = u"ISO.COMPARAM.ID";
const std::u16string kUdsSpec = u"COMPARAM-SPEC.UDS_CPS";
const std::u16string kKwpSpec = u"COMPARAM-SPEC.KWP_on_CAN_CPS";
const std::u16string kUdsStack = u"ISO_15765_3_on_ISO_15765_2";
const std::u16string kKwpStack = u"ISO_14230_3_on_ISO_15765_2";

// Identifiers are plain decimal numbers here: 2016 is 0x7E0, 2024 is 0x7E8 and the address 241 is
// 0xF1. BAUDRATE and TIMEOUT are read by their own getters and do not appear in the SET_CONFIG
// list.
SpecDiagComm MakerComparams() {
    SpecDiagComm d(kMakerSpec);
    d.Set(u"ISO.COMPARAM.BSMax.ID", u"8").Set(u"ISO.COMPARAM.STMin.ID", u"20");
    d.Set(u"ISO.COMPARAM.ZOVSA.ID", u"241").Set(u"ISO.COMPARAM.ZOVSREQID.ID", u"2016");
    d.Set(u"ISO.COMPARAM.ZOVSRESID.ID", u"2024").Set(u"ISO.COMPARAM.AddressMode.ID", u"0");
    d.Set(u"ISO.COMPARAM.ZOVS11B29BID.ID", u"0").Set(u"ISO.COMPARAM.ZOVSFDLC.ID", u"1");
    d.Set(u"ISO.COMPARAM.ZOV_SPECIFIC_NO_FLOW_CONTROL.ID", u"1");
    d.Set(u"ISO.COMPARAM.BAUDRATE.ID", u"500000").Set(u"ISO.COMPARAM.TIMEOUT.ID", u"2000");
    return d;
}

// CAN identifiers come as byte fields in hex text, so "07E0" is the two bytes 07 and E0. Block
// size and separation time are absent from this set, and its tests expect a block size of 0.
SpecDiagComm OdxComparams(const std::u16string& spec) {
    SpecDiagComm d(spec);
    const std::u16string prefix = spec + u".COMPARAM.";
    d.Set(prefix + u"AddressExtension", u"0");
    d.Set(prefix + u"PhysicalRequestCANID", u"07E0", DATATYPE_A_BYTEFIELD);
    d.Set(prefix + u"PhysicalResponseCANID", u"07E8", DATATYPE_A_BYTEFIELD);
    d.Set(prefix + u"AddressingScheme", u"0");
    return d;
}

// The decimal identifiers are 29-bit ones: 416944369 is 0x18DA10F1 and 417001744 is 0x18DAF110.
// The request format 10 is binary 1010 and stands for both the address mode and the identifier
// length. P2, P2* and the baud rate are left out; tests that need them add them.
SpecDiagComm StackComparams(const std::u16string& spec) {
    SpecDiagComm d(spec);
    d.Set(u"ISO_15765_2.CP_BlockSize", u"15").Set(u"ISO_15765_2.CP_StMin", u"10");
    d.Set(u"ISO_15765_2.CP_CanPhysReqExtAddr", u"85").Set(u"ISO_15765_2.CP_CanPhysReqId", u"416944369");
    d.Set(u"ISO_15765_2.CP_CanRespUSDTId", u"417001744").Set(u"ISO_15765_2.CP_CanPhysReqFormat", u"10");
    d.Set(u"ISO_15765_2.CP_CanFillerByteHandling", u"1");
    return d;
}

class IsoProtTest : public KVTTest::PassThruStubTest {
protected:
    void SetUp() override {
        PassThruStubTest::SetUp();
        api = std::make_unique<CZov00132Api>(KVTTest::StubFolder());
        ASSERT_EQ(api->Connect(6, ZOV_PASSTHRU_CONNECT_ANY_PROTOCOL), 0u);
    }
    // Reverse order of creation: the adapter goes before the binding whose raw pointer it was
    // handed, and the binding goes before the base fixture cleans up.
    void TearDown() override {
        adapter.reset();
        api.reset();
        PassThruStubTest::TearDown();
    }
    // Counts calls, not parameters: one SET_CONFIG call carries the whole list. Tests use a count
    // of 0 to show that an error came before anything reached the library.
    size_t SetConfigCalls() const {
        size_t n = 0;
        for (const ZovStubCall& call : CallsOf("PassThruIoctl"))
            if (call.arg1 == ZOV_PASSTHRU_IOCTL_SET_CONFIG && !call.inputNull) ++n;
        return n;
    }
    // The value of one parameter in the last list sent.
    uint32_t Sent(uint32_t parameter) const {
        for (const KVTSetConfigParam& p : adapter->fn_GetLastConfigList())
            if (p.Parameter == parameter) return p.Value;
        // A missing parameter fails the test without ending it. The returned 0 could match an
        // expected 0, so this recorded failure is what keeps such a comparison from passing.
        ADD_FAILURE() << "parameter 0x" << std::hex << parameter << " not sent";
        return 0;
    }

    std::unique_ptr<CZov00132Api> api;
    std::unique_ptr<CZovKVTIsoProt> adapter = std::make_unique<CZovKVTIsoProt>();
};

// Each setting gets a different number, so two swapped fields would show up in the list. The order
// is not numeric: 0x10006 comes after 0x10008 and 0x10009. The pairs 0x17 and 0x18 are 0 without
// any setting behind them.
TEST(Iso15765ConfigTest, ListHoldsThirteenPairsInTheLibrarysOrder) {
    KVTIso15765Settings s;
    s.blockSize = 1;
    s.separationTime = 2;
    s.addressExtension = 3;
    s.requestId = 4;
    s.responseId = 5;
    s.addressMode = 6;
    s.ids29Bit = 7;
    s.fillerHandling = 8;
    s.noRequest = 9;
    s.noFlowControl = 10;
    s.fixedService35 = 11;
    const std::vector<P> golden{{0x17, 0},     {0x18, 0},     {0x1E, 1},     {0x1F, 2},     {0x10000, 3},
                                {0x10001, 4},  {0x10002, 5},  {0x10003, 6},  {0x10004, 7},  {0x10005, 8},
                                {0x10008, 9},  {0x10009, 10}, {0x10006, 11}};
    EXPECT_EQ(fn_BuildIso15765ConfigList(s), golden);
    // Assigning even 0 adds a fourteenth pair at the end. Whether the setting is present decides,
    // not its value; left unset, the parameter is not sent.
    s.isoTpOnly = 0;
    std::vector<P> withIsoTp = golden;
    withIsoTp.push_back({0x1000A, 0});
    EXPECT_EQ(fn_BuildIso15765ConfigList(s), withIsoTp);
}

// The second argument is the number of bytes to use. Two bytes give 0x18 << 8 | 0xDA = 0x18DA,
// none give 0, and five give no value at all, whatever the bytes hold.
TEST(Iso15765ConfigTest, CanIdentifierBytesAreBigEndianAndAtMostFour) {
    const uint8_t bytes[] = {0x18, 0xDA, 0x10, 0xF1, 0x00};
    EXPECT_EQ(fn_CanIdFromBytes(bytes, 0), 0u);
    EXPECT_EQ(fn_CanIdFromBytes(bytes, 2), 0x18DAu);
    EXPECT_EQ(fn_CanIdFromBytes(bytes, 4), 0x18DA10F1u);
    EXPECT_EQ(fn_CanIdFromBytes(bytes, 5), std::nullopt);
}

// The identifier always takes four bytes in front of the request, high byte first. With address
// mode 1 the low byte of the address extension follows it: 0x1234 contributes 0x34. With mode 0
// the extension is ignored. An identifier of 0xF8DA10F1 is masked to 0x18DA10F1.
TEST(Iso15765ConfigTest, RequestMessageCarriesIdentifierAndAddressByte) {
    const KVTByteArray pdu{0x22, 0xF1, 0x90};
    EXPECT_EQ(fn_WrapIso15765Request(pdu, 0x18DA10F1, 0, 0x1234),
              (KVTByteArray{0x18, 0xDA, 0x10, 0xF1, 0x22, 0xF1, 0x90}));
    EXPECT_EQ(fn_WrapIso15765Request(pdu, 0x18DA10F1, 1, 0x1234),
              (KVTByteArray{0x18, 0xDA, 0x10, 0xF1, 0x34, 0x22, 0xF1, 0x90}));
    // Bits above the 29 identifier bits are dropped.
    EXPECT_EQ(fn_WrapIso15765Request({}, 0xF8DA10F1, 0, 0), (KVTByteArray{0x18, 0xDA, 0x10, 0xF1}));
}

// The golden list is the comparam set in the library's order, with 0 for the parameters that have
// no comparam in it, such as 0x10008 and 0x10006.
TEST_F(IsoProtTest, MakerSpecSendsItsComparamsAsSetConfig) {
    SpecDiagComm d = MakerComparams();
    EXPECT_EQ(adapter->fn_Configure(&d, api.get(), nullptr), 0u);
    EXPECT_EQ(SetConfigCalls(), 1u);
    const std::vector<P> golden{{0x17, 0},     {0x18, 0},      {0x1E, 8},     {0x1F, 20},    {0x10000, 241},
                                {0x10001, 2016}, {0x10002, 2024}, {0x10003, 0}, {0x10004, 0}, {0x10005, 1},
                                {0x10008, 0},  {0x10009, 1},   {0x10006, 0}};
    EXPECT_EQ(adapter->fn_GetLastConfigList(), golden);
    EXPECT_EQ(adapter->fn_GetBaudrate(&d, nullptr), 500000u);
    EXPECT_EQ(adapter->fn_GetTimeout(&d, nullptr), 2000u);

    // This comparam is optional, so its absence above was no error. The second fn_Configure builds
    // a new list instead of appending to the first: 14 pairs, not 27.
    d.Set(u"ISO.COMPARAM.ZOV_SPECIFIC_ISO_TP_ONLY.ID", u"1");
    adapter->fn_Configure(&d, api.get(), nullptr);
    ASSERT_EQ(adapter->fn_GetLastConfigList().size(), 14u);
    EXPECT_EQ(adapter->fn_GetLastConfigList().back(), (P{0x1000A, 1}));
}

TEST_F(IsoProtTest, OdxSpecsAssembleIdentifiersAndSet29BitAboveStandardRange) {
    struct Case {
        const char16_t* request;
        const char16_t* response;
        uint32_t requestId;
        uint32_t ids29Bit;
    };
    // These specs have no comparam for the identifier length, so it follows from the values: 0x7FF
    // is the highest 11-bit identifier, and 0x800 sets the flag. A long response identifier is
    // enough even when the request is 0x7E0. An empty byte field counts as identifier 0 and not as
    // a missing comparam.
    const Case cases[] = {
        {u"07FF", u"07E8", 0x7FF, 0},
        {u"0800", u"07E8", 0x800, 1},
        {u"07E0", u"18DAF110", 0x7E0, 1},
        {u"18DA10F1", u"18DAF110", 0x18DA10F1, 1},
        {u"", u"07E8", 0, 0},
    };
    // The same adapter runs through all cases, so the flag has to be worked out anew each time:
    // the last case expects 0 right after two cases that set it.
    for (const std::u16string& spec : {kUdsSpec, kKwpSpec}) {
        for (const Case& c : cases) {
            SpecDiagComm d = OdxComparams(spec);
            d.Set(spec + u".COMPARAM.PhysicalRequestCANID", c.request, DATATYPE_A_BYTEFIELD);
            d.Set(spec + u".COMPARAM.PhysicalResponseCANID", c.response, DATATYPE_A_BYTEFIELD);
            adapter->fn_Configure(&d, api.get(), nullptr);
            EXPECT_EQ(Sent(Iso15765Param::REQUEST_ID), c.requestId);
            EXPECT_EQ(Sent(Iso15765Param::IDS_29_BIT), c.ids29Bit);
            EXPECT_EQ(Sent(Iso15765Param::ISO15765_BS), 0u);
            EXPECT_EQ(Sent(Iso15765Param::EXACT_LENGTH_FRAMES), 0u);
            EXPECT_EQ(adapter->fn_GetLastConfigList().size(), 13u);
        }
    }
}

// 4660 is 0x1234. With addressing scheme 0 the extension is configured but adds no byte to the
// request.
TEST_F(IsoProtTest, OdxSpecFramesRequestsWithItsIdentifier) {
    SpecDiagComm d = OdxComparams(kUdsSpec);
    d.Set(kUdsSpec + u".COMPARAM.PhysicalRequestCANID", u"18DA10F1", DATATYPE_A_BYTEFIELD);
    d.Set(kUdsSpec + u".COMPARAM.AddressExtension", u"4660");
    adapter->fn_Configure(&d, api.get(), nullptr);
    KVTByteArray pdu{0x22, 0xF1, 0x90};
    // Both filters change the bytes in place: In puts the header in front, Out takes it off again,
    // which leaves the bare request for the second half of the test.
    adapter->fn_FilterRequestIn(pdu);
    EXPECT_EQ(pdu, (KVTByteArray{0x18, 0xDA, 0x10, 0xF1, 0x22, 0xF1, 0x90}));
    adapter->fn_FilterRequestOut(pdu);
    EXPECT_EQ(pdu, (KVTByteArray{0x22, 0xF1, 0x90}));

    // Scheme 1 adds the byte 0x34, so the header grows from 4 to 5 bytes. Out has to follow the
    // current configuration: removing 4 bytes here would leave 34 22 F1 90.
    d.Set(kUdsSpec + u".COMPARAM.AddressingScheme", u"1");
    adapter->fn_Configure(&d, api.get(), nullptr);
    adapter->fn_FilterRequestIn(pdu);
    EXPECT_EQ(pdu, (KVTByteArray{0x18, 0xDA, 0x10, 0xF1, 0x34, 0x22, 0xF1, 0x90}));
    adapter->fn_FilterRequestOut(pdu);
    EXPECT_EQ(pdu, (KVTByteArray{0x22, 0xF1, 0x90}));
}

// The value would fit into 29 bits, as the first byte is 00; the length of five bytes alone is the
// reason for the refusal. The error text uses the maker's name ZOVSRESID although the comparam is
// PhysicalResponseCANID.
TEST_F(IsoProtTest, IdentifierLongerThanFourBytesIsRefused) {
    SpecDiagComm d = OdxComparams(kUdsSpec);
    d.Set(kUdsSpec + u".COMPARAM.PhysicalResponseCANID", u"0018DAF110", DATATYPE_A_BYTEFIELD);
    try {
        adapter->fn_Configure(&d, api.get(), nullptr);
        FAIL() << "no error";
    } catch (const CZovKVTErrorProtocol& e) {
        EXPECT_EQ(e.fn_GetErrorCode(), DATA_DATA_SIZE);
        EXPECT_EQ(e.fn_GetErrorString(), u"ISO_Protocol - ZOVSRESID");
    }
    EXPECT_EQ(SetConfigCalls(), 0u);
}

// Format 10 (binary 1010) turns on both extended addressing and 29-bit identifiers, while format 5
// (0101) turns both off, even though the identifiers in the set still need 29 bits. For the stacks
// the format decides, not the size of the identifier.
TEST_F(IsoProtTest, ProtocolStacksReadFormatBitsAndP2MaxInMicroseconds) {
    for (const std::u16string& spec : {kUdsStack, kKwpStack}) {
        SpecDiagComm d = StackComparams(spec);
        d.Set(u"ISO_11898_2_DWCAN.CP_Baudrate", u"250000");
        adapter->fn_Configure(&d, api.get(), nullptr);
        const std::vector<P> golden{{0x17, 0}, {0x18, 0}, {0x1E, 15}, {0x1F, 10}, {0x10000, 85},
                                    {0x10001, 0x18DA10F1}, {0x10002, 0x18DAF110}, {0x10003, 1}, {0x10004, 1},
                                    {0x10005, 1}, {0x10008, 0}, {0x10009, 0}, {0x10006, 0}};
        EXPECT_EQ(adapter->fn_GetLastConfigList(), golden);
        EXPECT_EQ(adapter->fn_GetBaudrate(&d, nullptr), 250000u);

        d.Set(u"ISO_15765_2.CP_CanPhysReqFormat", u"5");
        adapter->fn_Configure(&d, api.get(), nullptr);
        EXPECT_EQ(Sent(Iso15765Param::EXTENDED_ADDRESSING), 0u);
        EXPECT_EQ(Sent(Iso15765Param::IDS_29_BIT), 0u);
    }
    // The time-out needs P2 alone, without the rest of the stack's comparams. Microseconds become
    // milliseconds by whole-number division: 150000 gives 150, and 999 gives 0.
    SpecDiagComm uds(kUdsStack);
    uds.Set(u"ISO_15765_3.CP_P2Max", u"150000");
    EXPECT_EQ(adapter->fn_GetTimeout(&uds, nullptr), 150u);
    SpecDiagComm kwp(kKwpStack);
    kwp.Set(u"ISO_14230_3.CP_P2Max", u"999");
    EXPECT_EQ(adapter->fn_GetTimeout(&kwp, nullptr), 0u);
}

// P2*, the wait after a response pending, goes to the library after the 13 pairs when the stack
// gives it, in milliseconds (a client's override applies), and P2 with it: the library then times
// the exchange, waiting P2 for the first answer and max(P2, P2*) after each response pending, so
// a write may take P2 + max(P2, P2*).
TEST_F(IsoProtTest, ProtocolStacksSendP2StarAndP2InMilliseconds) {
    for (const std::u16string& spec : {kUdsStack, kKwpStack}) {
        // The comparams for P2 and P2* belong to the upper layer of the stack: ISO_15765_3 for UDS
        // and ISO_14230_3 for KWP.
        const std::u16string p2Star = spec == kUdsStack ? u"ISO_15765_3.CP_P2Star" : u"ISO_14230_3.CP_P2Star";
        const std::u16string p2 = spec == kUdsStack ? u"ISO_15765_3.CP_P2Max" : u"ISO_14230_3.CP_P2Max";
        SpecDiagComm d = StackComparams(spec);
        d.Set(p2Star, u"5000000").Set(p2, u"150000");
        adapter->fn_Configure(&d, api.get(), nullptr);
        const std::vector<P>& list = adapter->fn_GetLastConfigList();
        ASSERT_EQ(list.size(), 15u);
        EXPECT_EQ(list[13], (P{Iso15765Param::RESPONSE_PENDING_MS, 5000}));
        EXPECT_EQ(list[14], (P{Iso15765Param::RESPONSE_TIMEOUT_MS, 150}));
        EXPECT_EQ(adapter->fn_GetTimeout(&d, nullptr), 150u);
        // 150 + max(150, 5000) = 5150.
        EXPECT_EQ(adapter->fn_GetWriteTimeout(&d, nullptr), 5150u);

        const KVTComparamOverrides overrides{{p2Star, u"2500000"}};
        adapter->fn_Configure(&d, api.get(), &overrides);
        EXPECT_EQ(Sent(Iso15765Param::RESPONSE_PENDING_MS), 2500u);
        // No overrides are passed to this call, yet the overridden P2* counts: 150 + 2500 = 2650.
        // The write time-out builds on what the last fn_Configure stored, so it has to be asked
        // for after configuring.
        EXPECT_EQ(adapter->fn_GetWriteTimeout(&d, nullptr), 2650u);

        // A P2* below P2: the library still waits P2 after a response pending.
        const KVTComparamOverrides shortPending{{p2Star, u"100000"}};
        adapter->fn_Configure(&d, api.get(), &shortPending);
        EXPECT_EQ(Sent(Iso15765Param::RESPONSE_PENDING_MS), 100u);
        // The larger of the two waits is the 150 of P2, so the result is 150 + 150 = 300 and not
        // 250.
        EXPECT_EQ(adapter->fn_GetWriteTimeout(&d, nullptr), 300u);
    }
    // The other specs name no P2*: the library keeps its default and the write its time-out.
    SpecDiagComm maker = MakerComparams();
    // The adapter still comes from a stack with P2*. Configuring another spec must drop that
    // value, or the list would be longer than 13 and the write time-out above the maker's 2000.
    adapter->fn_Configure(&maker, api.get(), nullptr);
    EXPECT_EQ(adapter->fn_GetLastConfigList().size(), 13u);
    EXPECT_EQ(adapter->fn_GetWriteTimeout(&maker, nullptr), 2000u);
}

// All three overrides name comparams that exist in the set. The block size changes from 8 to 2,
// while the baud rate and time-out getters return the comparams' own values although they receive
// the same overrides.
TEST_F(IsoProtTest, OverridesChangeTheConfigurationButNotBaudrateOrTimeout) {
    SpecDiagComm d = MakerComparams();
    const KVTComparamOverrides overrides{{u"ISO.COMPARAM.BSMax.ID", u"2"},
                                         {u"ISO.COMPARAM.BAUDRATE.ID", u"125000"},
                                         {u"ISO.COMPARAM.TIMEOUT.ID", u"50"}};
    adapter->fn_Configure(&d, api.get(), &overrides);
    EXPECT_EQ(Sent(Iso15765Param::ISO15765_BS), 2u);
    EXPECT_EQ(adapter->fn_GetBaudrate(&d, &overrides), 500000u);
    EXPECT_EQ(adapter->fn_GetTimeout(&d, &overrides), 2000u);
}

// The spec ID selects the comparams to read. BAUDRATE is present under the maker's name, but with
// a foreign spec it is not looked at and the getters answer 0. fn_Configure is stricter and
// throws.
TEST_F(IsoProtTest, UnservedSpecGivesZeroAndIsNotConfigured) {
    SpecDiagComm d(u"OTHER.COMPARAM.ID");
    d.Set(u"ISO.COMPARAM.BAUDRATE.ID", u"500000");
    EXPECT_EQ(adapter->fn_GetBaudrate(&d, nullptr), 0u);
    EXPECT_EQ(adapter->fn_GetTimeout(&d, nullptr), 0u);
    EXPECT_THROW(adapter->fn_Configure(&d, api.get(), nullptr), CZovKVTErrorProtocol);
    EXPECT_EQ(SetConfigCalls(), 0u);
}

// The code the library returned is passed on unchanged in the exception; the text is fixed.
TEST_F(IsoProtTest, FailedSetConfigIsAnErrorWithTheLibrarysCode) {
    SpecDiagComm d = MakerComparams();
    stub->QueueResult("PassThruIoctl", 0x30007);
    try {
        adapter->fn_Configure(&d, api.get(), nullptr);
        FAIL() << "no error";
    } catch (const CZovKVTErrorProtocol& e) {
        EXPECT_EQ(e.fn_GetErrorCode(), 0x30007u);
        EXPECT_EQ(e.fn_GetErrorString(), u"ISO Protocol - Configure");
    }
}

// One row per removed comparam: the spec selects the full set, and text is the message expected
// for the gap. The name becomes the last part of the test's name, so it must be unique and made of
// letters and digits.
struct MissingCase {
    const char* name;
    std::u16string spec;
    std::u16string comparam;
    std::u16string text;
};

class IsoMissingTest : public IsoProtTest, public ::testing::WithParamInterface<MissingCase> {};

TEST_P(IsoMissingTest, MissingComparamStopsBeforeAnythingIsSent) {
    const MissingCase& c = GetParam();
    // Starts from the complete set of the spec, with both stacks in the last branch, so the
    // comparam removed next is the single gap and the error can't come from another one.
    SpecDiagComm d = c.spec == kMakerSpec                     ? MakerComparams()
                     : c.spec == kUdsSpec || c.spec == kKwpSpec ? OdxComparams(c.spec)
                                                                : StackComparams(c.spec);
    d.Remove(c.comparam);
    try {
        adapter->fn_Configure(&d, api.get(), nullptr);
        FAIL() << "no error";
    } catch (const CZovKVTErrorProtocol& e) {
        EXPECT_EQ(e.fn_GetErrorCode(), DATA_DATA_MISSING_ODX_COMPONENT);
        EXPECT_EQ(e.fn_GetErrorString(), c.text);
    }
    // All required comparams are read before the list is sent, so one gap keeps the library's
    // configuration as it was.
    EXPECT_EQ(SetConfigCalls(), 0u);
}

// The CPS specs reuse the maker's texts: a missing AddressExtension is reported as ZOVSA and
// AddressingScheme as AddressMode. The stacks have texts of their own, and their prefix differs
// even within KWP, between the request identifier and the filler handling. A change to any of
// these texts has to be made here too.
INSTANTIATE_TEST_SUITE_P(
    Comparams, IsoMissingTest,
    ::testing::Values(
        MissingCase{"MakerBS", kMakerSpec, u"ISO.COMPARAM.BSMax.ID", u"ISO_Protocol - BS Max"},
        MissingCase{"MakerSTMin", kMakerSpec, u"ISO.COMPARAM.STMin.ID", u"ISO_Protocol - STMin"},
        MissingCase{"MakerSA", kMakerSpec, u"ISO.COMPARAM.ZOVSA.ID", u"ISO_Protocol - ZOVSA"},
        MissingCase{"MakerReq", kMakerSpec, u"ISO.COMPARAM.ZOVSREQID.ID", u"ISO_Protocol - ZOVSREQID"},
        MissingCase{"MakerRes", kMakerSpec, u"ISO.COMPARAM.ZOVSRESID.ID", u"ISO_Protocol - ZOVSRESID"},
        MissingCase{"MakerMode", kMakerSpec, u"ISO.COMPARAM.AddressMode.ID", u"ISO_Protocol - AddressMode"},
        MissingCase{"Maker29", kMakerSpec, u"ISO.COMPARAM.ZOVS11B29BID.ID", u"ISO_Protocol - ZOVS11B29BID"},
        MissingCase{"MakerFiller", kMakerSpec, u"ISO.COMPARAM.ZOVSFDLC.ID", u"ISO_Protocol - ZOVSFDLC"},
        MissingCase{"UdsExt", kUdsSpec, u"COMPARAM-SPEC.UDS_CPS.COMPARAM.AddressExtension", u"ISO_Protocol - ZOVSA"},
        MissingCase{"UdsReq", kUdsSpec, u"COMPARAM-SPEC.UDS_CPS.COMPARAM.PhysicalRequestCANID",
                    u"ISO_Protocol - ZOVSREQID"},
        MissingCase{"KwpRes", kKwpSpec, u"COMPARAM-SPEC.KWP_on_CAN_CPS.COMPARAM.PhysicalResponseCANID",
                    u"ISO_Protocol - ZOVSRESID"},
        MissingCase{"KwpMode", kKwpSpec, u"COMPARAM-SPEC.KWP_on_CAN_CPS.COMPARAM.AddressingScheme",
                    u"ISO_Protocol - AddressMode"},
        MissingCase{"UdsStackBS", kUdsStack, u"ISO_15765_2.CP_BlockSize", u"UDS_2.2.0_Protocol - BS Max"},
        MissingCase{"UdsStackFormat", kUdsStack, u"ISO_15765_2.CP_CanPhysReqFormat",
                    u"UDS_2.2.0_Protocol - Addressmode"},
        MissingCase{"KwpStackReq", kKwpStack, u"ISO_15765_2.CP_CanPhysReqId", u"KWP2000_2.2.0_Protocol - RequestId"},
        MissingCase{"KwpStackFiller", kKwpStack, u"ISO_15765_2.CP_CanFillerByteHandling",
                    u"KWP2000_Protocol - Filler Handling"}),
    [](const auto& info) { return std::string(info.param.name); });

// Values are stored as they are read, and an error does not undo this. The address 241 and the
// request identifier 2016 come before the missing response identifier, so after the exception the
// adapter holds them although nothing was sent.
TEST_F(IsoProtTest, ValuesReadBeforeAMissingComparamStayStored) {
    SpecDiagComm d = MakerComparams();
    d.Remove(u"ISO.COMPARAM.ZOVSRESID.ID");
    EXPECT_THROW(adapter->fn_Configure(&d, api.get(), nullptr), CZovKVTErrorProtocol);
    EXPECT_EQ(adapter->fn_GetAddressExtension(), 241u);
    EXPECT_EQ(adapter->fn_GetRequestId(), 2016u);
}

// The comparam set is complete, so the null binding is the one thing wrong. It gives the system
// error type, unlike missing comparams and library refusals, which give CZovKVTErrorProtocol.
TEST_F(IsoProtTest, MissingBindingIsAnEngineErrorNotACrash) {
    SpecDiagComm d = MakerComparams();
    EXPECT_THROW(adapter->fn_Configure(&d, nullptr, nullptr), CZovKVTErrorSystem);
}

}  // namespace
