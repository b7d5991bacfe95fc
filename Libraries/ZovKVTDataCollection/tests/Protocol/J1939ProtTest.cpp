// The J1939 adapter: NAME and configuration record, IOCTL id by the options present, PDU
// conversions, response and request filters, against the scripted stand-in of the
// pass-through library.

#include "FakeComparams.h"
#include "PassThruStubFixture.h"

#include <Zov/KVTDataCollection/Errors/ZovKVTError.h>
#include <Zov/KVTDataCollection/Protocol/J1939Prot.h>
#include <Zov/PassThruBinding/Zov00132Api.h>
#include <Zov/Platform/ArchiveException.h>

#include <memory>

namespace {

using KVTTest::FakeDiagComm;

// Wraps a short name into the full comparam id: "PRIORITY" becomes
// "SAE_J1939.COMPARAM.PRIORITY.ID".
std::u16string Id(const char16_t* name) { return std::u16string(u"SAE_J1939.COMPARAM.") + name + u".ID"; }

// The order matters: RequiredComparams pairs these names by index with its tester values, and
// appends them to both TESTERNAME_ and ECUNAME_. It is also the order in which the first test
// fills KVTJ1939NameParts.
const char16_t* const kNameComponents[] = {u"IDENTITY_NUMBER", u"MANUFACTURER_CODE", u"ECU_INSTANCE",
                                           u"FUNCTION_INSTANCE", u"FUNCTION", u"SYSTEM",
                                           u"SYSTEM_INSTANCE", u"INDUSTRY_GROUP", u"AAC"};

// Every required comparam: claim SA 1, claim DA 0, silent 0, priority 6, tester 0xF9, ECU 0x00,
// tester NAME components of the worked example, ECU NAME from its byte value only.
FakeDiagComm RequiredComparams() {
    FakeDiagComm d;
    d.Set(Id(u"ENABLEADDRESSCLAIMSA"), u"1").Set(Id(u"ENABLEADDRESSCLAIMDA"), u"0");
    d.Set(Id(u"SILENTMODE"), u"0").Set(Id(u"PRIORITY"), u"6").Set(Id(u"TESTERADDRESS"), u"249");
    d.Set(Id(u"ECUADDRESS"), u"0");
    // The byte value is zero because it is OR-ed with the components below; any bit set here would
    // show up in the golden NAME of the configure test.
    d.Set(Id(u"TESTERNAME"), u"0000000000000000", DATATYPE_A_BYTEFIELD);
    d.Set(Id(u"ECUNAME"), u"0102030405060708", DATATYPE_A_BYTEFIELD);
    // Decimal forms of the parts in NameComponentsGiveTheJ1939NameBytes: 74565 is 0x12345, 677 is
    // 0x2A5, 129 is 0x81 and 60 is 0x3C. The tester NAME in the record must therefore be 45 23 A1
    // 54 11 81 78 A0.
    const char16_t* const testerValues[] = {u"74565", u"677", u"1", u"2", u"129", u"60", u"0", u"2", u"1"};
    // The count of 9 must match the length of both arrays. The ECU components are present but
    // zero: they are required, yet must not alter the bytes 01 to 08 given by ECUNAME.
    for (size_t i = 0; i < 9; ++i) {
        d.Set(Id((std::u16string(u"TESTERNAME_") + kNameComponents[i]).c_str()), testerValues[i]);
        d.Set(Id((std::u16string(u"ECUNAME_") + kNameComponents[i]).c_str()), u"0");
    }
    return d;
}

// Each test gets its own binding, connected as J1939, and its own adapter. The adapter does not
// hold the binding but receives it as a raw pointer per call, so tests can also pass null.
class J1939Test : public KVTTest::PassThruStubTest {
protected:
    void SetUp() override {
        PassThruStubTest::SetUp();
        api = std::make_unique<CZov00132Api>(KVTTest::StubFolder());
        ASSERT_EQ(api->Connect(ZOV_PASSTHRU_PROTOCOL_J1939, ZOV_PASSTHRU_CONNECT_ANY_PROTOCOL), 0u);
    }
    // Tears down in the reverse order of use: the adapter first, then the binding, and the base
    // fixture last, since the binding was loaded from its stub folder.
    void TearDown() override {
        adapter.reset();
        api.reset();
        PassThruStubTest::TearDown();
    }
    // IOCTL ids of the configuration records sent.
    std::vector<uint32_t> ConfigIoctls() const {
        std::vector<uint32_t> ids;
        // The same library call also carries other ids, such as the one that clears the receive
        // buffer, so only ids from BASE to BAM94 are kept. A new configuration id outside that
        // range would be missed here.
        for (const ZovStubCall& call : CallsOf("PassThruIoctl"))
            if (call.arg1 >= J1939ConfigId::BASE && call.arg1 <= J1939ConfigId::BAM94) ids.push_back(call.arg1);
        return ids;
    }
    // Copies only the DataSize bytes in use, so that the rest of the fixed-size message buffer
    // does not enter the comparison.
    static std::vector<uint8_t> Data(const PASSTHRU_MSG& msg) {
        return std::vector<uint8_t>(msg.Data, msg.Data + msg.DataSize);
    }

