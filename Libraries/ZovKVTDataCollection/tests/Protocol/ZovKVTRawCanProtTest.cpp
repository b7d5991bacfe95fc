// The raw CAN adapter: filter configuration record, clear operations and response filters,
// against the scripted stand-in of the pass-through library.

#include "FakeComparams.h"
#include "PassThruStubFixture.h"

#include <Zov/KVTDataCollection/Errors/ZovKVTError.h>
#include <Zov/KVTDataCollection/Protocol/ZovKVTRawCanProt.h>
#include <Zov/PassThruBinding/Zov00132Api.h>
#include <Zov/Platform/Text.h>

#include <memory>

namespace {

using KVTTest::FakeDiagComm;
using ::testing::ElementsAre;

// Drives CZovKVTRawCanProt through the CZov00132Api binding and inspects the calls that the stub
// library recorded. fn_Configure reads comparams into a filter record and sends it as one ioctl;
// fn_PreService and fn_PostService then clear the receive buffer and the message filters if the
// configured flags say so. fn_AddResponseFilter combines a pattern and a mask PDU with that same
// record, so it depends on an earlier fn_Configure. Started filters are remembered by id until
// fn_ClearResponseFilters stops them. Failures surface either as exceptions or as returned library
// codes, depending on the operation.
const std::u16string kMask = u"RAWCAN.COMPARAM.FILTERIDMASK.ID";
const std::u16string kPattern = u"RAWCAN.COMPARAM.FILTERIDPATTERN.ID";
const std::u16string kIdType = u"RAWCAN.COMPARAM.FILTERTYPECANID.ID";
const std::u16string kFrameType = u"RAWCAN.COMPARAM.FILTERTYPECANFRAME.ID";
const std::u16string kDataMask = u"RAWCAN.COMPARAM.FILTERDATAMASK.ID";
const std::u16string kDataPattern = u"RAWCAN.COMPARAM.FILTERDATAPATTERN.ID";
const std::u16string kClearRx = u"RAWCAN.COMPARAM.CLEARRXBUFFERBEFOREREAD.ID";
const std::u16string kClearFilters = u"RAWCAN.COMPARAM.CLEARFILTERAFTERREAD.ID";
const std::u16string kExtended = u"RAWCAN.COMPARAM.EXTENDEDRESPONSEFILTER.ID";
const std::u16string kBaudrate = u"RAWCAN.COMPARAM.BAUDRATE.ID";
const std::u16string kTimeout = u"RAWCAN.COMPARAM.TIMEOUT.ID";
const std::u16string kInitHw = u"RAWCAN.COMPARAM.INITHW.ID";

// The six filter comparams every raw CAN configuration needs.
FakeDiagComm FilterComparams() {
    FakeDiagComm d;
    // The texts are decimal: 4294967295 is 0xFFFFFFFF and 2024 is 0x7E8. Later expectations rest
    // on these values, so changing one here changes the golden bytes of several tests.
    d.Set(kMask, u"4294967295").Set(kPattern, u"2024").Set(kIdType, u"0").Set(kFrameType, u"2");
    d.Set(kDataMask, u"FF00FF00FF00FF00", DATATYPE_A_BYTEFIELD);
    // One byte field is written with the 0x prefix and the other without, so both spellings pass
    // through the configuration.
    d.Set(kDataPattern, u"0x0102030405060708", DATATYPE_A_BYTEFIELD);
    return d;
}

// Gives each test a fresh adapter and a binding already connected to a raw CAN channel. The
// adapter does not own the binding; tests pass it to each call that needs it.
class RawCanTest : public KVTTest::PassThruStubTest {
protected:
    void SetUp() override {
        PassThruStubTest::SetUp();
        api = std::make_unique<CZov00132Api>(KVTTest::StubFolder());
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs on an
        // unconnected channel.
        ASSERT_EQ(api->Connect(ZOV_PASSTHRU_PROTOCOL_RAW_CAN, ZOV_PASSTHRU_CONNECT_ANY_PROTOCOL), 0u);
    }
    void TearDown() override {
        // Released in the reverse order of use: the adapter, then the binding, and only then the
        // base fixture's own state.
        adapter.reset();
        api.reset();
        PassThruStubTest::TearDown();
    }
    // Picks the recorded ioctls with one control code, in call order. Configuration and clear
    // operations share PassThruIoctl, so counting by function name alone would mix them.
    std::vector<ZovStubCall> Ioctls(uint32_t id) const {
        std::vector<ZovStubCall> found;
        for (const ZovStubCall& call : CallsOf("PassThruIoctl"))
            if (call.arg1 == id) found.push_back(call);
        return found;
    }
    // An expected raw CAN response: 8 leading bytes, the identifier, an unused byte, data.
    static KVTByteArray Pdu(uint32_t identifier, std::initializer_list<uint8_t> data) {
        // The filler values 0xEE and 0xDD are not zero, so they would show up in a filter message
        // if the adapter copied bytes it should skip.
        KVTByteArray pdu(8, 0xEE);
        // Low byte first: 0x7E8 is appended as E8 07 00 00 at offsets 8 to 11. Data then begins at
        // offset 13, after the unused byte.
        for (int i = 0; i < 4; ++i) pdu.push_back(uint8_t(identifier >> (8 * i)));
        pdu.push_back(0xDD);
        pdu.insert(pdu.end(), data);
        return pdu;
    }

