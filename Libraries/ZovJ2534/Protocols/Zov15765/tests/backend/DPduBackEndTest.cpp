// The D-PDU API back-end of the ISO 15765 library against the stand-in API: finding the API
// through the registry and its root file, opening it, configuring links, the request/response
// exchange with its bounded wait, a new initialisation after a lost communication, and K-Line.

#include "BackEndFixture.h"

#include "Zov/Platform/Registry.h"
#include "Zov/Platform/Text.h"
#include "Zov/TestSupport/TempFolder.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

namespace Iso15765BackEndTest {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

inline void FakeDPduAnchor() {}

// The stand-in D-PDU API beside the program, scripted and read back.
struct FakeDPdu {
    Zov::Platform::SharedLibrary lib;
    void (*reset)() = nullptr;
    void (*setResult)(const char*, uint32_t) = nullptr;
    void (*setModules)(const char*) = nullptr;
    void (*queueAnswer)(const char*) = nullptr;
    size_t (*log)(char*, size_t, int) = nullptr;

    FakeDPdu() {
        EXPECT_EQ(lib.LoadBeside("FakeDPdu", reinterpret_cast<const void*>(&FakeDPduAnchor)),
                  Zov::Platform::LibraryStatus::Success)
            << lib.LastError();
        reset = lib.FunctionNamed<decltype(reset)>("FakeDPdu_Reset");
        setResult = lib.FunctionNamed<decltype(setResult)>("FakeDPdu_SetResult");
        setModules = lib.FunctionNamed<decltype(setModules)>("FakeDPdu_SetModules");
        queueAnswer = lib.FunctionNamed<decltype(queueAnswer)>("FakeDPdu_QueueAnswer");
        log = lib.FunctionNamed<decltype(log)>("FakeDPdu_Log");
        reset();
    }
    Lines Read(bool take) {
        std::string text(log(nullptr, 0, 0) + 1, '\0');
        log(text.data(), text.size(), take ? 1 : 0);
        Lines lines;
        size_t start = 0;
        for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
            lines.push_back(text.substr(start, end - start));
        return lines;
    }
    // The calls since the last look.
    Lines Calls() { return Read(true); }
    bool Logged(const std::string& prefix) {
        const Lines lines = Read(false);
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
    }
};

bool HasLine(const Lines& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

const std::string kRootFileHead = "<?xml version=\"1.0\"?>\n";

// A root description file with one API entry per supplier; the first names the stand-in.
std::string RootFile(const std::string& supplier, const std::string& uri) {
    return kRootFileHead + "<MVCI_PDU_API_ROOT><MVCI_PDU_API><SHORT_NAME>Other</SHORT_NAME>"
                           "<SUPPLIER_NAME>other maker</SUPPLIER_NAME><LIBRARY_FILE URI=\"file:///nonexistent/libOther.so\"/>"
                           "</MVCI_PDU_API><MVCI_PDU_API><SHORT_NAME>Ours</SHORT_NAME><SUPPLIER_NAME>" +
           supplier + "</SUPPLIER_NAME><LIBRARY_FILE URI=\"" + uri + "\"/></MVCI_PDU_API></MVCI_PDU_API_ROOT>\n";
}

const std::string kFakeUri = std::string("file://") + FAKE_DPDU_LIBRARY;

std::string Repeated(const std::string& text, size_t times) {
    std::string out;
    out.reserve(text.size() * times);
    for (size_t i = 0; i < times; ++i) out += text;
    return out;
}

const Lines kOpenCan{"Construct ScanForUSBDevices='true'",
                     "GetModuleIds",
                     "ModuleConnect 2",
                     "ObjectId ISO_14230_3_on_ISO_15765_2",
                     "ObjectId ISO_11898_2_DWCAN",
                     "ObjectId HI",
                     "ObjectId LOW",
                     "CreateComLogicalLink 2 ISO_14230_3_on_ISO_15765_2 ISO_11898_2_DWCAN 6:HI 14:LOW",
                     "RegisterEventCallback 1",
                     "CreateComLogicalLink 2 ISO_14230_3_on_ISO_15765_2 ISO_11898_2_DWCAN 6:HI 14:LOW",
                     "RegisterEventCallback 2",
                     "SetComParam 1 CP_Baudrate=500000",
                     "SetComParam 2 CP_Baudrate=500000",
                     "Connect 1",
                     "Connect 2"};

// Link 1 set up for request 7E0 / response 7E8 with the initial configuration.
const Lines kSetUpLink1{"StartComPrimitive 1 STOPCOMM",
                        "GetUniqueRespIdTable 1",
                        "SetComParam 1 CP_CanFillerByteHandling=0",
                        "SetComParam 1 CP_CanBlockSize=0",
                        "SetComParam 1 CP_StMin=0",
                        "SetComParam 1 CP_TesterPresentHandling=0",
                        "SetComParam 1 CP_RC78Handling=1",
                        "SetComParam 1 CP_P3Min=0",
                        "SetUniqueRespIdTable 1 urid=7 CP_CanPhysReqExtAddr=255 CP_CanRespUSDTExtAddr=255 "
                        "CP_CanPhysReqFormat=5 CP_CanRespUSDTFormat=5 CP_CanPhysReqId=2016 CP_CanRespUSDTId=2024",
                        "StartComPrimitive 1 UPDATEPARAM",
                        "StartComPrimitive 1 STARTCOMM"};

class DPdu : public BackEndFixture {
protected:
    void SetUp() override {
        BackEndFixture::SetUp();
        setenv("ZOV_REGISTRY", (folder_ / "registry").c_str(), 1);
        // Module 1 is another maker's interface; module 2 is the one to use.
        dpdu_.setModules("Other VCI;HSlight USB 1");
        WriteRootFile(RootFile("samtec GmbH", kFakeUri));
    }
    void TearDown() override {
        BackEndFixture::TearDown();
        for (uint32_t h : extraHandles_) lib_.close(h, can_.get());
        unsetenv("ZOV_REGISTRY");
    }
    void WriteRootFile(const std::string& content, bool registered = true) {
        std::ofstream(folder_ / "root.xml") << content;
        Zov::Platform::RegistryKey key;
        ASSERT_EQ(key.Create(u"SOFTWARE\\D-PDU API"), Zov::Platform::RegistryStatus::Success);
        if (registered)
            key.SetString(u"Root File", Zov::Platform::Utf8ToUtf16((folder_ / "root.xml").string()));
        else
            key.DeleteValue(u"Root File");
    }
    uint32_t ConnectEcu(std::vector<SConfig> extra = {}) {
        if (uint32_t r = Connect(6, 102, 500000)) return r;
        std::vector<SConfig> records{{0x10001, 0x7E0}, {0x10002, 0x7E8}};
        records.insert(records.end(), extra.begin(), extra.end());
        return SetConfig(records);
    }
    // Another handle on the API with its own request and response identifiers.
    uint32_t ConnectOther(uint32_t handle, uint32_t requestId) {
        extraHandles_.push_back(handle);
        uint32_t record[2] = {102, 500000};
        if (uint32_t r = lib_.config(handle, 6, kProtConfigNetBaudrate, record, nullptr, can_.get())) return r;
        std::vector<SConfig> records{{0x10001, requestId}, {0x10002, requestId + 8}};
        SConfigList list{uint32_t(records.size()), records.data()};
        return lib_.config(handle, 6, kProtConfigSetConfig, &list, nullptr, can_.get());
    }

    FakeDPdu dpdu_;
    const Zov::TestSupport::TempFolder temp_{"zov-dpdu"};
    const fs::path& folder_ = temp_.Path();
    std::vector<uint32_t> extraHandles_;
};

TEST_F(DPdu, OpensTheApiSetsUpALinkAndCarriesTheRequest) {
    ASSERT_EQ(Connect(6, 102, 500000), 0u);
    EXPECT_EQ(dpdu_.Calls(), kOpenCan);
    EXPECT_EQ(can_->GetHandle(), 0);  // the CAN driver stays out of it
    ASSERT_EQ(SetConfig({{0x10001, 0x7E0}, {0x10002, 0x7E8}}), 0u);
    EXPECT_EQ(dpdu_.Calls(), kSetUpLink1);

    dpdu_.queueAnswer("0 R 62F19041 @123400");
    Bytes answer;
    ASSERT_EQ(Request(Hex("000007E0 22F190"), answer), 0u);
    EXPECT_EQ(answer, Hex("62F19041"));
    EXPECT_EQ(stamp_, 1234u);  // microseconds into 100 us units
    EXPECT_EQ(dpdu_.Calls(), (Lines{"SetComParam 1 CP_P2Max=1000000", "StartComPrimitive 1 UPDATEPARAM",
                                    "StartComPrimitive 1 SENDRECV send=1 recv=1 22F190 expect=+62/FF,-7F22/FFFF"}));
    // The same time-out is not set again.
    dpdu_.queueAnswer("0 R 62F19042");
    ASSERT_EQ(Request(Hex("000007E0 22F190"), answer), 0u);
    EXPECT_EQ(dpdu_.Calls(), (Lines{"StartComPrimitive 1 SENDRECV send=1 recv=1 22F190 expect=+62/FF,-7F22/FFFF"}));

    ASSERT_EQ(lib_.close(kHandle, can_.get()), 0u);
    EXPECT_EQ(dpdu_.Calls(), (Lines{"Destruct"}));
}

// Connected again at another rate, the handle's API takes it on both links; the handle is still
// one of the API's (it goes with its close).
TEST_F(DPdu, AHandleConnectedAgainSetsTheNewRate) {
    ASSERT_EQ(Connect(6, 102, 500000), 0u);
    dpdu_.Calls();
    ASSERT_EQ(Connect(6, 102, 250000), 0u);
    EXPECT_EQ(dpdu_.Calls(), (Lines{"SetComParam 1 CP_Baudrate=250000", "SetComParam 2 CP_Baudrate=250000",
                                    "Disconnect 1", "Connect 1", "Disconnect 2", "Connect 2"}));
    // The links taken offline for the new rate reported it, as after a lost communication: the
    // next request builds the API anew first.
    ASSERT_EQ(SetConfig({{0x10001, 0x7E0}, {0x10002, 0x7E8}}), 0u);
    dpdu_.Calls();
    dpdu_.queueAnswer("0 R 62F190");
    Bytes answer;
    ASSERT_EQ(Request(Hex("000007E0 22F190"), answer), 0u);
    EXPECT_EQ(answer, Hex("62F190"));
    const Lines calls = dpdu_.Calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front(), "Destruct");
    ASSERT_EQ(lib_.close(kHandle, can_.get()), 0u);
    EXPECT_EQ(dpdu_.Calls(), (Lines{"Destruct"}));
}

// Connected again to a net of the CAN driver, the handle stays with its API: no driver handle is
// opened that nothing would use or close.
TEST_F(DPdu, AHandleConnectedToANetOfTheDriverStaysWithItsApi) {
    ASSERT_EQ(ConnectEcu(), 0u);
    ASSERT_EQ(Connect(6, 76, 500000), 0u);
    EXPECT_EQ(can_->GetHandle(), 0);
    dpdu_.queueAnswer("0 R 62F190");
    Bytes answer;
    ASSERT_EQ(Request(Hex("000007E0 22F190"), answer), 0u);
    EXPECT_EQ(answer, Hex("62F190"));
}

// A request is sent or not as the handle's last configuration said, also when a later list
// failed before it reached the API.
TEST_F(DPdu, TheReceiveOnlySettingIsTheLastConfigurations) {
    ASSERT_EQ(ConnectEcu(), 0u);
    EXPECT_EQ(SetConfig({{0x10008, 1}, {0xDEAD, 0}}), 0x30007u);
    dpdu_.Calls();
    dpdu_.queueAnswer("0 R 62F190");
    Bytes answer;
    ASSERT_EQ(Request(Hex("000007E0 22F190"), answer), 0u);
    EXPECT_TRUE(HasLine(dpdu_.Calls(), "StartComPrimitive 1 SENDRECV send=1 recv=1 22F190 expect=+62/FF,-7F22/FFFF"));
}

// A lost communication is rebuilt at the next request, not by a configuration in between, which
// the API serves as it stands.
TEST_F(DPdu, AConfigurationAfterALostCommunicationLeavesTheRebuildToTheNextRequest) {
    ASSERT_EQ(ConnectEcu(), 0u);
    dpdu_.queueAnswer("0 S 8062");
    Bytes answer;
    ASSERT_EQ(Request(Hex("000007E0 22F190"), answer), 0x30021u);
    dpdu_.Calls();
    ASSERT_EQ(SetConfig({{0x10001, 0x7E1}, {0x10002, 0x7E9}}), 0u);
    Lines calls = dpdu_.Calls();
    EXPECT_FALSE(HasLine(calls, "Destruct"));
    EXPECT_TRUE(HasLine(calls, "StartComPrimitive 1 STARTCOMM"));

    dpdu_.queueAnswer("0 R 62F190");
    ASSERT_EQ(Request(Hex("000007E1 22F190"), answer), 0u);
    calls = dpdu_.Calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front(), "Destruct");
    EXPECT_TRUE(HasLine(calls, "SetUniqueRespIdTable 1 urid=7 CP_CanPhysReqExtAddr=255 CP_CanRespUSDTExtAddr=255 "
                               "CP_CanPhysReqFormat=5 CP_CanRespUSDTFormat=5 CP_CanPhysReqId=2017 "
                               "CP_CanRespUSDTId=2025"));
}