    std::unique_ptr<CZov00132Api> api;
    // Request filter state, extended response and filter ids live in the adapter and last across
    // calls. Within one test they carry over from one step or loop case to the next.
    std::unique_ptr<CZovKVTJ1939Prot> adapter = std::make_unique<CZovKVTJ1939Prot>();
};

TEST(J1939ConfigTest, NameComponentsGiveTheJ1939NameBytes) {
    KVTJ1939NameParts parts{0x12345, 0x2A5, 1, 2, 0x81, 0x3C, 0, 2, 1};
    // Identity number fills bits 0 to 20 and manufacturer code starts at bit 21: 0x2A5 << 21 is
    // 0x54A00000, with 0x12345 that is 0x54A12345, stored low byte first. Byte 4 is 1 | 2 << 3 =
    // 0x11, byte 5 the function 0x81, byte 6 is 0x3C << 1 = 0x78, and byte 7 is 2 << 4 | 1 << 7 =
    // 0xA0.
    EXPECT_EQ(fn_J1939NameBytes({}, parts), (std::array<uint8_t, 8>{0x45, 0x23, 0xA1, 0x54, 0x11, 0x81, 0x78, 0xA0}));
    // The NAME comparam's bytes are OR-ed in.
    EXPECT_EQ(fn_J1939NameBytes({0, 0, 0, 0, 0, 0, 0, 0x01}, parts)[7], 0xA1);
    // Unmasked values spill into their neighbours; bits beyond bit 63 are lost.
    EXPECT_EQ(fn_BuildJ1939Name({0, 0, 0, 0, 0, 0, 0, 0, 3}), 0x8000000000000000ull);
    // 0x800 needs 12 bits where the manufacturer code has 11, so 0x800 << 21 sets bit 32, the
    // lowest bit of the ECU instance.
    EXPECT_EQ(fn_BuildJ1939Name({0, 0x800, 0, 0, 0, 0, 0, 0, 0}), 0x100000000ull);
}

TEST(J1939ConfigTest, RecordFieldsLieAtTheirOffsetsLittleEndian) {
    // The fields set here get values that are nearly all distinct, so a swapped or shifted field
    // changes the golden bytes.
    KVTJ1939Config c;
    c.claimSourceAddress = 1;
    c.claimDestinationAddress = 2;
    c.silentMode = 3;
    c.priority = 4;
    c.testerAddress = 0xF9;
    c.testerName = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17};
    c.ecuAddress = 0x17;
    c.ecuName = {0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27};
    c.claimPresetSaOnly = 1;
    // Two different bytes in one value show the byte order: 0x0302 must appear as 02 03 at offset
    // 48, as 0x0C0D0E0F below must end the record as 0F 0E 0D 0C.
    c.fastPacketRx = 0x0302;
    c.fastPacketTx = 0x04;
    c.txWithoutAddressClaim = 0x05;
    c.sharedSourceAddress = 0x06;
    c.dontUseMakerTesterName = 0x07;
    c.findUniqueTesterName = 0x08;
    c.txPdu1AsCtsRts = 0x09;
    c.txPdu2AsCtsRts = 0x0A;
    c.priorityRxCm = 0x0B;
    c.bam94 = 0x0C0D0E0F;
    // Offsets 0 to 21 hold the single-byte fields and both NAMEs without gaps. Offsets 22 to 43
    // hold values this test does not set, among them 200, 500, 750 and 1250 as four-byte numbers
    // from offset 24. From offset 44 on, eleven option fields of four bytes each run to the end at
    // 88.
    const std::array<uint8_t, 88> golden{
        0x01, 0x02, 0x03, 0x04, 0xF9, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x17, 0x20, 0x21,  // 0
        0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x10, 0x00, 0xC8, 0x00, 0x00, 0x00, 0xF4, 0x01, 0x00, 0x00,  // 16
        0xEE, 0x02, 0x00, 0x00, 0xE2, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,  // 32
        0x02, 0x03, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x06, 0x00, 0x00, 0x00,  // 48
        0x07, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x09, 0x00, 0x00, 0x00, 0x0A, 0x00, 0x00, 0x00,  // 64
        0x0B, 0x00, 0x00, 0x00, 0x0F, 0x0E, 0x0D, 0x0C};                                                // 80
    EXPECT_EQ(Zov::J2534::J1939Record::Write(c), golden);
}