    std::unique_ptr<CZov00132Api> api;
    std::unique_ptr<CZovKVTRawCanProt> adapter = std::make_unique<CZovKVTRawCanProt>();
};

TEST(RawCanFilterConfigTest, RecordBytesAreLittleEndianAtTheirOffsets) {
    KVTRawCanFilterConfig cfg;
    cfg.idMask = 0x11223344;
    cfg.idPattern = 0x000007E8;
    cfg.idType = 1;
    cfg.frameType = 2;
    cfg.dataMask = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7};
    cfg.dataPattern = {0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7};
    cfg.clearRxBufferBeforeRead = 0x01020304;
    // The layout is mask at 0, pattern at 4, the two type bytes at 8 and 9, data mask at 10, data
    // pattern at 18 and the clear value at 28. Bytes 26 and 27 are zero padding that brings the
    // last field to a multiple of four. The distinct byte values make a swapped or shifted field
    // visible.
    const std::array<uint8_t, 32> golden = {0x44, 0x33, 0x22, 0x11, 0xE8, 0x07, 0x00, 0x00, 0x01, 0x02, 0xA0,
                                            0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xB0, 0xB1, 0xB2, 0xB3,
                                            0xB4, 0xB5, 0xB6, 0xB7, 0x00, 0x00, 0x04, 0x03, 0x02, 0x01};
    EXPECT_EQ(cfg.fn_ToBytes(), golden);
}

TEST_F(RawCanTest, ConfigureSendsTheFilterRecord) {
    FakeDiagComm d = FilterComparams();
    // The value 3 tells the two uses of this comparam apart: the record carries the number itself,
    // while the adapter's flag only records that it is not zero.
    d.Set(kClearRx, u"3").Set(kClearFilters, u"1").Set(kExtended, u"1");
    EXPECT_EQ(adapter->fn_Configure(&d, api.get(), nullptr), 0u);

    const auto calls = Ioctls(ZOV_PASSTHRU_IOCTL_RAW_CAN_FILTER_CONFIG);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].channelId, api->fn_GetChannelId());
    const std::vector<uint8_t> golden = {0xFF, 0xFF, 0xFF, 0xFF, 0xE8, 0x07, 0x00, 0x00, 0x00, 0x02, 0xFF,
                                         0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0x01, 0x02, 0x03, 0x04,
                                         0x05, 0x06, 0x07, 0x08, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00};
    EXPECT_EQ(calls[0].input, golden);
    EXPECT_TRUE(adapter->fn_GetClearRxBuffer());
    EXPECT_TRUE(adapter->fn_GetClearFilters());
    EXPECT_TRUE(adapter->fn_UseResponseFilters());
    // Here the adapter departs from the base class, which answers false. The receive buffer answer
    // below stays false even though clearing it is configured.
    EXPECT_TRUE(adapter->fn_ClearFiltersFirst());
    EXPECT_FALSE(adapter->fn_ClearRxAfterFilters());
}