TEST_F(DPdu, AddressingPaddingAndReceiveOnlyReachTheApiNotTheData) {
    ASSERT_EQ(Connect(6, 102, 500000), 0u);
    dpdu_.Calls();
    ASSERT_EQ(SetConfig({{0x10001, 0x18DA10F1}, {0x10002, 0x18DAF110}, {0x10003, 1}, {0x10000, 0x12}, {0x10004, 1},
                         {0x10005, 0}, {30, 8}, {31, 5}, {0x10008, 1}}),
              0u);
    const Lines calls = dpdu_.Calls();
    EXPECT_TRUE(HasLine(calls, "SetComParam 1 CP_CanFillerByteHandling=1")) << "padded frames";
    EXPECT_TRUE(HasLine(calls, "SetComParam 1 CP_CanBlockSize=8"));
    EXPECT_TRUE(HasLine(calls, "SetComParam 1 CP_StMin=5"));
    EXPECT_TRUE(HasLine(calls, "SetUniqueRespIdTable 1 urid=7 CP_CanPhysReqExtAddr=18 CP_CanRespUSDTExtAddr=18 "
                               "CP_CanPhysReqFormat=15 CP_CanRespUSDTFormat=15 CP_CanPhysReqId=416944369 "
                               "CP_CanRespUSDTId=417001744"));
    dpdu_.queueAnswer("0 R 62F190");
    Bytes answer;
    ASSERT_EQ(Request(Hex("18DA10F1 12 22F190"), answer), 0u);
    // The API adds the extended address itself; receive-only sends nothing.
    EXPECT_TRUE(HasLine(dpdu_.Calls(), "StartComPrimitive 1 SENDRECV send=0 recv=1 22F190 expect=+62/FF,-7F22/FFFF"));
}

