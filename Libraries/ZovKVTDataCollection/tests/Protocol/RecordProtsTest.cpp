// The record adapters (GD, Tessel, CANopen, TLXV, Vemba, KW500, Holmvik, CCP): golden records,
// the reading order that decides which missing comparam is reported, failure texts, and the
// special cases of single records, against the scripted pass-through stand-in.

#include "AdapterTestSupport.h"

#include <Zov/KVTDataCollection/Protocol/AdapterConfigRecords.h>
#include <Zov/KVTDataCollection/Protocol/RecordProts.h>

namespace {

using KVTTest::ErrorOf;
using KVTTest::Hex;
using KVTTest::SpecDiagComm;
using Comparams = std::vector<std::pair<std::u16string, std::u16string>>;

template <class Adapter>
std::unique_ptr<CZovKVTProtocol> Make() {
    return std::make_unique<Adapter>();
}

struct RecordCase {
    const char* name;
    std::unique_ptr<CZovKVTProtocol> (*make)();
    std::u16string spec;
    // The required comparams in reading order, and the text reported when each is missing.
    Comparams required;
    // Runs parallel to `required`: entry i is the text expected when required[i] is the first one
    // missing, so both lists need the same length and order.
    std::vector<std::u16string> missingTexts;
    uint32_t ioctlId;
    // The number of bytes to capture from the Ioctl input. It has to equal the length of `golden`.
    size_t size;
    const char* golden;
    std::u16string failureText;
};

// Some tests pick rows by position: GD is row 0, Vemba row 4 and CCP the last, so a new row
// belongs between Vemba and CCP. Multi-byte numbers lie low byte first in the golden records: 2016
// is 0x7E0 and appears as E0 07 00 00. Reading order and record order can differ: CANopen reads
// stMin second, but its 0A is the last field, and Vemba reads the baud rate first, but the port
// leads the record.
const std::vector<RecordCase>& Cases() {
    static const std::vector<RecordCase> cases{
        {"GD", Make<CZovKVTGDProt>, u"GD.COMPARAM.ID",
         {{u"CPS.CP.GDId", u"17"}, {u"CPS.CP.RecvNet", u"3"}, {u"CPS.CP.RecvNode", u"4"},
          {u"CPS.CP.SendNet", u"1"}, {u"CPS.CP.SendNode", u"2"}, {u"CPS.CP.TimeOut", u"300"}},
         {u"GD_Protocol - GD ID", u"GD_Protocol - Receive Net", u"GD_Protocol - Receive Node",
          u"GD_Protocol - Send Net", u"GD_Protocol - Send Node", u"GD_Protocol - Timeout"},
         0x20002, 16,
         // The time-out field holds the low byte of 300: 44.
         "11 01 02 03 04 00 00 00  2C 00 00 00  00 00 00 00", u"GD Protocol - Configure"},
        {"Tessel", Make<CZovKVTTesselProt>, u"TESSEL.COMPARAM.ID",
         {{u"TESSEL.COMPARAM.REQUESTIDENTIFIER.ID", u"2016"}, {u"TESSEL.COMPARAM.RESPONSEIDENTIFIER.ID", u"2024"},
          {u"TESSEL.COMPARAM.NODEID.ID", u"261"}, {u"TESSEL.COMPARAM.FILLBYTE.ID", u"170"},
          {u"TESSEL.COMPARAM.TIMEOUT.ID", u"1000"}},
         {u"TESSEL_Protocol - Request ID", u"TESSEL_Protocol - Responde ID", u"TESSEL_Protocol - Node ID",
          u"TESSEL_Protocol - Fillbyte", u"TESSEL_Protocol - Timeout"},
         0x20002, 16, "E0 07 00 00  E8 07 00 00  05 AA 00 00  E8 03 00 00", u"GD Protocol - Configure"},
        {"CANopen", Make<CZovKVTCanOpenProt>, u"ZOV_CAN_OPEN.COMPARAM.ID",
         {{u"ZOV_CAN_OPEN.COMPARAM.IDENTIFIER.ID", u"1537"}, {u"ZOV_CAN_OPEN.COMPARAM.STMIN.ID", u"10"},
          {u"ZOV_CAN_OPEN.COMPARAM.COB_TRANSMIT.ID", u"1536"}, {u"ZOV_CAN_OPEN.COMPARAM.COB_RECEIVE.ID", u"1408"}},
         {u"CanOpen Protocol - Identifier", u"CanOpen Protocol - stMin", u"CanOpen Protocol - COB Transmit",
          u"CanOpen Protocol - COB Receive"},
         0x20002, 16, "01 06 00 00  00 06 00 00  80 05 00 00  0A 00 00 00", u"CanOpen Protocol - Configure"},
        {"TLXV", Make<CZovKVTTorvaneTLXV>, u"ZOV_TLXV.COMPARAM.ID",
         {{u"ZOV_TLXV.COMPARAM.USER_LEVEL.ID", u"66051"}},
         {u"TORVANE_TLXV_Protocol - User Level"}, 0x20002, 4, "03 02 01 00", u"TORVANE_TLXV Protocol - Configure"},
        {"Vemba", Make<CZovKVTVembaProt>, u"ZOV_VEMBA_B70B90.COMPARAM.ID",
         {{u"ZOV_VEMBA.COMPARAM.BAUDRATE.ID", u"9600"}, {u"ZOV_VEMBA.COMPARAM.COMPORT.ID", u"2"},
          {u"ZOV_VEMBA.COMPARAM.NUMDATABITS.ID", u"8"}, {u"ZOV_VEMBA.COMPARAM.NUMSTOPBITS.ID", u"1"},
          {u"ZOV_VEMBA.COMPARAM.PARITY.ID", u"2"}, {u"ZOV_VEMBA.COMPARAM.INITSEQUENCE.ID", u"0x1B40"}},
         {u"Vemba Comparam - Baudrate missing", u"Vemba Comparam - ComPort missing",
          u"Vemba Comparam - Number of Databits missing", u"Vemba Comparam - Number of Stopbits missing",
          u"Vemba Comparam - Parity missing", u"Vemba Comparam - InitString missing"},
         0x20002, 52,
         "02 00 00 00  80 25 00 00  08 00 00 00  01 00 00 00  02 00 00 00  1B 40 00 00 00 00 00 00"
         "00 00 00 00 00 00 00 00  00 00 00 00 00 00 00 00  00 00 00 00 00 00 00 00",
         u"Vembatix Protocol - Configure"},
        {"KW500", Make<CZovKVTKW500Prot>, u"KW500.COMPARAM.ID", {{u"KW500.COMPARAM.ECUADDRESS", u"307"}},
         {u"KW500_Protocol - ECU Address"}, 0x20002, 8, "33 00 00 00  01 00 00 00", u"KW500 Protocol - Configure"},
        {"Holmvik", Make<CZovKVTHolmvikProt>, u"HOLMVIK.KWP.COMPARAM.ID", {{u"HOLMVIK.COMPARAM.ECUADDRESS", u"16"}},
         {u"Holmvik_Protocol - ECU Address"}, 0x20002, 8, "10 00 00 00  01 00 00 00",
         u"Holmvik KWP Protocol - Configure"},
        {"CCP", Make<CZovKVTCcpProt>, u"CCP.COMPARAM.ID",
         {{u"CCP.COMPARAM.ExtendedID.ID", u"5"}, {u"CCP.COMPARAM.MasterID.ID", u"2016"},
          {u"CCP.COMPARAM.SlaveID.ID", u"2024"}, {u"CCP.COMPARAM.StationAddress.ID", u"74565"},
          {u"CCP.COMPARAM.RawCCP.ID", u"0"}},
         {u"CCP Comparam - ExtendedID missing", u"CCP Comparam - MasterID missing", u"CCP Comparam - SlaveID missing",
          u"CCP Comparam - StationAddress missing", u"CCP Comparam - RawCCP missing"},
         // Extended id 5 -> 1, station address 0x12345 -> 0x2345, no buffer size -> 1.
         0x20002, 24, "E0 07 00 00  E8 07 00 00  01 00 00 00  45 23 00 00  00 00 00 00  01 00 00 00",
         u"CCP Protocol - Failed to set ComParams"},
    };
    return cases;
}

// Sets the first `count` required comparams and leaves out the rest, so required[count] is the
// first one missing. `count` must not exceed the length of the list.
SpecDiagComm WithFirst(const RecordCase& c, size_t count) {
    SpecDiagComm d(c.spec);
    for (size_t i = 0; i < count; ++i) {
        const auto& [id, value] = c.required[i];
        // A value written with 0x is passed as a byte field, the others as unsigned numbers. In
        // the table this concerns only the init sequence of Vemba.
        d.Set(id, value, value.starts_with(u"0x") ? DATATYPE_A_BYTEFIELD : DATATYPE_A_UINT32);
    }
    return d;
}

class RecordProtTest : public KVTTest::AdapterStubTest {};

TEST_F(RecordProtTest, EachAdapterSendsItsGoldenRecord) {
    for (const RecordCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        // Each row starts afresh, because the check below expects exactly one configuration call.
        Restart();
        CaptureRecord(c.ioctlId, c.size);
        const SpecDiagComm d = WithFirst(c, c.required.size());
        auto adapter = c.make();
        EXPECT_EQ(adapter->fn_Configure(&d, api.get(), nullptr), 0u);
        const auto calls = ConfigCalls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].arg1, c.ioctlId);
        EXPECT_EQ(calls[0].input, Hex(c.golden));
        // Checks the table itself: a golden text with a byte too many or too few shows up here as
        // an error of the row.
        EXPECT_EQ(Hex(c.golden).size(), c.size);
    }
}