TEST_F(RawCanTest, FilterComparamsHonourOverridesAndShortDataKeepsEarlierBytes) {
    FakeDiagComm d = FilterComparams();
    adapter->fn_Configure(&d, api.get(), nullptr);
    // The two-byte override AA BB replaces only the start of the eight-byte pattern. The rest, 3
    // to 8, is left from the first fn_Configure, since the record is not reset between
    // configurations.
    const KVTComparamOverrides overrides{{kPattern, u"1793"}, {kDataPattern, u"0xAABB"}, {kBaudrate, u"125000"}};
    d.Set(kBaudrate, u"500000").Set(kTimeout, u"1000");
    adapter->fn_Configure(&d, api.get(), &overrides);
    const KVTRawCanFilterConfig& cfg = adapter->fn_GetFilterConfig();
    EXPECT_EQ(cfg.idPattern, 1793u);
    EXPECT_EQ(cfg.dataPattern, (std::array<uint8_t, 8>{0xAA, 0xBB, 3, 4, 5, 6, 7, 8}));
    // Baud rate and time-out are read without overrides.
    EXPECT_EQ(adapter->fn_GetBaudrate(&d, &overrides), 500000u);
    EXPECT_EQ(adapter->fn_GetTimeout(&d, &overrides), 1000u);
}

TEST_F(RawCanTest, BaudrateAndTimeoutAreZeroWithoutComparams) {
    FakeDiagComm d;
    EXPECT_EQ(adapter->fn_GetBaudrate(&d, nullptr), 0u);
    EXPECT_EQ(adapter->fn_GetTimeout(&d, nullptr), 0u);
}

// The result is a yes or no and not the comparam's number: absent gives 1, 0 gives 0, and 5 gives
// 1.
TEST_F(RawCanTest, InitHardwareIsZeroOnlyForAPresentZero) {
    FakeDiagComm d;
    EXPECT_EQ(adapter->fn_InitHardware(&d, nullptr), 1);
    d.Set(kInitHw, u"0");
    EXPECT_EQ(adapter->fn_InitHardware(&d, nullptr), 0);
    const KVTComparamOverrides overrides{{kInitHw, u"1"}};
    EXPECT_EQ(adapter->fn_InitHardware(&d, &overrides), 0) << "overrides are not read";
    d.Set(kInitHw, u"5");
    EXPECT_EQ(adapter->fn_InitHardware(&d, nullptr), 1);
}

struct RawCanMissingCase {
    const char* name;
    std::u16string comparam;
    std::u16string text;
};

// RawCanTest already brings the GoogleTest base class, so only the parameter interface is added;
// TestWithParam would bring that base in a second time.
class RawCanMissingTest : public RawCanTest, public ::testing::WithParamInterface<RawCanMissingCase> {};

TEST_P(RawCanMissingTest, MissingFilterComparamIsAnErrorNamingIt) {
    FakeDiagComm d = FilterComparams();
    d.Remove(GetParam().comparam);
    try {
        adapter->fn_Configure(&d, api.get(), nullptr);
        FAIL() << "no error";
    } catch (const CZovKVTErrorProtocol& e) {
        EXPECT_EQ(e.fn_GetErrorCode(), DATA_DATA_MISSING_ODX_COMPONENT);
        EXPECT_EQ(e.fn_GetErrorString(), GetParam().text);
    }
    // The record is sent only after the required comparams have been read, so a missing one leaves
    // the device's configuration untouched.
    EXPECT_TRUE(Ioctls(ZOV_PASSTHRU_IOCTL_RAW_CAN_FILTER_CONFIG).empty());
}

