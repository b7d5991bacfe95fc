// The action-library and download adapters: the action record, version exemptions and the
// full range, the IOCTL id chosen by the options, result texts, and the refusal of library
// names that are not bare names.

#include "AdapterTestSupport.h"

#include <Zov/KVTDataCollection/Protocol/ActionProts.h>
#include <Zov/KVTDataCollection/Protocol/AdapterConfigRecords.h>

namespace {

using KVTTest::ErrorOf;
using KVTTest::SpecDiagComm;

// The name and the four version limits are required for a library that is not exempt. The record
// takes the limits in the order they stand here, minor before major.
const std::u16string kName = u"ZOV_ACTIONDLL.COMPARAM.NAMEOFACTIONDLL.ID";
const std::u16string kMinMinor = u"ZOV_ACTIONDLL.COMPARAM.MINMINORVERSION.ID";
const std::u16string kMaxMinor = u"ZOV_ACTIONDLL.COMPARAM.MAXMINORVERSION.ID";
const std::u16string kMinMajor = u"ZOV_ACTIONDLL.COMPARAM.MINMAJORVERSION.ID";
const std::u16string kMaxMajor = u"ZOV_ACTIONDLL.COMPARAM.MAXMAJORVERSION.ID";
// Optional comparams. Their presence selects the IOCTL id, and their values fill the last three
// numbers of the record.
const std::u16string kDontClose = u"ZOV_ACTIONDLL.COMPARAM.DONTCLOSELOGCHANNEL.ID";
const std::u16string kOwnProcess = u"ZOV_ACTIONDLL.COMPARAM.USEOWNPROCESS.ID";
const std::u16string kNoThreading = u"ZOV_ACTIONDLL.COMPARAM.NOTHREADING.ID";

// A complete set without options. The four limits differ from each other, so two swapped fields in
// the record would show.
SpecDiagComm ActionComparams(const std::u16string& name = u"ZOVUDSDownload.dll") {
    SpecDiagComm d(u"ZOV_ACTIONDLL.COMPARAM.ID");
    d.Set(kName, name, DATATYPE_A_UNICODE2STRING);
    d.Set(kMinMinor, u"1").Set(kMaxMinor, u"9").Set(kMinMajor, u"2").Set(kMaxMajor, u"3");
    return d;
}

// The record of `name` (lower case) followed by the eight numbers.
std::vector<uint8_t> Golden(std::u16string_view name, std::array<uint32_t, 8> numbers) {
    // 552 bytes are a name field of 520, which is 260 UTF-16 units, and eight 32-bit numbers. The
    // numbers are the check flag, the four version limits, and the three option values.
    std::vector<uint8_t> record(552, 0);
    // Writes only the low byte of each unit, so this helper suits names whose characters are below
    // 0x100; the rest of the field stays zero.
    for (size_t i = 0; i < name.size(); ++i) record[2 * i] = static_cast<uint8_t>(name[i]);
    // Numbers are stored with the low byte first from offset 520 on: the third number, with value
    // 9, puts 9 into byte 528 and zeros into the next three.
    for (size_t i = 0; i < numbers.size(); ++i)
        for (size_t b = 0; b < 4; ++b) record[520 + 4 * i + b] = static_cast<uint8_t>(numbers[i] >> (8 * b));
    return record;
}

class ActionProtTest : public KVTTest::AdapterStubTest {
protected:
    void SetUp() override {
        AdapterStubTest::SetUp();
        // The adapter picks one of these four ids depending on the options, so the record is
        // captured for each of them.
        for (uint32_t id = 0x20002; id <= 0x20005; ++id) CaptureRecord(id, KVTActionRecord::SIZE);
    }
    CZovKVTActionProt adapter;
};

TEST_F(ActionProtTest, RecordCarriesLowerCaseNameVersionRangeAndCheck) {
    const SpecDiagComm d = ActionComparams();
    EXPECT_EQ(adapter.fn_Configure(&d, api.get(), nullptr), 0u);
    const auto calls = ConfigCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].arg1, 0x20002u);
    EXPECT_EQ(calls[0].input, Golden(u"zovudsdownload.dll", {1, 1, 9, 2, 3, 0, 0, 0}));
}