TEST_F(RecordProtTest, FirstMissingComparamInReadingOrderIsReportedAndNothingIsSent) {
    for (const RecordCase& c : Cases()) {
        // Runs from no comparam to all but the last. For GD with present = 2, GD ID and Receive
        // Net are set, so the text for Receive Node, missingTexts[2], is expected.
        for (size_t present = 0; present < c.required.size(); ++present) {
            SCOPED_TRACE(std::string(c.name) + " with " + std::to_string(present) + " comparams");
            Restart();
            const SpecDiagComm d = WithFirst(c, present);
            auto adapter = c.make();
            const auto error = ErrorOf([&] { adapter->fn_Configure(&d, api.get(), nullptr); });
            ASSERT_TRUE(error.has_value());
            EXPECT_EQ(error->code, DATA_DATA_MISSING_ODX_COMPONENT);
            EXPECT_EQ(error->text, c.missingTexts[present]);
            // The adapter has to read all its required comparams before it sends, so a missing
            // last one must not leave a call behind.
            EXPECT_TRUE(ConfigCalls().empty());
        }
    }
}

TEST_F(RecordProtTest, LibraryRefusalIsRaisedWithItsCodeAndTheAdaptersText) {
    for (const RecordCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        // Each row queues one result and its single Ioctl uses it up, so the rows do not disturb
        // each other. The complete comparams below make sure that the refusal is the only reason
        // for an error.
        stub->QueueResult("PassThruIoctl", 0x70003);
        const SpecDiagComm d = WithFirst(c, c.required.size());
        auto adapter = c.make();
        const auto error = ErrorOf([&] { adapter->fn_Configure(&d, api.get(), nullptr); });
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->code, 0x70003u);
        EXPECT_EQ(error->text, c.failureText);
    }
}