INSTANTIATE_TEST_SUITE_P(Comparams, RawCanMissingTest,
                         ::testing::Values(RawCanMissingCase{"Mask", kMask, u"RAWCan - FilterIDMask"},
                                           RawCanMissingCase{"Pattern", kPattern, u"RAWCan - FilterIDPattern"},
                                           RawCanMissingCase{"IdType", kIdType, u"RAWCan - FilterIDType"},
                                           RawCanMissingCase{"FrameType", kFrameType, u"RAWCan - FilterFrameType"},
                                           RawCanMissingCase{"DataMask", kDataMask, u"RAWCan - FilterDataMask"},
                                           RawCanMissingCase{"DataPattern", kDataPattern, u"RAWCan - FilterDataPattern"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RawCanTest, FieldsReadBeforeAMissingComparamStayChanged) {
    FakeDiagComm d = FilterComparams();
    d.Remove(kFrameType);
    EXPECT_THROW(adapter->fn_Configure(&d, api.get(), nullptr), CZovKVTErrorProtocol);
    // Reading has a fixed order and no rollback. The pattern comes before the missing frame type
    // and is already 2024; the data mask comes after it, so its first byte is still 0 and not
    // 0xFF.
    EXPECT_EQ(adapter->fn_GetFilterConfig().idPattern, 2024u);
    EXPECT_EQ(adapter->fn_GetFilterConfig().dataMask[0], 0);
}

TEST_F(RawCanTest, OptionalFlagsResetOrKeepTheirValue) {
    FakeDiagComm d = FilterComparams();
    d.Set(kClearRx, u"1").Set(kClearFilters, u"1").Set(kExtended, u"1");
    adapter->fn_Configure(&d, api.get(), nullptr);
    // The second configuration on the same adapter shows what survives. Absent clear comparams
    // turn their flags off, yet the record still holds the old clear value 1, so flag and record
    // can differ.
    d.Remove(kClearRx).Remove(kClearFilters).Remove(kExtended);
    adapter->fn_Configure(&d, api.get(), nullptr);
    EXPECT_FALSE(adapter->fn_GetClearRxBuffer());
    EXPECT_FALSE(adapter->fn_GetClearFilters());
    EXPECT_TRUE(adapter->fn_UseResponseFilters()) << "an absent extended-filter comparam keeps the flag";
    EXPECT_EQ(adapter->fn_GetFilterConfig().clearRxBufferBeforeRead, 1u) << "the record field keeps its value";
}

TEST_F(RawCanTest, LibraryFailuresBecomeProtocolErrors) {
    FakeDiagComm d = FilterComparams();
    d.Set(kClearRx, u"1").Set(kClearFilters, u"1");
    // A queued code is the result of one coming call of that function. The plain fn_Configure
    // further down therefore succeeds, and it leaves the clear flags on for the two service calls.
    stub->QueueResult("PassThruIoctl", 0x30007);
    try {
        adapter->fn_Configure(&d, api.get(), nullptr);
        FAIL() << "no error";
    } catch (const CZovKVTErrorProtocol& e) {
        EXPECT_EQ(e.fn_GetErrorCode(), 0x30007u);
        EXPECT_EQ(e.fn_GetErrorString(), u"RawCAN Protocol - Configure");
    }
    adapter->fn_Configure(&d, api.get(), nullptr);
    // With the flag on, fn_PreService makes one ioctl, which takes this code. The three error
    // texts differ, so a maintainer can tell from the text which step failed.
    stub->QueueResult("PassThruIoctl", 0x2);
    try {
        adapter->fn_PreService(api.get());
        FAIL() << "no error";
    } catch (const CZovKVTErrorProtocol& e) {
        EXPECT_EQ(e.fn_GetErrorString(), u"RawCAN Protocol - Clear RX-Buffer");
    }
    stub->QueueResult("PassThruIoctl", 0x7);
    try {
        adapter->fn_PostService(api.get());
        FAIL() << "no error";
    } catch (const CZovKVTErrorProtocol& e) {
        EXPECT_EQ(e.fn_GetErrorCode(), 0x7u);
        EXPECT_EQ(e.fn_GetErrorString(), u"RawCAN Protocol - Clear MSG-Filters");
    }
}

TEST_F(RawCanTest, ServiceClearsBufferBeforeAndFiltersAfterOnlyWhenTold) {
    FakeDiagComm d = FilterComparams();
    // The first round has no clear comparams and must send neither clear; the second, on the same
    // adapter, must send one of each. This also shows that a later configuration turns the flags
    // on.
    adapter->fn_Configure(&d, api.get(), nullptr);
    adapter->fn_PreService(api.get());
    adapter->fn_PostService(api.get());
    EXPECT_TRUE(Ioctls(ZOV_PASSTHRU_IOCTL_CLEAR_RX_BUFFER).empty());
    EXPECT_TRUE(Ioctls(ZOV_PASSTHRU_IOCTL_CLEAR_MSG_FILTERS).empty());

    d.Set(kClearRx, u"1").Set(kClearFilters, u"1");
    adapter->fn_Configure(&d, api.get(), nullptr);
    adapter->fn_PreService(api.get());
    adapter->fn_PostService(api.get());
    const auto clearRx = Ioctls(ZOV_PASSTHRU_IOCTL_CLEAR_RX_BUFFER);
    const auto clearFilters = Ioctls(ZOV_PASSTHRU_IOCTL_CLEAR_MSG_FILTERS);
    ASSERT_EQ(clearRx.size(), 1u);
    ASSERT_EQ(clearFilters.size(), 1u);
    EXPECT_TRUE(clearRx[0].inputNull);
    EXPECT_TRUE(clearFilters[0].inputNull);
}

// A row gives the configured types, mask and pattern, and what the record must hold after a filter
// has been added.
struct IdAdjustCase {
    const char* name;
    uint8_t idType;
    uint8_t frameType;
    uint32_t mask, pattern;
    uint32_t expectedMask, expectedPattern;
};

class RawCanIdAdjustTest : public RawCanTest, public ::testing::WithParamInterface<IdAdjustCase> {};

TEST_P(RawCanIdAdjustTest, FilterAdjustsTheIdentifierFields) {
    const IdAdjustCase& c = GetParam();
    FakeDiagComm d = FilterComparams();
    // The single character built from '0' is right only for type values 0 to 9; mask and pattern
    // go through decimal text instead.
    d.Set(kIdType, std::u16string(1, char16_t(u'0' + c.idType)))
        .Set(kFrameType, std::u16string(1, char16_t(u'0' + c.frameType)))
        .Set(kMask, Zov::Platform::Widen(std::to_string(c.mask)))
        .Set(kPattern, Zov::Platform::Widen(std::to_string(c.pattern)));
    adapter->fn_Configure(&d, api.get(), nullptr);
    const KVTByteArray p = Pdu(0x7E8, {0x62});
    ASSERT_EQ(adapter->fn_AddResponseFilter(&p, &p, api.get()), 0u);
    // The adjustment happens in the adapter's stored record as the filter is added, and not in a
    // temporary copy, so it can be read back here.
    EXPECT_EQ(adapter->fn_GetFilterConfig().idMask, c.expectedMask);
    EXPECT_EQ(adapter->fn_GetFilterConfig().idPattern, c.expectedPattern);
}

// Id type 0 keeps 11 identifier bits and demands bit 31 clear, type 1 keeps 29 and demands it set,
// and type 2 keeps 29 and ignores it. With id type 0, frame types 0 and 1 also compare bit 30. For
// example, 0xFFFFF7E8 is cut to 0x7E8 and gains 0x40000000 for frame type 1, while 0x18DAF100
// becomes 0x98DAF100 for id type 1.
INSTANTIATE_TEST_SUITE_P(
    Types, RawCanIdAdjustTest,
    ::testing::Values(IdAdjustCase{"StandardAnyFrame", 0, 2, 0xFFFFFFFF, 0x7E8, 0x800007FF, 0x000007E8},
                      IdAdjustCase{"StandardFrameType0", 0, 0, 0xFFFFFFFF, 0x7E8, 0xC00007FF, 0x000007E8},
                      IdAdjustCase{"StandardFrameType1", 0, 1, 0xFFFFFFFF, 0xFFFFF7E8, 0xC00007FF, 0x400007E8},
                      IdAdjustCase{"Extended", 1, 2, 0xFFFFFFFF, 0x18DAF100, 0x9FFFFFFF, 0x98DAF100},
                      IdAdjustCase{"BothKinds", 2, 2, 0xFFFFFFFF, 0xF8DAF100, 0x1FFFFFFF, 0x18DAF100}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RawCanTest, FilterMessagesCarryIdentifierAndDataOredWithTheRecord) {
    FakeDiagComm d = FilterComparams();  // id type 0, frame type 2, mask all ones, pattern 0x7E8
    adapter->fn_Configure(&d, api.get(), nullptr);
    // The identifier in both PDUs is 0, so the identifier bytes in the messages can come only from
    // the record.
    const KVTByteArray pattern = Pdu(0x000, {0x62, 0xF1, 0x90});
    const KVTByteArray mask = Pdu(0x000, {0xFF, 0xFF, 0x00});
    ASSERT_EQ(adapter->fn_AddResponseFilter(&pattern, &mask, api.get()), 0u);

    const auto calls = CallsOf("PassThruStartMsgFilter_PreConfig");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].arg1, ZOV_PASSTHRU_PASS_FILTER);
    EXPECT_TRUE(calls[0].flowControlNull);
    ASSERT_EQ(calls[0].messages.size(), 2u);
    // The order turns round on the way: the adapter takes the pattern first and then the mask, but
    // the library receives the mask message first.
    const PASSTHRU_MSG& maskMsg = calls[0].messages[0];
    const PASSTHRU_MSG& patternMsg = calls[0].messages[1];
    // The messages name the plain CAN protocol, although the channel itself was connected as raw
    // CAN.
    EXPECT_EQ(maskMsg.ProtocolID, ZOV_PASSTHRU_PROTOCOL_CAN);
    // Four identifier bytes and the three data bytes of the PDU. The record's remaining data bytes
    // are written behind them but do not count towards the size, which is why twelve bytes are
    // compared below.
    EXPECT_EQ(patternMsg.DataSize, 7u);
    EXPECT_EQ(maskMsg.DataSize, 7u);
    const std::vector<uint8_t> patternGolden = {0xE8, 0x07, 0x00, 0x00, 0x62 | 0x01, 0xF1 | 0x02, 0x90 | 0x03,
                                                0x04, 0x05, 0x06, 0x07, 0x08};
    // The adjusted mask 0x800007FF is stored low byte first. The data bytes FF FF 00 combined with
    // the record's FF 00 FF give three times FF; the record's own 00 FF 00 FF 00 follows.
    const std::vector<uint8_t> maskGolden = {0xFF, 0x07, 0x00, 0x80, 0xFF, 0xFF, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00};
    EXPECT_EQ(std::vector<uint8_t>(patternMsg.Data, patternMsg.Data + 12), patternGolden);
    EXPECT_EQ(std::vector<uint8_t>(maskMsg.Data, maskMsg.Data + 12), maskGolden);
    EXPECT_THAT(adapter->fn_GetFilterIds(), ElementsAre(1u));
}

TEST_F(RawCanTest, ThirteenBytePatternFiltersOnTheIdentifierOnly) {
    FakeDiagComm d = FilterComparams();
    adapter->fn_Configure(&d, api.get(), nullptr);
    const KVTByteArray p = Pdu(0x7E8, {});
    // Eight leading bytes, four of identifier and the unused one leave no data, so the message
    // holds the identifier alone.
    ASSERT_EQ(p.size(), 13u);
    adapter->fn_AddResponseFilter(&p, &p, api.get());
    const auto calls = CallsOf("PassThruStartMsgFilter_PreConfig");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].messages[1].DataSize, 4u);
}