TEST(J1939ConfigTest, AddressBytesAreInsertedAndRemovedAfterTheGroupNumber) {
    struct Case {
        KVTByteArray odx;
        KVTByteArray library;
    };
    // Three zero bytes go in behind the third byte, or at the end if the PDU is shorter: one byte
    // EC becomes EC 00 00 00, and an empty PDU becomes three zeros.
    const Case inserts[] = {
        {{0xEC, 0xFE, 0x00, 0x01, 0x02}, {0xEC, 0xFE, 0x00, 0x00, 0x00, 0x00, 0x01, 0x02}},
        {{0xEC, 0xFE, 0x00}, {0xEC, 0xFE, 0x00, 0x00, 0x00, 0x00}},
        {{0xEC}, {0xEC, 0x00, 0x00, 0x00}},
        {{}, {0x00, 0x00, 0x00}},
    };
    for (const Case& c : inserts) {
        KVTByteArray pdu = c.odx;
        fn_J1939InsertAddressBytes(pdu);
        EXPECT_EQ(pdu, c.library);
    }
    // Removal needs the three group bytes and all three address bytes, so it starts at six bytes.
    // Four bytes or none pass unchanged, which means it does not undo an insertion into a PDU
    // shorter than three bytes.
    const Case removals[] = {
        {{0xEC, 0xFE, 0x00, 0x01, 0x02}, {0xEC, 0xFE, 0x00, 0x06, 0x00, 0xF9, 0x01, 0x02}},
        {{0xEC, 0xFE, 0x00}, {0xEC, 0xFE, 0x00, 0x06, 0x00, 0xF9}},
        {{0xEC, 0xFE, 0x00, 0x06}, {0xEC, 0xFE, 0x00, 0x06}},
        {{}, {}},
    };
    for (const Case& c : removals) {
        KVTByteArray pdu = c.library;
        fn_J1939RemoveAddressBytes(pdu);
        EXPECT_EQ(pdu, c.odx);
    }
}

// Five bytes are the group number and only two of the three address bytes. Such a PDU raises
// DATA_DATA_SIZE, unlike the four-byte one above, which passes unchanged.
TEST(J1939ConfigTest, FiveBytePduIsRefusedNotCut) {
    KVTByteArray pdu{0xEC, 0xFE, 0x00, 0x06, 0x00};
    try {
        fn_J1939RemoveAddressBytes(pdu);
        // FAIL records the failure and returns from the test; it does not throw, so the handler
        // below cannot hide it.
        FAIL() << "no error";
    } catch (const CZovKVTErrorProtocol& e) {
        EXPECT_EQ(e.fn_GetErrorCode(), DATA_DATA_SIZE);
    }
    // The PDU is edited in place, so its size shows that nothing was removed before the error.
    EXPECT_EQ(pdu.size(), 5u);
}

TEST_F(J1939Test, ConfigureSendsTheRecordWithTheBaseIdWithoutOptions) {
    FakeDiagComm d = RequiredComparams();
    EXPECT_EQ(adapter->fn_Configure(&d, api.get(), nullptr), 0u);
    // Compares the whole list, so a second configuration record would fail here as well.
    ASSERT_EQ(ConfigIoctls(), std::vector<uint32_t>{J1939ConfigId::BASE});
    const auto bytes = Zov::J2534::J1939Record::Write(adapter->fn_GetLastConfig());
    // The first 23 bytes reach from the address claim flags to offset 22, which covers what the
    // required comparams supply: flags, priority, both addresses and both NAMEs.
    const std::vector<uint8_t> head(bytes.begin(), bytes.begin() + 23);
    const std::vector<uint8_t> golden{0x01, 0x00, 0x00, 0x06, 0xF9, 0x45, 0x23, 0xA1, 0x54, 0x11, 0x81, 0x78,
                                      0xA0, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x10};
    EXPECT_EQ(head, golden);
    // The record itself reached the library (the stand-in keeps the first 32 bytes of it).
    const auto calls = CallsOf("PassThruIoctl");
    ASSERT_FALSE(calls.empty());
    // The length is taken from the captured input, which is shorter than the 88-byte record. The
    // size check after it is needed too, because an empty capture would also compare equal.
    EXPECT_TRUE(std::equal(calls.back().input.begin(), calls.back().input.end(), bytes.begin()));
    EXPECT_EQ(calls.back().input.size(), 32u);
}