TEST_F(RecordProtTest, WithoutBindingTheConfigurationIsAnEngineErrorNotACrash) {
    for (const RecordCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        // All required comparams are present, so the null library binding is the only thing left
        // that can raise the error.
        const SpecDiagComm d = WithFirst(c, c.required.size());
        auto adapter = c.make();
        const auto error = ErrorOf([&] { adapter->fn_Configure(&d, nullptr, nullptr); });
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->code, DATA_SYSTEM_ERROR);
    }
}

// The library reads one byte of the time-out from its 32-bit field, while the engine waits for
// the whole time-out.
TEST_F(RecordProtTest, GdRecordCarriesTheTimeoutsLowByteWhileTheEngineWaitsForAllOfIt) {
    struct Case {
        const char16_t* timeout;
        uint32_t engineWaits;
        const char* field;  // record bytes 8 to 11
    };
    // 255 is the largest value that fits the field whole. 256 is 0x100 and leaves 0, 65791 is
    // 0x100FF and leaves FF, 305419896 is 0x12345678 and leaves 78. The engine's own wait has to
    // show the full number each time.
    const Case cases[] = {
        {u"300", 300, "2C 00 00 00"},      {u"255", 255, "FF 00 00 00"},   {u"256", 256, "00 00 00 00"},
        {u"65791", 65791, "FF 00 00 00"}, {u"305419896", 305419896, "78 00 00 00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.field));
        Restart();
        SpecDiagComm d = WithFirst(Cases()[0], Cases()[0].required.size());
        // Replaces the 300 that the table row has set.
        d.Set(u"CPS.CP.TimeOut", c.timeout);
        CZovKVTGDProt adapter;
        EXPECT_EQ(adapter.fn_GetTimeout(&d, nullptr), c.engineWaits);
        CaptureRecord(0x20002, KVTGDRecord::SIZE);
        adapter.fn_Configure(&d, api.get(), nullptr);
        const auto calls = ConfigCalls();
        ASSERT_EQ(calls.size(), 1u);
        // Only bytes 8 to 11 change between the cases. The fixed bytes around them show that the
        // upper bytes of a long time-out do not spill into the next field.
        const std::string golden = std::string("11 01 02 03 04 00 00 00 ") + c.field + " 00 00 00 00";
        EXPECT_EQ(calls[0].input, Hex(golden.c_str()));
    }
}

// The presence of the comparam selects 0x20003 instead of 0x20002, even when its value is 0. The
// value itself goes into the last field of the record.
TEST_F(RecordProtTest, GdDoNotClearRaisesTheIoctlId) {
    SpecDiagComm d = WithFirst(Cases()[0], Cases()[0].required.size());
    d.Set(u"CPS.CP.BaudRate", u"125000");
    CZovKVTGDProt adapter;
    EXPECT_EQ(adapter.fn_GetBaudrate(&d, nullptr), 125000u);

    d.Set(u"CPS.CP.DoNotClearMessages", u"0");
    CaptureRecord(0x20003, KVTGDRecord::SIZE);
    adapter.fn_Configure(&d, api.get(), nullptr);
    d.Set(u"CPS.CP.DoNotClearMessages", u"1");
    // The same adapter configures a second time with the changed value, so the two records differ
    // only in the last field: 0, then 1.
    adapter.fn_Configure(&d, api.get(), nullptr);
    const auto calls = ConfigCalls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].arg1, 0x20003u);
    EXPECT_EQ(calls[0].input, Hex("11 01 02 03 04 00 00 00  2C 00 00 00  00 00 00 00"));
    EXPECT_EQ(calls[1].input, Hex("11 01 02 03 04 00 00 00  2C 00 00 00  01 00 00 00"));
}