TEST_F(RawCanTest, FailedFilterStartIsNotRemembered) {
    FakeDiagComm d = FilterComparams();
    adapter->fn_Configure(&d, api.get(), nullptr);
    const KVTByteArray p = Pdu(0x7E8, {0x62});
    stub->QueueResult("PassThruStartMsgFilter_PreConfig", 0x0C);
    // Unlike fn_Configure, this operation hands a library failure back as its result and does not
    // throw. A caller that ignores the result would miss that no filter was set.
    EXPECT_EQ(adapter->fn_AddResponseFilter(&p, &p, api.get()), 0x0Cu);
    EXPECT_TRUE(adapter->fn_GetFilterIds().empty());
}

// A pattern too short for a CAN identifier is an engine error, so the service still finishes
// the adapter's work (fn_PostService) before the error leaves it.
TEST_F(RawCanTest, ShortPatternIsAnEngineErrorAndPostServiceStillRuns) {
    FakeDiagComm d = FilterComparams();
    // Without this flag fn_PostService would send nothing, and the ioctl count below could not
    // show that it ran.
    d.Set(kClearFilters, u"1");
    adapter->fn_Configure(&d, api.get(), nullptr);
    // Eleven bytes end one short of the identifier's last byte, which lies at offset 11.
    const KVTByteArray shortPattern(11, 0);
    const KVTByteArray goodMask = Pdu(0x7E8, {0x62});
    bool postServiceRan = false;
    try {
        adapter->fn_AddResponseFilter(&shortPattern, &goodMask, api.get());
        FAIL() << "no error";
    } catch (const CZovKVTError& e) {
        EXPECT_EQ(e.fn_GetErrorCode(), DATA_DATA_SIZE);
        adapter->fn_PostService(api.get());
        postServiceRan = true;
    }
    EXPECT_TRUE(postServiceRan);
    // The length is checked before the library is called, so no filter was started.
    EXPECT_TRUE(CallsOf("PassThruStartMsgFilter_PreConfig").empty());
    EXPECT_EQ(Ioctls(ZOV_PASSTHRU_IOCTL_CLEAR_MSG_FILTERS).size(), 1u);
    EXPECT_THROW(adapter->fn_AddResponseFilter(&goodMask, &shortPattern, api.get()), CZovKVTErrorODX);
    EXPECT_THROW(adapter->fn_AddResponseFilter(nullptr, &goodMask, api.get()), CZovKVTErrorODX);
    // A message drops nine bytes of the PDU, the eight leading ones and the unused one. This
    // length therefore leaves one byte more than a message can hold.
    const KVTByteArray tooLong(PASSTHRU_MSG_DATA_SIZE + 10, 0);
    EXPECT_THROW(adapter->fn_AddResponseFilter(&tooLong, &tooLong, api.get()), CZovKVTErrorODX);
}