// For an exempt library a missing limit is sent as 0 instead of raising an error, and the check
// flag is 0 then. In the second call only the major maximum is missing, which gives 0, 1, 2, 3, 0.
TEST_F(ActionProtTest, ExemptLibraryNeedsNoVersionsAndIsNotChecked) {
    SpecDiagComm d(u"ZOV_ACTIONDLL.COMPARAM.ID");
    d.Set(kName, u"ZovQuandel.DLL", DATATYPE_A_UNICODE2STRING);
    adapter.fn_Configure(&d, api.get(), nullptr);
    // Versions present for an exempt library are still sent, unchecked only when one lacks.
    d.Set(kMinMinor, u"1").Set(kMaxMinor, u"2").Set(kMinMajor, u"3");
    adapter.fn_Configure(&d, api.get(), nullptr);
    const auto calls = ConfigCalls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].input, Golden(u"zovquandel.dll", {0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(calls[1].input, Golden(u"zovquandel.dll", {0, 1, 2, 3, 0, 0, 0, 0}));
}

// Every letter is lowered, not only A to Z; a name that differs from an exempt one only in
// the case of such letters is exempt too.
TEST_F(ActionProtTest, NameIsLoweredInEveryScript) {
    struct Case {
        std::u16string name;
        std::u16string lowered;
    };
    const Case cases[] = {
        {u"ZOVÄRGERFLASH.DLL", u"zovärgerflash.dll"},
        {u"ΦΛΑΣΗ_ΠΡΟΓΡΑΜΜΑ.dll", u"φλαση_προγραμμα.dll"},
        {u"ПРОШИВКА.DLL", u"прошивка.dll"},
        {u"\U00010400Flash.DLL", u"\U00010428flash.dll"},  // one character in two units
        {u"ÀÉÎÕÜ-ZovFlash.dll", u"àéîõü-zovflash.dll"},
    };
    for (const Case& c : cases) {
        const SpecDiagComm d = ActionComparams(c.name);
        ASSERT_EQ(adapter.fn_Configure(&d, api.get(), nullptr), 0u);
        // The calls of earlier rounds are still in the list, so the current one is the last.
        const std::vector<uint8_t> record = ConfigCalls().back().input;
        ASSERT_EQ(record.size(), KVTActionRecord::SIZE);
        // The name is read back as full 16-bit units, up to the first zero unit, because Golden
        // cannot express letters above 0xFF. U+10400 takes two units, and lowering unit by unit
        // would leave it unchanged.
        std::u16string sent;
        for (size_t i = 0; i + 1 < 520 && (record[i] | record[i + 1]) != 0; i += 2)
            sent.push_back(char16_t(record[i] | record[i + 1] << 8));
        EXPECT_EQ(sent, c.lowered);
    }

    SpecDiagComm exempt(u"ZOV_ACTIONDLL.COMPARAM.ID");
    exempt.Set(kName, u"ZOVQUANDEL.DLL", DATATYPE_A_UNICODE2STRING);
    EXPECT_EQ(adapter.fn_Configure(&exempt, api.get(), nullptr), 0u);
    EXPECT_EQ(ConfigCalls().back().input, Golden(u"zovquandel.dll", {0, 0, 0, 0, 0, 0, 0, 0}));
}

// One comparam is taken out per round while the others stay, so each text is tied to exactly one
// missing value.
TEST_F(ActionProtTest, MissingVersionOfAnotherLibraryIsReportedInOrder) {
    const std::pair<std::u16string, std::u16string> order[] = {
        {kName, u"Action-Dll Comparam - Name of ActionDll missing"},
        {kMinMinor, u"Action-Dll Comparam - Minmum of Minor Version missing"},
        {kMaxMinor, u"Action-Dll Comparam - Maximum of Minor Version missing"},
        {kMinMajor, u"Action-Dll Comparam - Minmum of Major Version missing"},
        {kMaxMajor, u"Action-Dll Comparam - Maximum of Major Version missing"},
    };
    for (size_t missing = 0; missing < std::size(order); ++missing) {
        SCOPED_TRACE(missing);
        SpecDiagComm d = ActionComparams();
        d.Remove(order[missing].first);
        const auto error = ErrorOf([&] { adapter.fn_Configure(&d, api.get(), nullptr); });
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->code, DATA_DATA_MISSING_ODX_COMPONENT);
        EXPECT_EQ(error->text, order[missing].second);
    }
    // The error comes before the IOCTL, so no round has sent an incomplete record.
    EXPECT_TRUE(ConfigCalls().empty());
}