TEST_F(RecordProtTest, OverridesReachTheRecordButNeverBaudrateOrTimeout) {
    SpecDiagComm d = WithFirst(Cases()[0], Cases()[0].required.size());
    d.Set(u"CPS.CP.BaudRate", u"125000");
    // Each override differs from the comparam in `d` (17, 300 and 125000), so every result shows
    // which source was read.
    const KVTComparamOverrides overrides{{u"CPS.CP.GDId", u"7"}, {u"CPS.CP.TimeOut", u"65536"},
                                         {u"CPS.CP.BaudRate", u"500000"}};
    CZovKVTGDProt adapter;
    EXPECT_EQ(adapter.fn_GetBaudrate(&d, &overrides), 125000u);
    // The getter stays at the 300 of the service, while the record built below takes its time-out
    // from the override.
    EXPECT_EQ(adapter.fn_GetTimeout(&d, &overrides), 300u);
    CaptureRecord(0x20002, KVTGDRecord::SIZE);
    adapter.fn_Configure(&d, api.get(), &overrides);
    ASSERT_EQ(ConfigCalls().size(), 1u);
    // The overriding time-out 65536 reaches the record as its low byte, 0.
    EXPECT_EQ(ConfigCalls()[0].input, Hex("07 01 02 03 04 00 00 00  00 00 00 00  00 00 00 00"));
}