TEST_F(RawCanTest, ClearResponseFiltersStopsEachThenClearsTheChannel) {
    FakeDiagComm d = FilterComparams();
    adapter->fn_Configure(&d, api.get(), nullptr);
    const KVTByteArray p = Pdu(0x7E8, {0x62});
    adapter->fn_AddResponseFilter(&p, &p, api.get());
    adapter->fn_AddResponseFilter(&p, &p, api.get());
    // Counting from here leaves out the calls made while connecting, configuring and adding the
    // two filters.
    const size_t before = stub->Calls().size();
    stub->QueueResult("PassThruStopMsgFilter", 0x7);  // not looked at
    stub->QueueResult("PassThruIoctl", 0x5);
    // The result is that of the final clear ioctl, 0x5, and not the 0x7 of the first stop. The
    // second filter is still stopped after that failure, and the remembered ids are dropped even
    // though the clear failed.
    EXPECT_EQ(adapter->fn_ClearResponseFilters(api.get()), 0x5u);
    const auto calls = stub->Calls();
    ASSERT_EQ(calls.size(), before + 3);
    EXPECT_EQ(calls[before].function, "PassThruStopMsgFilter");
    EXPECT_EQ(calls[before].arg1, 1u);
    EXPECT_EQ(calls[before + 1].arg1, 2u);
    EXPECT_EQ(calls[before + 2].function, "PassThruIoctl");
    EXPECT_EQ(calls[before + 2].arg1, ZOV_PASSTHRU_IOCTL_CLEAR_MSG_FILTERS);
    EXPECT_TRUE(adapter->fn_GetFilterIds().empty());
}