TEST_F(ActionProtTest, FullVersionRangeTurnsTheCheckOff) {
    SpecDiagComm d = ActionComparams();
    // 4294967295 is 0xFFFFFFFF, the largest 32-bit value: limits from 0 to there admit any
    // version, and the check flag becomes 0. One less in a single limit, as set below, brings the
    // flag back to 1.
    d.Set(kMinMinor, u"0").Set(kMaxMinor, u"4294967295").Set(kMinMajor, u"0").Set(kMaxMajor, u"4294967295");
    adapter.fn_Configure(&d, api.get(), nullptr);
    d.Set(kMaxMajor, u"4294967294");
    adapter.fn_Configure(&d, api.get(), nullptr);
    const auto calls = ConfigCalls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].input, Golden(u"zovudsdownload.dll", {0, 0, 0xFFFFFFFF, 0, 0xFFFFFFFF, 0, 0, 0}));
    EXPECT_EQ(calls[1].input, Golden(u"zovudsdownload.dll", {1, 0, 0xFFFFFFFF, 0, 0xFFFFFFFE, 0, 0, 0}));
}

// With several options the later one in the order don't-close, own-process, no-threading decides
// the id, yet the values of the others are still sent. Don't-close with own-process gives 0x20004
// and the values 7, 7, 0.
TEST_F(ActionProtTest, LastOptionPresentChoosesTheIoctlId) {
    struct Case {
        std::vector<std::u16string> options;
        uint32_t ioctlId;
        std::array<uint32_t, 3> values;
    };
    const Case cases[] = {
        {{}, 0x20002, {0, 0, 0}},
        {{kDontClose}, 0x20003, {7, 0, 0}},
        {{kOwnProcess}, 0x20004, {0, 7, 0}},
        {{kNoThreading}, 0x20005, {0, 0, 7}},
        {{kDontClose, kOwnProcess}, 0x20004, {7, 7, 0}},
        {{kDontClose, kNoThreading}, 0x20005, {7, 0, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ioctlId);
        // The captures are set up again after the restart, as in SetUp. The check for exactly one
        // call relies on the calls of earlier rounds being gone.
        Restart();
        for (uint32_t id = 0x20002; id <= 0x20005; ++id) CaptureRecord(id, KVTActionRecord::SIZE);
        SpecDiagComm d = ActionComparams();
        // The value 7 is neither 0 nor 1, which shows that the number itself is passed on and not
        // just a flag.
        for (const auto& option : c.options) d.Set(option, u"7");
        adapter.fn_Configure(&d, api.get(), nullptr);
        const auto calls = ConfigCalls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].arg1, c.ioctlId);
        EXPECT_EQ(calls[0].input, Golden(u"zovudsdownload.dll", {1, 1, 9, 2, 3, c.values[0], c.values[1], c.values[2]}));
    }
}

TEST_F(ActionProtTest, OnlyNameAndNoThreadingHonourOverrides) {
    SpecDiagComm d = ActionComparams();
    d.Set(kDontClose, u"0").Set(kOwnProcess, u"0").Set(kNoThreading, u"0");
    d.Set(u"ZOV_ACTIONDLL.COMPARAM.BAUDRATE.ID", u"500000").Set(u"ZOV_ACTIONDLL.COMPARAM.TIMEOUT.ID", u"60000");
    // Of these six only two take effect: the name becomes other.dll and no-threading becomes 1.
    // The minor minimum stays 1 and not 5, the other two options stay 0, and the time-out stays
    // 60000.
    const KVTComparamOverrides overrides{{kName, u"Other.dll"}, {kMinMinor, u"5"}, {kDontClose, u"1"},
                                         {kOwnProcess, u"1"}, {kNoThreading, u"1"},
                                         {u"ZOV_ACTIONDLL.COMPARAM.TIMEOUT.ID", u"1"}};
    EXPECT_EQ(adapter.fn_GetBaudrate(&d, &overrides), 500000u);
    EXPECT_EQ(adapter.fn_GetTimeout(&d, &overrides), 60000u);
    adapter.fn_Configure(&d, api.get(), &overrides);
    const auto calls = ConfigCalls();
    ASSERT_EQ(calls.size(), 1u);
    // The no-threading option is present and decides the id, whatever the other two options hold.
    EXPECT_EQ(calls[0].arg1, 0x20005u);
    EXPECT_EQ(calls[0].input, Golden(u"other.dll", {1, 1, 9, 2, 3, 0, 0, 1}));
}