TEST_F(RecordProtTest, CcpTakesTheTargetBufferSizeWhenGiven) {
    SpecDiagComm d = WithFirst(Cases().back(), Cases().back().required.size());
    // A raw CCP value of 2 is expected as 1 in the record, so the field is a flag and not a copy.
    // The buffer size 256 is 0x100 and appears as 00 01 00 00, where the table row without this
    // comparam has 1.
    d.Set(u"CCP.COMPARAM.RawCCP.ID", u"2").Set(u"CCP.COMPARAM.TargetFrameBufferSize.ID", u"256");
    CaptureRecord(0x20002, KVTCcpRecord::SIZE);
    CZovKVTCcpProt().fn_Configure(&d, api.get(), nullptr);
    ASSERT_EQ(ConfigCalls().size(), 1u);
    EXPECT_EQ(ConfigCalls()[0].input,
              Hex("E0 07 00 00  E8 07 00 00  01 00 00 00  45 23 00 00  01 00 00 00  00 01 00 00"));
}

TEST_F(RecordProtTest, VembaInitSequenceIsCutToItsField) {
    SpecDiagComm d = WithFirst(Cases()[4], Cases()[4].required.size());
    // Forty bytes as hex text: 32 times AB, then 8 times CD. The field holds 32 bytes, so any CD
    // in the record would mean that the wrong end was cut.
    std::u16string forty;
    for (int i = 0; i < 40; ++i) forty += i < 32 ? u"AB" : u"CD";
    d.Set(u"ZOV_VEMBA.COMPARAM.INITSEQUENCE.ID", forty, DATATYPE_A_BYTEFIELD);
    CaptureRecord(0x20002, KVTVembaRecord::SIZE);
    CZovKVTVembaProt().fn_Configure(&d, api.get(), nullptr);
    ASSERT_EQ(ConfigCalls().size(), 1u);
    const std::vector<uint8_t> record = ConfigCalls()[0].input;
    // The init sequence starts at byte 20, behind five 32-bit fields, and runs to the end of the
    // 52-byte record.
    EXPECT_EQ(std::vector<uint8_t>(record.begin() + 20, record.end()), std::vector<uint8_t>(32, 0xAB));
}