// The id follows the options present, not their number: with BAM94 and CLAIM_PRESET_SA_ONLY both
// set, BAM94 decides.
TEST_F(J1939Test, OptionalComparamsRaiseTheIoctlId) {
    struct Case {
        std::vector<std::pair<const char16_t*, const char16_t*>> options;
        uint32_t configId;
    };
    // Zero is treated differently by option: CLAIM_PRESET_SA_ONLY with 0 counts as absent and
    // leaves BASE, while MODE_FASTPACKET_TX with 0 is present and raises the id to FAST_PACKET.
    const Case cases[] = {
        {{{u"CLAIM_PRESET_SA_ONLY", u"0"}}, J1939ConfigId::BASE},
        {{{u"CLAIM_PRESET_SA_ONLY", u"5"}}, J1939ConfigId::CLAIM_PRESET_SA_ONLY},
        {{{u"MODE_FASTPACKET_TX", u"0"}}, J1939ConfigId::FAST_PACKET},
        {{{u"SHAREDSA", u"1"}}, J1939ConfigId::ADDRESS_SHARING},
        {{{u"FINDUNIQUETESTERNAME", u"1"}}, J1939ConfigId::TESTER_NAME},
        {{{u"TX_PDU1_AS_CTS_RTS", u"1"}}, J1939ConfigId::CTS_RTS},
        {{{u"PRIORITYRXCM", u"7"}}, J1939ConfigId::PRIORITY_RX_CM},
        {{{u"BAM94", u"1"}}, J1939ConfigId::BAM94},
        {{{u"BAM94", u"1"}, {u"CLAIM_PRESET_SA_ONLY", u"1"}}, J1939ConfigId::BAM94},
    };
    for (const Case& c : cases) {
        // Starts from the required set again, so that an option of the previous case cannot raise
        // this id.
        FakeDiagComm d = RequiredComparams();
        for (const auto& [name, value] : c.options) d.Set(Id(name), value);
        adapter->fn_Configure(&d, api.get(), nullptr);
        EXPECT_EQ(adapter->fn_GetLastConfigId(), c.configId);
    }
    // The loop reads the id the adapter remembers; this checks that the last one also reached the
    // library.
    const auto ids = ConfigIoctls();
    EXPECT_EQ(ids.back(), J1939ConfigId::BAM94);
}