// Two results of the host have texts of their own; others, from its family or not, share the text
// for a failed configuration. The error's code is the result unchanged.
TEST_F(ActionProtTest, HostResultsHaveTheirTexts) {
    const std::pair<uint32_t, std::u16string> cases[] = {
        {0xC000F, u"ActionDll Protocol - Version missmatch"},
        {0xC0010, u"ActionDll Protocol - Exception occurred"},
        {0xC0002, u"ActionDll Protocol - Configure"},
        {0x7, u"ActionDll Protocol - Configure"},
    };
    const SpecDiagComm d = ActionComparams();
    for (const auto& [result, text] : cases) {
        SCOPED_TRACE(result);
        // Makes the next PassThruIoctl call return this result, so it has to be queued before the
        // adapter is called.
        stub->QueueResult("PassThruIoctl", result);
        const auto error = ErrorOf([&] { adapter.fn_Configure(&d, api.get(), nullptr); });
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->code, result);
        EXPECT_EQ(error->text, text);
    }
}

TEST_F(ActionProtTest, LibraryNameWithAPathIsRefusedBeforeAnythingIsSent) {
    // Both kinds of separator are refused on their own account, as are the two dot names. The name
    // with a zero character is put together from parts, since a plain literal would end at it. The
    // last one has 256 + 4 = 260 units, which would fill the name field and leave no room for its
    // terminating zero.
    const std::u16string refused[] = {
        u"../evil.dll", u"/usr/lib/evil.so", u"plugins/flash.dll", u"C:\\tools\\flash.dll", u"..", u".",
        std::u16string(u"flash") + u'\0' + u".dll", std::u16string(256, u'a') + u".dll",
    };
    for (const std::u16string& name : refused) {
        SCOPED_TRACE(std::string(name.begin(), name.end()));
        EXPECT_FALSE(fn_IsBareActionLibraryName(name));
        const SpecDiagComm d = ActionComparams(name);
        const auto error = ErrorOf([&] { adapter.fn_Configure(&d, api.get(), nullptr); });
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->code, KVT_DC_ODX_INVALID_CONFIG_PARAM);
    }
    // Through a client override as well.
    const SpecDiagComm d = ActionComparams();
    // An override replaces the name in the comparams, so the check has to look at the name that
    // results and not only at the ODX value.
    const KVTComparamOverrides overrides{{kName, u"../../tmp/x.dll"}};
    EXPECT_TRUE(ErrorOf([&] { adapter.fn_Configure(&d, api.get(), &overrides); }).has_value());
    EXPECT_TRUE(ConfigCalls().empty());

    for (const std::u16string name : {u"ZOVUDSDownload.dll", u"zovquandel", u"Flash_v2.DLL", u"libX.so"})
        EXPECT_TRUE(fn_IsBareActionLibraryName(name));
    // 255 + 4 = 259 units is the longest name accepted: with the terminating zero it fills the 260
    // units of the field exactly.
    EXPECT_TRUE(fn_IsBareActionLibraryName(std::u16string(255, u'a') + u".dll"));
}

// An empty name leads nowhere: the record goes out with an empty name field, the versions and
// the check as the comparams give them.
TEST_F(ActionProtTest, AnEmptyLibraryNameIsSentAsAnEmptyField) {
    // The name is present but empty, which differs from a missing one: that raises an error, as
    // the test of the missing values shows.
    SpecDiagComm d = ActionComparams(u"");
    d.Set(kDontClose, u"1");
    EXPECT_EQ(adapter.fn_Configure(&d, api.get(), nullptr), 0u);
    const auto calls = ConfigCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].arg1, 0x20003u);
    EXPECT_EQ(calls[0].input, Golden(u"", {1, 1, 9, 2, 3, 1, 0, 0}));
}

// Values that are not given are reported as 0. An override of the time-out has no effect, so the
// result is 120000 and not 1, and fn_Configure returns 0 without any IOCTL.
TEST_F(ActionProtTest, DownloadAdapterGivesBaudrateAndTimeoutAndSendsNothing) {
    SpecDiagComm d(u"DOWNLOAD.COMPARAM.ID");
    CZovKVTDownloadProt download;
    EXPECT_EQ(download.fn_GetBaudrate(&d, nullptr), 0u);
    EXPECT_EQ(download.fn_GetTimeout(&d, nullptr), 0u);
    d.Set(u"DOWNLOAD.COMPARAM.BAUDRATE.ID", u"500000").Set(u"DOWNLOAD.COMPARAM.TIMEOUT.ID", u"120000");
    const KVTComparamOverrides overrides{{u"DOWNLOAD.COMPARAM.TIMEOUT.ID", u"1"}};
    EXPECT_EQ(download.fn_GetBaudrate(&d, &overrides), 500000u);
    EXPECT_EQ(download.fn_GetTimeout(&d, &overrides), 120000u);
    EXPECT_EQ(download.fn_Configure(&d, api.get(), nullptr), 0u);
    EXPECT_TRUE(CallsOf("PassThruIoctl").empty());
}

}  // namespace