// The comparams carry the adapters' own names and usable values. The zeros expected below
// therefore come from the foreign spec, not from missing parameters.
TEST_F(RecordProtTest, KwpEcuAdaptersReadNothingForAnotherSpec) {
    SpecDiagComm other(u"ISO.COMPARAM.ID");
    other.Set(u"KW500.COMPARAM.ECUADDRESS", u"51").Set(u"KW500.COMPARAM.BAUDRATE", u"10400");
    other.Set(u"KW500.COMPARAM.TIMEOUT", u"50").Set(u"HOLMVIK.COMPARAM.ECUADDRESS", u"51");
    other.Set(u"HOLMVIK.COMPARAM.BAUDRATE", u"10400").Set(u"HOLMVIK.COMPARAM.TIMEOUT", u"50");
    CZovKVTKW500Prot kw500;
    CZovKVTHolmvikProt holmvik;
    EXPECT_EQ(kw500.fn_GetBaudrate(&other, nullptr), 0u);
    EXPECT_EQ(kw500.fn_GetTimeout(&other, nullptr), 0u);
    EXPECT_EQ(holmvik.fn_GetBaudrate(&other, nullptr), 0u);
    EXPECT_EQ(holmvik.fn_GetTimeout(&other, nullptr), 0u);
    // One capture serves both adapters, as they send the same record layout under the same IOCTL
    // id.
    CaptureRecord(0x20002, KVTKwpEcuRecord::SIZE);
    kw500.fn_Configure(&other, api.get(), nullptr);
    holmvik.fn_Configure(&other, api.get(), nullptr);
    // Even without any comparam the record goes out.
    SpecDiagComm none(u"ISO.COMPARAM.ID");
    kw500.fn_Configure(&none, api.get(), nullptr);
    const auto calls = ConfigCalls();
    // Two calls come from the foreign spec and one from the object without comparams. In all three
    // the address is 0 and the second field is 1, although 51 was set for the first two.
    ASSERT_EQ(calls.size(), 3u);
    for (const auto& call : calls) EXPECT_EQ(call.input, Hex("00 00 00 00  01 00 00 00"));

    // The counterpart: under the adapter's own spec the same comparam names are read.
    SpecDiagComm own(u"KW500.COMPARAM.ID");
    own.Set(u"KW500.COMPARAM.BAUDRATE", u"10400").Set(u"KW500.COMPARAM.TIMEOUT", u"50");
    EXPECT_EQ(kw500.fn_GetBaudrate(&own, nullptr), 10400u);
    EXPECT_EQ(kw500.fn_GetTimeout(&own, nullptr), 50u);
}

// GD has its own tests above, and KW500 and Holmvik are left out because their values depend on
// the spec. One and the same kind of parameter object serves all rows here.
TEST_F(RecordProtTest, BaudrateAndTimeoutComparamsOfEachAdapter) {
    struct Case {
        const char* name;
        std::unique_ptr<CZovKVTProtocol> (*make)();
        const char16_t* baudrate;  // null: base (0)
        const char16_t* timeout;
    };
    const Case cases[] = {
        {"Tessel", Make<CZovKVTTesselProt>, u"TESSEL.COMPARAM.BAUDRATE.ID", u"TESSEL.COMPARAM.TIMEOUT.ID"},
        {"CANopen", Make<CZovKVTCanOpenProt>, u"ZOV_CAN_OPEN.COMPARAM.BAUDRATE.ID", u"ZOV_CAN_OPEN.COMPARAM.TIMEOUT.ID"},
        {"TLXV", Make<CZovKVTTorvaneTLXV>, nullptr, u"ZOV_TLXV.COMPARAM.TIMEOUT.ID"},
        {"Vemba", Make<CZovKVTVembaProt>, nullptr, u"ZOV_VEMBA.COMPARAM.TIMEOUT.ID"},
        {"CCP", Make<CZovKVTCcpProt>, u"CCP.COMPARAM.Baudrate.ID", u"CCP.COMPARAM.Timeout.ID"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto adapter = c.make();
        SpecDiagComm d;
        // A missing baud rate or time-out gives 0 here and raises no error, unlike fn_Configure,
        // which reports a missing time-out for Tessel.
        EXPECT_EQ(adapter->fn_GetBaudrate(&d, nullptr), 0u);
        EXPECT_EQ(adapter->fn_GetTimeout(&d, nullptr), 0u);
        if (c.baudrate) d.Set(c.baudrate, u"250000");
        d.Set(c.timeout, u"1500");
        // A baud rate comparam of another protocol never counts.
        d.Set(u"ZOV_VEMBA.COMPARAM.BAUDRATE.ID", u"9600");
        EXPECT_EQ(adapter->fn_GetBaudrate(&d, nullptr), c.baudrate ? 250000u : 0u);
        EXPECT_EQ(adapter->fn_GetTimeout(&d, nullptr), 1500u);
        EXPECT_EQ(adapter->fn_InitHardware(&d, nullptr), 1);
        EXPECT_FALSE(adapter->fn_UseResponseFilters());
    }
}

}  // namespace