TEST_F(J1939Test, OnlyBam94LeavesTheOtherOptionFieldsZero) {
    FakeDiagComm d = RequiredComparams();
    d.Set(Id(u"BAM94"), u"1");
    adapter->fn_Configure(&d, api.get(), nullptr);
    const auto bytes = Zov::J2534::J1939Record::Write(adapter->fn_GetLastConfig());
    // Offsets 44 to 83 are the ten option fields before BAM94, which itself starts at 84. They
    // have to be zero because the BAM94 id sends the longer record even when the other options are
    // absent.
    EXPECT_TRUE(std::all_of(bytes.begin() + 44, bytes.begin() + 84, [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(bytes[84], 1);
    // A present, non-zero claim-preset comparam is sent as 1.
    d.Set(Id(u"CLAIM_PRESET_SA_ONLY"), u"9");
    adapter->fn_Configure(&d, api.get(), nullptr);
    // The raw value 9 is reduced to 1, whereas other fields such as priority carry the comparam's
    // number.
    EXPECT_EQ(adapter->fn_GetLastConfig().claimPresetSaOnly, 1u);
}

TEST_F(J1939Test, OverridesApplyToTheRecordButNotToBaudrateOrTimeout) {
    FakeDiagComm d = RequiredComparams();
    d.Set(Id(u"BAUDRATE"), u"250000").Set(Id(u"TIMEOUT"), u"750");
    // All three differ from the values in d, so each result shows its source: priority 3 instead
    // of 6 comes from the override, while 250000 and 750 come from d although the overrides are
    // passed in.
    const KVTComparamOverrides overrides{
        {Id(u"PRIORITY"), u"3"}, {Id(u"BAUDRATE"), u"500000"}, {Id(u"TIMEOUT"), u"10"}};
    adapter->fn_Configure(&d, api.get(), &overrides);
    EXPECT_EQ(adapter->fn_GetLastConfig().priority, 3);
    EXPECT_EQ(adapter->fn_GetBaudrate(&d, &overrides), 250000u);
    EXPECT_EQ(adapter->fn_GetTimeout(&d, &overrides), 750u);
}

TEST_F(J1939Test, MissingRequiredComparamsAreReportedInReadingOrder) {
    // The texts are compared letter for letter, so a changed wording in the adapter has to be
    // changed here too.
    const std::pair<std::u16string, std::u16string> cases[] = {
        {Id(u"ENABLEADDRESSCLAIMSA"), u"J1939 Comparam - Enable Address Claim SA missing"},
        {Id(u"SILENTMODE"), u"J1939 Comparam - Silent Mode missing"},
        {Id(u"TESTERNAME"), u"J1939 Comparam - SA NAME missing"},
        {Id(u"ECUNAME"), u"J1939 Comparam - DA NAME missing"},
        {Id(u"TESTERNAME_IDENTITY_NUMBER"), u"J1939 Comparam - SA-Name Idenitity Number missing"},
        {Id(u"TESTERNAME_AAC"), u"J1939 Comparam - SA_Name AAC missing"},
        {Id(u"ECUNAME_FUNCTION_INSTANCE"), u"J1939 Comparam - DA-Name Function Instance"},
        {Id(u"ECUNAME_AAC"), u"J1939 Comparam - DA-Name AAC missing"},
    };
    for (const auto& [comparam, text] : cases) {
        FakeDiagComm d = RequiredComparams();
        d.Remove(comparam);
        try {
            adapter->fn_Configure(&d, api.get(), nullptr);
            // ADD_FAILURE rather than FAIL, so that the remaining cases still run.
            ADD_FAILURE() << "no error";
        } catch (const CZovKVTErrorProtocol& e) {
            EXPECT_EQ(e.fn_GetErrorCode(), DATA_DATA_MISSING_ODX_COMPONENT);
            EXPECT_EQ(e.fn_GetErrorString(), text);
        }
    }
    // Two missing: the first in reading order is named.
    FakeDiagComm d = RequiredComparams();
    // ECUADDRESS is read before the ECU NAME components, so its message wins although it is
    // removed second.
    d.Remove(Id(u"ECUNAME_SYSTEM")).Remove(Id(u"ECUADDRESS"));
    try {
        adapter->fn_Configure(&d, api.get(), nullptr);
        ADD_FAILURE() << "no error";
    } catch (const CZovKVTErrorProtocol& e) {
        EXPECT_EQ(e.fn_GetErrorString(), u"J1939 Comparam - DA missing");
    }
    // Covers all the failed calls above: the record is sent only once the required comparams have
    // been read, so none of them left the library partly configured.
    EXPECT_TRUE(ConfigIoctls().empty());
}

TEST_F(J1939Test, FailedConfigurationIsAnErrorWithTheLibrarysCode) {
    FakeDiagComm d = RequiredComparams();
    // Makes the next PassThruIoctl call return 0x1234. The adapter turns it into an exception that
    // carries the same code, instead of returning it.
    stub->QueueResult("PassThruIoctl", 0x1234);
    try {
        adapter->fn_Configure(&d, api.get(), nullptr);
        FAIL() << "no error";
    } catch (const CZovKVTErrorProtocol& e) {
        EXPECT_EQ(e.fn_GetErrorCode(), 0x1234u);
        EXPECT_EQ(e.fn_GetErrorString(), u"ISO Protocol - Configure");
    }
}

TEST_F(J1939Test, PrefilterAndExtendedResponseComparams) {
    FakeDiagComm d = RequiredComparams();
    // Starts at state 2 to show that PREFILTER only moves it in certain steps: absent or non-zero
    // leaves 2 alone, zero sets 0, and non-zero after that gives 1.
    adapter->fn_SetRequestFilterState(CZovKVTProtocol::REQUEST_FILTER_ACTIVE);
    adapter->fn_Configure(&d, api.get(), nullptr);
    EXPECT_EQ(adapter->fn_GetRequestFilterState(), 2) << "absent: state kept";
    d.Set(Id(u"PREFILTER"), u"1");
    adapter->fn_Configure(&d, api.get(), nullptr);
    EXPECT_EQ(adapter->fn_GetRequestFilterState(), 2) << "non-zero keeps an active request filter";
    d.Set(Id(u"PREFILTER"), u"0");
    adapter->fn_Configure(&d, api.get(), nullptr);
    EXPECT_EQ(adapter->fn_GetRequestFilterState(), 0);
    // The same value as before now gives 1, since the state is 0 and no request filter is active
    // any more.
    d.Set(Id(u"PREFILTER"), u"1");
    adapter->fn_Configure(&d, api.get(), nullptr);
    EXPECT_EQ(adapter->fn_GetRequestFilterState(), 1);

    d.Set(u"SAE_J1939.COMPARAM.EXTENDED.RESPONSE.ID", u"1");
    adapter->fn_Configure(&d, api.get(), nullptr);
    EXPECT_TRUE(adapter->fn_GetExtendedResponse());
    // Both comparams are present here with opposite values, 1 in the older and 0 in this one, so
    // the result shows which is followed.
    d.Set(Id(u"INCLUDE_PRIO_SA_DA"), u"0");
    adapter->fn_Configure(&d, api.get(), nullptr);
    EXPECT_FALSE(adapter->fn_GetExtendedResponse()) << "the newer comparam wins";
    d.Remove(Id(u"INCLUDE_PRIO_SA_DA")).Remove(u"SAE_J1939.COMPARAM.EXTENDED.RESPONSE.ID");
    adapter->fn_Configure(&d, api.get(), nullptr);
    EXPECT_FALSE(adapter->fn_GetExtendedResponse()) << "neither: kept";
}

TEST_F(J1939Test, ReceivedMessagesLoseAddressBytesUnlessExtended) {
    KVTByteArray request{0xEC, 0xFE, 0x00, 0x01, 0x02};
    // Requests go the same way as in the insertion test: zeros go in on the way to the library and
    // come out again for the caller, whatever the extended response setting would be.
    adapter->fn_FilterRequestIn(request);
    EXPECT_EQ(request, (KVTByteArray{0xEC, 0xFE, 0x00, 0x00, 0x00, 0x00, 0x01, 0x02}));
    adapter->fn_FilterRequestOut(request);
    EXPECT_EQ(request, (KVTByteArray{0xEC, 0xFE, 0x00, 0x01, 0x02}));

    // The address bytes 06 00 F9 are not zero here, so the plain result shows that they are
    // dropped whatever they hold.
    const KVTByteArray received{0xEC, 0xFE, 0x00, 0x06, 0x00, 0xF9, 0x01, 0x02};
    KVTByteArray plain = received;
    adapter->fn_FilterResponseOut(plain);
    EXPECT_EQ(plain, (KVTByteArray{0xEC, 0xFE, 0x00, 0x01, 0x02}));

    FakeDiagComm d = RequiredComparams();
    d.Set(Id(u"INCLUDE_PRIO_SA_DA"), u"1");
    // INCLUDE_PRIO_SA_DA takes effect only through fn_Configure; setting the comparam alone
    // changes nothing in the adapter.
    adapter->fn_Configure(&d, api.get(), nullptr);
    KVTByteArray extended = received;
    adapter->fn_FilterResponseOut(extended);
    EXPECT_EQ(extended, received);
}

TEST_F(J1939Test, DestinationSpecificGroupGetsASecondFilterForTheGlobalAddress) {
    // The group number is stored low byte first, so the second byte, 0xDA, is the PDU format.
    // Below 0xF0 it names a destination-specific group, which is what triggers the second filter;
    // 0xFE further down is a broadcast group.
    const KVTByteArray pattern{0x00, 0xDA, 0x00, 0x62, 0xF1, 0x90};
    const KVTByteArray mask{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(adapter->fn_AddResponseFilter(&pattern, &mask, api.get()), 0u);
    const auto filters = CallsOf("PassThruStartMsgFilter");
    ASSERT_EQ(filters.size(), 2u);
    ASSERT_EQ(filters[0].messages.size(), 2u);
    EXPECT_EQ(filters[0].arg1, ZOV_PASSTHRU_PASS_FILTER);
    EXPECT_TRUE(filters[0].flowControlNull);
    // The mask is the first message of the call and the pattern the second.
    const PASSTHRU_MSG& maskMsg = filters[0].messages[0];
    const PASSTHRU_MSG& patternMsg = filters[0].messages[1];
    EXPECT_EQ(maskMsg.ProtocolID, ZOV_PASSTHRU_PROTOCOL_J1939);
    EXPECT_EQ(patternMsg.ProtocolID, ZOV_PASSTHRU_PROTOCOL_J1939);
    // The mask gets zeros at the three inserted address bytes, so this filter accepts the group
    // whatever its priority, source and destination.
    EXPECT_EQ(Data(maskMsg), (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0, 0, 0, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(Data(patternMsg), (std::vector<uint8_t>{0x00, 0xDA, 0x00, 0, 0, 0, 0x62, 0xF1, 0x90}));
    // Differs from the first pattern only in byte 5, the destination, which is 0xFF for the global
    // address instead of 0.
    EXPECT_EQ(Data(filters[1].messages[1]), (std::vector<uint8_t>{0x00, 0xDA, 0x00, 0, 0, 0xFF, 0x62, 0xF1, 0x90}));
    EXPECT_EQ(adapter->fn_GetFilterIds().size(), 2u);

    // Four pattern bytes against six mask bytes: a longer mask is accepted, only a shorter one is
    // refused.
    const KVTByteArray broadcast{0xEC, 0xFE, 0x00, 0x01};
    adapter->fn_AddResponseFilter(&broadcast, &mask, api.get());
    EXPECT_EQ(CallsOf("PassThruStartMsgFilter").size(), 3u) << "a PDU2 group gets one filter";

    adapter->fn_ClearResponseFilters(api.get());
    EXPECT_EQ(CallsOf("PassThruStopMsgFilter").size(), 3u);
    EXPECT_TRUE(adapter->fn_GetFilterIds().empty());
    EXPECT_TRUE(stub->ActiveFilters().empty());
}

TEST_F(J1939Test, ExtendedResponsePatternsDropTheirAddressBytesFirst) {
    FakeDiagComm d = RequiredComparams();
    d.Set(Id(u"INCLUDE_PRIO_SA_DA"), u"1");
    adapter->fn_Configure(&d, api.get(), nullptr);
    // Seven bytes shrink to four when 06 00 F9 are dropped, then grow to seven again with zeros in
    // their place. The given addresses are therefore not matched, and the mask goes through the
    // same steps.
    const KVTByteArray pattern{0xEC, 0xFE, 0x00, 0x06, 0x00, 0xF9, 0x01};
    const KVTByteArray mask{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    adapter->fn_AddResponseFilter(&pattern, &mask, api.get());
    const auto filters = CallsOf("PassThruStartMsgFilter");
    ASSERT_EQ(filters.size(), 1u);
    EXPECT_EQ(Data(filters[0].messages[0]), (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0, 0, 0, 0xFF}));
    EXPECT_EQ(Data(filters[0].messages[1]), (std::vector<uint8_t>{0xEC, 0xFE, 0x00, 0, 0, 0, 0x01}));
}

TEST_F(J1939Test, MaskShorterThanPatternIsRefusedBeforeAnyFilter) {
    struct Case {
        KVTByteArray pattern;
        KVTByteArray mask;
        bool extended;
    };
    // The lengths are compared after the address bytes are dropped. In the third case the
    // four-byte pattern is too short to lose any, while the mask goes from six bytes to three, so
    // 4 stands against 3 even though the mask was longer at first.
    const Case cases[] = {
        {{0x00, 0xDA, 0x00, 0x62, 0xF1}, {0xFF, 0xFF, 0xFF}, false},
        {{0x00, 0xDA}, {}, false},
        // Becomes 4 against 3 bytes once the address bytes are dropped.
        {{0x00, 0xDA, 0x00, 0x62}, {0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00}, true},
        // A 5-byte extended pattern has no complete address bytes.
        {{0x00, 0xDA, 0x00, 0x06, 0x00}, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, true},
    };
    for (const Case& c : cases) {
        FakeDiagComm d = RequiredComparams();
        d.Set(Id(u"INCLUDE_PRIO_SA_DA"), c.extended ? u"1" : u"0");
        adapter->fn_Configure(&d, api.get(), nullptr);
        try {
            adapter->fn_AddResponseFilter(&c.pattern, &c.mask, api.get());
            ADD_FAILURE() << "no error";
        } catch (const CZovKVTErrorProtocol& e) {
            EXPECT_EQ(e.fn_GetErrorCode(), DATA_DATA_SIZE);
        }
    }
    EXPECT_TRUE(CallsOf("PassThruStartMsgFilter").empty());
    EXPECT_THROW(adapter->fn_AddResponseFilter(nullptr, nullptr, api.get()), CZovKVTErrorProtocol);

    // One byte more than a message can hold. The last case left the extended response on, so three
    // bytes are dropped and three inserted, and the size ends up too large again.
    const KVTByteArray huge(PASSTHRU_MSG_DATA_SIZE + 1, 0xAA);
    EXPECT_THROW(adapter->fn_AddResponseFilter(&huge, &huge, api.get()), CZovKVTErrorProtocol);
}

TEST_F(J1939Test, FailedFilterStartIsTheResultAndSkipsTheGlobalFilter) {
    const KVTByteArray pattern{0x00, 0xDA, 0x00, 0x62};
    const KVTByteArray mask{0xFF, 0xFF, 0xFF, 0xFF};
    // This failure comes back as the return value, unlike a failed configuration or request
    // filter, which throws.
    stub->QueueResult("PassThruStartMsgFilter", 7);
    EXPECT_EQ(adapter->fn_AddResponseFilter(&pattern, &mask, api.get()), 7u);
    EXPECT_EQ(CallsOf("PassThruStartMsgFilter").size(), 1u);
    // A filter that did not start has no id to stop later, so none may be listed.
    EXPECT_TRUE(adapter->fn_GetFilterIds().empty());
}

// The global-address filter reads the destination byte of a destination-specific pattern; a
// pattern shorter than the message header has none, and that read ends the service after the
// first filter was started. A broadcast group's pattern is never read there.
TEST_F(J1939Test, ShortDestinationSpecificPatternEndsAfterItsFirstFilter) {
    struct Case {
        KVTByteArray pattern;
        KVTByteArray mask;
        bool ends;
        size_t filters;
    };
    // Three bytes are inserted before the destination at index 5 is read. 00 DA grows to five
    // bytes and an empty pattern to three, so index 5 does not exist; 00 DA 00 grows to six and
    // gets both filters.
    const Case cases[] = {
        {{0x00, 0xDA}, {0xFF, 0xFF}, true, 1},
        {{}, {}, true, 1},
        {{0xEC, 0xFE}, {0xFF, 0xFF}, false, 1},
        {{0x00, 0xDA, 0x00}, {0xFF, 0xFF, 0xFF}, false, 2},
    };
    for (const Case& c : cases) {
        // The call log grows across the cases, so only the difference belongs to this one.
        const size_t before = CallsOf("PassThruStartMsgFilter").size();
        if (c.ends)
            EXPECT_THROW(adapter->fn_AddResponseFilter(&c.pattern, &c.mask, api.get()),
                         Zov::Platform::InvalidArgumentException);
        else
            EXPECT_EQ(adapter->fn_AddResponseFilter(&c.pattern, &c.mask, api.get()), 0u);
        EXPECT_EQ(CallsOf("PassThruStartMsgFilter").size() - before, c.filters) << c.pattern.size();
    }
    // One filter from each of the first three cases and two from the last. The two that ended with
    // an exception are included, so clearing the filters can still stop them.
    EXPECT_EQ(adapter->fn_GetFilterIds().size(), 5u) << "the filters started stay listed";
}

TEST_F(J1939Test, RequestOfAGroupInstallsAFilterForTheRequestedGroup) {
    // 00 EA 00 is the J1939 request group, low byte first, and the three bytes after it name the
    // group being asked for, here EC FE 00. That group becomes the filter pattern.
    const KVTByteArray request{0x00, 0xEA, 0x00, 0xEC, 0xFE, 0x00};
    EXPECT_EQ(adapter->fn_FilterRequest(request, api.get()), 0u);
    const auto filters = CallsOf("PassThruStartMsgFilter");
    ASSERT_EQ(filters.size(), 1u);
    EXPECT_EQ(Data(filters[0].messages[0]), (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0, 0, 0}));
    EXPECT_EQ(Data(filters[0].messages[1]), (std::vector<uint8_t>{0xEC, 0xFE, 0x00, 0, 0, 0}));
    EXPECT_EQ(adapter->fn_GetRequestFilterState(), 2);
    // While the request filter is active the adapter asks for neither the clearing of filters nor
    // that of the receive buffer, as either could lose the answer it was installed for.
    EXPECT_FALSE(adapter->fn_ClearFiltersFirst());
    EXPECT_FALSE(adapter->fn_ClearRxAfterFilters());
    EXPECT_EQ(CallNames().back(), "PassThruIoctl");
    // Clearing the buffer is the last call, after the filter was started, so messages received
    // earlier are not taken for the answer.
    EXPECT_EQ(CallsOf("PassThruIoctl").back().arg1, ZOV_PASSTHRU_IOCTL_CLEAR_RX_BUFFER);

    // Another request stops that filter and installs none.
    EXPECT_EQ(adapter->fn_FilterRequest({0x00, 0xEB, 0x00, 0xEC, 0xFE, 0x00}, api.get()), 1u);
    // Return value and state change together: 0 with state 2 when a filter was installed, 1 with
    // state 1 when the request is of another group and the normal response filters apply.
    EXPECT_EQ(adapter->fn_GetRequestFilterState(), 1);
    EXPECT_EQ(CallsOf("PassThruStartMsgFilter").size(), 1u);
    EXPECT_EQ(CallsOf("PassThruStopMsgFilter").size(), 1u);
    EXPECT_TRUE(adapter->fn_ClearFiltersFirst());
    EXPECT_TRUE(adapter->fn_UseResponseFilters());
}

TEST_F(J1939Test, FailedRequestFilterIsAnErrorWithTheLibrarysCode) {
    stub->QueueResult("PassThruStartMsgFilter", 0x10);
    try {
        adapter->fn_FilterRequest({0x00, 0xEA, 0x00, 0xEC, 0xFE, 0x00}, api.get());
        FAIL() << "no error";
    } catch (const CZovKVTErrorProtocol& e) {
        EXPECT_EQ(e.fn_GetErrorCode(), 0x10u);
    }
    // State 2 would keep the response filters from being cleared first although no request filter
    // is running.
    EXPECT_NE(adapter->fn_GetRequestFilterState(), 2);
}

TEST_F(J1939Test, MissingBindingIsAnEngineErrorNotACrash) {
    // The comparams are complete, so the missing binding is the only possible cause of the error,
    // which is a CZovKVTErrorSystem and not the protocol error that bad data raises.
    FakeDiagComm d = RequiredComparams();
    const KVTByteArray pdu{0xEC, 0xFE, 0x00};
    EXPECT_THROW(adapter->fn_Configure(&d, nullptr, nullptr), CZovKVTErrorSystem);
    EXPECT_THROW(adapter->fn_AddResponseFilter(&pdu, &pdu, nullptr), CZovKVTErrorSystem);
    EXPECT_THROW(adapter->fn_FilterRequest(pdu, nullptr), CZovKVTErrorSystem);
}

}  // namespace