// Destroying the adapter stops nothing: its filters stay on the channel until it is closed.
TEST_F(RawCanTest, DestroyedAdapterLeavesItsFiltersToTheChannel) {
    FakeDiagComm d = FilterComparams();
    adapter->fn_Configure(&d, api.get(), nullptr);
    const KVTByteArray p = Pdu(0x7E8, {0x62});
    adapter->fn_AddResponseFilter(&p, &p, api.get());
    adapter->fn_AddResponseFilter(&p, &p, api.get());
    ASSERT_EQ(stub->ActiveFilters().size(), 2u);
    adapter.reset();
    EXPECT_EQ(stub->ActiveFilters().size(), 2u);
    EXPECT_TRUE(CallsOf("PassThruStopMsgFilter").empty());
    // Closing the channel is what ends the filters, so an adapter replaced on an open channel
    // leaves its filters active unless fn_ClearResponseFilters was called first.
    api->Disconnect();
    EXPECT_TRUE(stub->ActiveFilters().empty());
}

TEST_F(RawCanTest, MissingBindingIsAnEngineError) {
    FakeDiagComm d = FilterComparams();
    // Both clears are asked for, so that the service calls have work that needs a binding.
    d.Set(kClearRx, u"1").Set(kClearFilters, u"1");
    const KVTByteArray p = Pdu(0x7E8, {0x62});
    EXPECT_THROW(adapter->fn_Configure(&d, nullptr, nullptr), CZovKVTErrorSystem);
    EXPECT_THROW(adapter->fn_PreService(nullptr), CZovKVTErrorSystem);
    EXPECT_THROW(adapter->fn_PostService(nullptr), CZovKVTErrorSystem);
    // The PDU is a valid one, which leaves the null binding as the reason for the error. It is a
    // system error here, distinct from the protocol errors that carry a library code.
    EXPECT_THROW(adapter->fn_AddResponseFilter(&p, &p, nullptr), CZovKVTErrorSystem);
    EXPECT_THROW(adapter->fn_ClearResponseFilters(nullptr), CZovKVTErrorSystem);
}

}  // namespace