struct DPduAnswerCase {
    const char* name;
    const char* script;
    uint32_t result;
    Bytes answer;
};

class DPduAnswers : public DPdu, public ::testing::WithParamInterface<DPduAnswerCase> {};

TEST_P(DPduAnswers, AreJudgedAsTheApiReportsThem) {
    const DPduAnswerCase& c = GetParam();
    ASSERT_EQ(ConnectEcu(), 0u);
    dpdu_.queueAnswer(c.script);
    Bytes answer;
    EXPECT_EQ(Request(Hex("000007E0 2EF190AA"), answer, 50), c.result);
    EXPECT_EQ(answer, c.answer);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DPduAnswers,
    ::testing::Values(DPduAnswerCase{"Negative", "0 R 7F2E31", 0x30001, Hex("7F2E31")},
                      DPduAnswerCase{"FrameStructure", "0 E 256", 0x3000A, {}},
                      DPduAnswerCase{"Transmit", "0 E 257", 0x30018, {}},
                      DPduAnswerCase{"ResourceLocked", "0 E 259", 0x30025, {}},
                      DPduAnswerCase{"ReceiveTimeout", "0 E 260", 0x30019, {}},
                      DPduAnswerCase{"Receive", "0 E 261", 0x30020, {}},
                      DPduAnswerCase{"LostCommunication", "0 E 262", 0x30021, {}},
                      DPduAnswerCase{"Interface", "0 E 263", 0x30022, {}},
                      DPduAnswerCase{"OtherError", "0 E 999", 0x30023, {}},
                      DPduAnswerCase{"ModuleGone", "0 S 8062", 0x30021, {}},
                      DPduAnswerCase{"Silence", "", 0x30009, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DPdu, TimeStampsKeepCountingWhenTheApisCountWraps) {
    ASSERT_EQ(ConnectEcu(), 0u);
    dpdu_.queueAnswer("0 R 62F190 @4294967000");
    dpdu_.queueAnswer("0 R 62F190 @100");
    Bytes answer;
    ASSERT_EQ(Request(Hex("000007E0 22F190"), answer), 0u);
    EXPECT_EQ(stamp_, 42949670u);
    ASSERT_EQ(Request(Hex("000007E0 22F190"), answer), 0u);
    EXPECT_EQ(stamp_, 42949673u);
}

// The wait for the link's answer: bounded by the time-out, ended by the caller, renewed by a
// pending answer.
using DPduWait = DPdu;

TEST_F(DPduWait, ASilentLinkEndsWithTheTimeOutAndItsPrimitiveIsWithdrawn) {
    ASSERT_EQ(ConnectEcu(), 0u);
    dpdu_.Calls();
    Bytes answer;
    auto silent = std::async(std::launch::async, [&] { return Request(Hex("000007E0 22F190"), answer, 100); });
    ASSERT_EQ(silent.wait_for(30s), std::future_status::ready) << "the wait has no bound";
    EXPECT_EQ(silent.get(), 0x30009u);
    EXPECT_TRUE(HasLine(dpdu_.Calls(), "CancelComPrimitive 1"));
    // The withdrawal is no lost communication: the next request needs no new initialisation.
    dpdu_.queueAnswer("0 R 62F190");
    ASSERT_EQ(Request(Hex("000007E0 22F190"), answer, 100), 0u);
    EXPECT_FALSE(HasLine(dpdu_.Calls(), "Destruct"));
}

TEST_F(DPduWait, TheCallerGivingUpEndsTheWait) {
    ASSERT_EQ(ConnectEcu(), 0u);
    Bytes answer;
    auto request = std::async(std::launch::async, [&] { return Request(Hex("000007E0 22F190"), answer, 600000); });
    for (int i = 0; i < 5000 && !dpdu_.Logged("StartComPrimitive 1 SENDRECV"); ++i) std::this_thread::sleep_for(1ms);
    retrigger_.Set();  // what the protocol layer does when its own time-out has passed
    ASSERT_EQ(request.wait_for(30s), std::future_status::ready) << "the retrigger event was not honoured";
    EXPECT_EQ(request.get(), 0x30009u);
    EXPECT_TRUE(dpdu_.Logged("CancelComPrimitive 1"));
}

TEST_F(DPduWait, PendingAnswersRestartTheWaitAndTellTheCaller) {
    ASSERT_EQ(ConnectEcu(), 0u);
    // Each pending answer comes well within the wait (the time-out plus a margin, 900 ms);
    // together they last longer than one.
    dpdu_.queueAnswer("0 R 7F2278; 300 R 7F2278; 300 R 7F2278; 300 R 7F2278; 300 R 62F190");
    Bytes answer;
    EXPECT_EQ(Request(Hex("000007E0 22F190"), answer, 400), 0u);
    EXPECT_EQ(answer, Hex("62F190"));
    EXPECT_TRUE(retrigger_.IsSet());
}

struct LostCase {
    const char* name;
    const char* failing;  // a function that fails once, with `code`
    uint32_t code;
    const char* script;
    uint32_t result;
    bool newInitialisation;
};

class DPduLostCommunication : public DPdu, public ::testing::WithParamInterface<LostCase> {};

TEST_P(DPduLostCommunication, IsFollowedByANewInitialisationAtTheNextRequest) {
    const LostCase& c = GetParam();
    ASSERT_EQ(ConnectEcu(), 0u);
    Bytes answer;
    dpdu_.queueAnswer("0 R 62F190");
    ASSERT_EQ(Request(Hex("000007E0 22F190"), answer), 0u);  // the time-out is set on the link
    if (c.failing) dpdu_.setResult(c.failing, c.code);
    if (c.script) dpdu_.queueAnswer(c.script);
    EXPECT_EQ(Request(Hex("000007E0 22F190"), answer), c.result);
    dpdu_.Calls();

    dpdu_.queueAnswer("0 R 62F191");
    ASSERT_EQ(Request(Hex("000007E0 22F190"), answer), 0u);
    EXPECT_EQ(answer, Hex("62F191"));
    const Lines calls = dpdu_.Calls();
    if (!c.newInitialisation) {
        EXPECT_FALSE(HasLine(calls, "Destruct"));
        return;
    }
    // Everything from scratch, the link configured as before, then the request.
    Lines expected{"Destruct"};
    expected.insert(expected.end(), kOpenCan.begin(), kOpenCan.end());
    expected.insert(expected.end(), kSetUpLink1.begin(), kSetUpLink1.end());
    expected.insert(expected.end(), {"SetComParam 1 CP_P2Max=1000000", "StartComPrimitive 1 UPDATEPARAM",
                                     "StartComPrimitive 1 SENDRECV send=1 recv=1 22F190 expect=+62/FF,-7F22/FFFF"});
    EXPECT_EQ(calls, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DPduLostCommunication,
    ::testing::Values(LostCase{"ModuleNotAvailable", nullptr, 0, "0 S 8062", 0x30021, true},
                      LostCase{"LinkOffline", nullptr, 0, "0 S 8050", 0x30021, true},
                      LostCase{"ErrorLostCommunication", nullptr, 0, "0 E 262", 0x30021, true},
                      LostCase{"StartRefused163", "StartComPrimitive", 163, nullptr, 0x30021, true},
                      LostCase{"StartRefusedOtherwise", "StartComPrimitive", 5, nullptr, 0x30015, false},
                      LostCase{"ReceiveTimeoutIsNoLoss", nullptr, 0, "0 E 260", 0x30019, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A new initialisation that fails leaves no API to call: the next request tries it again.
TEST_F(DPdu, AFailedRebuildIsTriedAgainAtTheNextRequest) {
    ASSERT_EQ(ConnectEcu(), 0u);
    dpdu_.queueAnswer("0 S 8062");
    Bytes answer;
    ASSERT_EQ(Request(Hex("000007E0 22F190"), answer), 0x30021u);
    dpdu_.setModules("Other VCI");
    EXPECT_EQ(Request(Hex("000007E0 22F190"), answer), 0x3000Cu);
    dpdu_.setModules("HSlight USB 1");
    dpdu_.queueAnswer("0 R 62F190");
    ASSERT_EQ(Request(Hex("000007E0 22F190"), answer), 0u);
    EXPECT_EQ(answer, Hex("62F190"));
}

TEST_F(DPdu, HandlesShareALinkByAddressingAndAThirdAddressingFindsNone) {
    ASSERT_EQ(ConnectEcu(), 0u);
    dpdu_.Calls();
    EXPECT_EQ(ConnectOther(20, 0x7E0), 0u);  // same addressing: link 1, nothing set up
    EXPECT_EQ(dpdu_.Calls(), Lines{});
    EXPECT_EQ(ConnectOther(21, 0x7E1), 0u);
    EXPECT_TRUE(HasLine(dpdu_.Calls(), "StartComPrimitive 2 STARTCOMM"));
    EXPECT_EQ(ConnectOther(22, 0x7E2), 0x30013u);
    // Link 2 freed by its only handle serves the next addressing.
    ASSERT_EQ(lib_.close(21, can_.get()), 0u);
    EXPECT_EQ(ConnectOther(23, 0x7E3), 0u);
    EXPECT_TRUE(HasLine(dpdu_.Calls(), "SetUniqueRespIdTable 2 urid=7 CP_CanPhysReqExtAddr=255 CP_CanRespUSDTExtAddr=255 "
                                       "CP_CanPhysReqFormat=5 CP_CanRespUSDTFormat=5 CP_CanPhysReqId=2019 "
                                       "CP_CanRespUSDTId=2027"));
    // The API goes only with its last handle.
    for (uint32_t h : {20u, 22u, 23u}) lib_.close(h, can_.get());
    EXPECT_FALSE(HasLine(dpdu_.Calls(), "Destruct"));
    ASSERT_EQ(lib_.close(kHandle, can_.get()), 0u);
    EXPECT_EQ(dpdu_.Calls(), Lines{"Destruct"});
}

// A handle configured for other identifiers leaves its link before it looks for one: as the
// link's only user it frees it for the new configuration, even with both links taken.
TEST_F(DPdu, AHandleConfiguredAnewLeavesItsLinkFirst) {
    ASSERT_EQ(ConnectEcu(), 0u);
    ASSERT_EQ(ConnectOther(21, 0x7E1), 0u);
    dpdu_.Calls();
    std::vector<SConfig> records{{0x10001, 0x7E2}, {0x10002, 0x7EA}};
    SConfigList list{uint32_t(records.size()), records.data()};
    EXPECT_EQ(lib_.config(21, 6, kProtConfigSetConfig, &list, nullptr, can_.get()), 0u);
    EXPECT_TRUE(HasLine(dpdu_.Calls(), "SetUniqueRespIdTable 2 urid=7 CP_CanPhysReqExtAddr=255 CP_CanRespUSDTExtAddr=255 "
                                       "CP_CanPhysReqFormat=5 CP_CanRespUSDTFormat=5 CP_CanPhysReqId=2018 "
                                       "CP_CanRespUSDTId=2026"));
}

struct RootFileCase {
    const char* name;
    std::string content;  // empty: no root file at all
    bool registered;
    uint32_t result;
};

class DPduRootFile : public DPdu, public ::testing::WithParamInterface<RootFileCase> {};

TEST_P(DPduRootFile, NamesTheLibrary) {
    const RootFileCase& c = GetParam();
    WriteRootFile(c.content, c.registered);
    if (c.content.empty()) fs::remove(folder_ / "root.xml");
    EXPECT_EQ(Connect(6, 102, 500000), c.result);
    EXPECT_EQ(can_->GetHandle(), 0);
    EXPECT_EQ(dpdu_.Logged("Construct"), c.result == 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DPduRootFile,
    ::testing::Values(
        RootFileCase{"SecondEntryIsTheSuppliers", RootFile("samtec GmbH", kFakeUri), true, 0},
        RootFileCase{"EntryAsDocumentElement",
                     kRootFileHead + "<MVCI_PDU_API><SUPPLIER_NAME>samtec</SUPPLIER_NAME><LIBRARY_FILE URI=\"" +
                         kFakeUri + "\"/></MVCI_PDU_API>",
                     true, 0},
        RootFileCase{"NoRegistryValue", RootFile("samtec", kFakeUri), false, 0x30024},
        // A file that cannot be read as XML holds no entry.
        RootFileCase{"NoRootFile", "", true, 0x30029},
        RootFileCase{"NotXml", "<MVCI_PDU_API_ROOT><MVCI_PDU_API>", true, 0x30029},
        // Nested deeper than any root file: not read (read whole, 300000 levels overflowed the
        // parser's stack).
        RootFileCase{"NestedBeyondAnyRootFile",
                     kRootFileHead + "<MVCI_PDU_API_ROOT><MVCI_PDU_API><SUPPLIER_NAME>" + Repeated("<a>", 300000) +
                         "samtec" + Repeated("</a>", 300000) + "</SUPPLIER_NAME><LIBRARY_FILE URI=\"" + kFakeUri +
                         "\"/></MVCI_PDU_API></MVCI_PDU_API_ROOT>",
                     true, 0x30029},
        RootFileCase{"NoSupplierSamtec", RootFile("Samtek", kFakeUri), true, 0x30029},
        // "file:" and an absolute path: the path stays absolute.
        RootFileCase{"UriOfAnAbsolutePath", RootFile("samtec", std::string("file:") + FAKE_DPDU_LIBRARY), true, 0},
        RootFileCase{"UriNotAFile", RootFile("samtec", "http://example.invalid/pdu.so"), true, 0x30029},
        RootFileCase{"LibraryMissing", RootFile("samtec", "file:///nonexistent/libNoPdu.so"), true, 0x3000F},
        RootFileCase{"LibraryWithoutTheEntryPoints", RootFile("samtec", std::string("file://") + ZOV15765_LIBRARY),
                     true, 0x3000F}),
    [](const auto& info) { return std::string(info.param.name); });

struct OpenCase {
    const char* name;
    const char* modules;
    const char* failing;  // fails once
    uint32_t result;
};

class DPduOpen : public DPdu, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(DPduOpen, FailuresAreReportedAndLeaveNothingOpen) {
    const OpenCase& c = GetParam();
    if (c.modules) dpdu_.setModules(c.modules);
    if (c.failing) dpdu_.setResult(c.failing, 1);
    EXPECT_EQ(Connect(6, 102, 500000), c.result);
    const Lines calls = dpdu_.Calls();
    if (c.result) {
        EXPECT_EQ(calls.back(), "Destruct");
        // Nothing is left half-open: the next connect starts afresh and succeeds.
        dpdu_.setModules("HSlight USB 1");
        EXPECT_EQ(Connect(6, 102, 500000), 0u);
        EXPECT_EQ(dpdu_.Calls().front(), "Construct ScanForUSBDevices='true'");
    } else {
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "Construct ScanForUSBDevices='true'"), 2);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, DPduOpen,
                         ::testing::Values(OpenCase{"NoModuleOfTheMaker", "Other VCI", nullptr, 0x3000C},
                                           OpenCase{"ConstructFailsOnceThenWorks", nullptr, "Construct", 0},
                                           OpenCase{"ObjectIdUnknown", nullptr, "ObjectId", 0x3000D},
                                           OpenCase{"LinkRefused", nullptr, "CreateComLogicalLink", 0x30011},
                                           OpenCase{"CallbackRefused", nullptr, "RegisterEventCallback", 0x30012},
                                           OpenCase{"ConnectRefused", nullptr, "Connect", 0x3000E}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DPdu, KLineRunsOnOneLinkThatTheApiWakesItself) {
    ASSERT_EQ(Connect(4, 104, 10400), 0u);
    Lines calls = dpdu_.Calls();
    EXPECT_TRUE(HasLine(calls, "CreateComLogicalLink 2 ISO_14230_3_on_ISO_14230_2 ISO_14230_1_UART 7:K"));
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                            [](const std::string& l) { return l.rfind("CreateComLogicalLink", 0) == 0; }),
              1);
    // A handle for CAN finds the API busy with the K-Line.
    extraHandles_.push_back(30);
    uint32_t record[2] = {102, 500000};
    EXPECT_EQ(lib_.config(30, 6, kProtConfigNetBaudrate, record, nullptr, can_.get()), 0x30014u);

    ASSERT_EQ(SetConfig({{1, 10400}, {0x10001, 0xF1}, {0x10002, 0x33}}), 0u);
    calls = dpdu_.Calls();
    EXPECT_TRUE(HasLine(calls, "SetUniqueRespIdTable 1 urid=7 CP_EcuRespSourceAddress=51 CP_FuncRespTargetAddr=241"));
    for (const char* line : {"SetComParam 1 CP_TesterPresentHandling=1", "SetComParam 1 CP_RC78Handling=0",
                             "SetComParam 1 CP_P4Min=0", "SetComParam 1 CP_P3Min=0"})
        EXPECT_TRUE(HasLine(calls, line)) << line;

    // No wake-up of the library's own: the request goes as it stands.
    dpdu_.queueAnswer("0 R 6101AA");
    Bytes answer;
    ASSERT_EQ(Request(Hex("2101"), answer), 0u);
    EXPECT_EQ(answer, Hex("6101AA"));
    EXPECT_EQ(dpdu_.Calls().back(), "StartComPrimitive 1 SENDRECV send=1 recv=1 2101 expect=+61/FF,-7F21/FFFF");
    // A pending answer on K-Line is the API's to handle; one handed on is a negative answer.
    dpdu_.queueAnswer("0 R 7F2178");
    EXPECT_EQ(Request(Hex("2101"), answer), 0x30001u);
    dpdu_.Calls();

    ASSERT_EQ(SetConfig({{1, 9600}}), 0u);
    EXPECT_EQ(dpdu_.Calls(), (Lines{"SetComParam 1 CP_Baudrate=9600", "StartComPrimitive 1 UPDATEPARAM"}));
}

// A K-Line request that timed out is repeated once (the API wakes the line itself: there is
// nothing to wake first).
TEST_F(DPdu, AKLineRequestThatTimedOutIsRepeatedOnce) {
    ASSERT_EQ(Connect(4, 104, 10400), 0u);
    ASSERT_EQ(SetConfig({{1, 10400}, {0x10001, 0xF1}, {0x10002, 0x33}}), 0u);
    dpdu_.Calls();
    Bytes answer;
    EXPECT_EQ(Request(Hex("2101"), answer, 100), 0x30009u);
    const Lines calls = dpdu_.Calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "StartComPrimitive 1 SENDRECV send=1 recv=1 2101 expect=+61/FF,-7F21/FFFF"),
              2);
}

// On K-Line a new rate goes to the one link as SET_CONFIG's list is walked: before the handle is
// configured too, and not when the walk ended at an unknown parameter before it.
TEST_F(DPdu, KLineRatesReachTheLinkAsTheListIsWalked) {
    ASSERT_EQ(Connect(4, 104, 10400), 0u);
    dpdu_.Calls();
    ASSERT_EQ(SetConfig({{1, 9600}}), 0u);
    const Lines calls = dpdu_.Calls();  // then the link is set up for the handle
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(Lines(calls.begin(), calls.begin() + 3),
              (Lines{"SetComParam 1 CP_Baudrate=9600", "StartComPrimitive 1 UPDATEPARAM", "StartComPrimitive 1 STOPCOMM"}));
    EXPECT_EQ(SetConfig({{0xDEAD, 0}, {1, 4800}}), 0x30007u);
    EXPECT_EQ(dpdu_.Calls(), Lines{});
}

}  // namespace
}  // namespace Iso15765BackEndTest
