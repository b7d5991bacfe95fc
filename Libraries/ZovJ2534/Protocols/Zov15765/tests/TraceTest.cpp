// Trace lines go to the trace file while the protocol libraries' trace switch is on; among them the
// refusal of the CAN driver to make the shared queue's table.

#include "FakeDriverFixture.h"
#include "Iso15765Fixture.h"
#include "SharedRequestQueue.h"

#include "Zov/Platform/NamedSync.h"
#include "Zov/Platform/Registry.h"
#include "Zov/Platform/Text.h"
#include "Zov/Platform/TraceSwitch.h"
#include "Zov/TestSupport/TempFolder.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace Iso15765Test {
namespace {

class Iso15765Trace : public Iso15765Fixture {
protected:
    void SetUp() override {
        Iso15765Fixture::SetUp();
        setenv("ZOV_REGISTRY", (dir_ / "registry").c_str(), 1);
        setenv("ZOV_TRACE_FILE", (dir_ / "trace.txt").c_str(), 1);
    }
    void TearDown() override {
        Iso15765Fixture::TearDown();
        unsetenv("ZOV_TRACE_FILE");
        unsetenv("ZOV_REGISTRY");
    }
    void Switch(uint32_t value) {
        Zov::Platform::RegistryKey key;
        ASSERT_EQ(key.Create(Zov::Platform::Widen(Zov::Platform::kTraceKeyProtocolLibraries)),
                  Zov::Platform::RegistryStatus::Success);
        ASSERT_EQ(key.SetDword(u"TraceEnabled", value), Zov::Platform::RegistryStatus::Success);
    }
    std::string Lines() {
        std::ifstream in(dir_ / "trace.txt");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    const Zov::TestSupport::TempFolder temp_{"zov15765trace"};
    const std::filesystem::path& dir_ = temp_.Path();
};

TEST_F(Iso15765Trace, LinesAreWrittenOnlyWhileTheSwitchIsOn) {
    ASSERT_EQ(Connect(), 0u);
    EXPECT_EQ(SetConfig({{0x4711, 1}}), 0x30007u);
    EXPECT_EQ(Lines(), "");
    Switch(1);  // read again at the next configuration call
    EXPECT_EQ(SetConfig({{1, 33333}, {0x4711, 1}}), 0x30007u);
    EXPECT_EQ(Lines(),
              "Zov15765.dll: Baudrate not supported! Set to default 250kBd!\n"
              "Zov15765.dll: Unknown Parameter in SCONFIG! 00004711\n");
}

// A separation time that the interface refuses is traced before each consecutive frame it was
// meant for: refused as an instruction it ends the transaction with the interface's code, refused
// as a transmit delay the frames go on. 30 bytes are a first frame and four consecutive frames.
struct RefusedSeparation {
    const char* name;
    uint32_t net;
    uint32_t result;
    size_t framesSent;
    std::string lines;
};

class Iso15765RefusedSeparation : public Iso15765Trace, public ::testing::WithParamInterface<RefusedSeparation> {};

TEST_P(Iso15765RefusedSeparation, IsTracedAndEndsOnlyAnInstruction) {
    const RefusedSeparation& c = GetParam();
    net_ = c.net;
    LoggingCan& can = UseLoggingCan();
    StartEcu("set stmin 2\n2E* = 6E");
    Switch(1);
    ASSERT_EQ(Connect(), 0u);
    can.ClearLog();
    can.FailSeparation(KVADRALIB_NOSUCCESS);
    Bytes request = Hex("2E");
    request.resize(30, 0x55);
    Bytes got;
    EXPECT_EQ(Request(request, got), c.result);
    EXPECT_EQ(can.FrameCalls().size(), c.framesSent);
    EXPECT_EQ(Lines(), c.lines);
}

const std::string kInstructionLine = "Zov15765.dll: Set STMin canInstruction failed! Set Sleep-Command\n";
const std::string kDelayLine = "Zov15765.dll: Set STMin canSetTxDelay failed! Set Sleep-Command\n";

INSTANTIATE_TEST_SUITE_P(
    Nets, Iso15765RefusedSeparation,
    ::testing::Values(RefusedSeparation{"Instruction", 22, KVADRALIB_NOSUCCESS, 1, kInstructionLine},
                      RefusedSeparation{"TransmitDelay", 7, 0, 5, kDelayLine + kDelayLine + kDelayLine + kDelayLine}),
    [](const auto& info) { return std::string(info.param.name); });

// An answer passed over, and a response pending given up, leave a line each: they belong to no
// request's result. A case may first let a request time out (P2 150 ms) whose answer, or its
// consecutive frame, then comes 550 ms late, during the request after it (P2 2 s).
struct PassedOver {
    const char* name;
    std::string table;
    const char* timedOut;  // or empty
    const char* request;
    std::string line;
};

class Iso15765PassedOver : public Iso15765Trace, public ::testing::WithParamInterface<PassedOver> {};

TEST_P(Iso15765PassedOver, IsTraced) {
    const PassedOver& c = GetParam();
    StartEcu(c.table);
    Switch(1);
    ASSERT_EQ(Connect(), 0u);
    Bytes got;
    if (*c.timedOut) {
        can_->canSetTimeout(0, 150);
        ASSERT_EQ(Request(Hex(c.timedOut), got, -1, 0x7E0, 150), 0x30009u);
        can_->canSetTimeout(0, 2000);
    }
    Request(Hex(c.request), got, -1, 0x7E0, 2000);
    EXPECT_NE(Lines().find("Zov15765.dll: " + c.line + "\n"), std::string::npos) << Lines();
}

INSTANTIATE_TEST_SUITE_P(
    Answers, Iso15765PassedOver,
    ::testing::Values(PassedOver{"AnotherService", "22F190 = 6EF1A1, @20 62F190AA", "", "22F190",
                                 "answer to another request passed over"},
                      PassedOver{"LateAnswer", "22F192 = @700 62F192CC\n22F190 = 62F190AA", "22F192", "22F190",
                                 "late answer to an earlier request passed over"},
                      PassedOver{"RestOfALateAnswer",
                                 "22F192 = 62F192" + std::string(16, '5') + " !gap=700\n22F190 = 62F190AA",
                                 "22F192", "22F190", "consecutive frame of an earlier answer passed over"},
                      PassedOver{"EndlessResponsePending", "3101FF00 = 7F3178 !times=101, 7101FF00", "", "3101FF00",
                                 "response pending without end, given up"}),
    [](const auto& info) { return std::string(info.param.name); });

// An answer that never comes, one cut off after its first consecutive frame, and one out of
// sequence (a frame left out or misnumbered) end the request with their codes alone, without a
// line. The answer is 30 bytes: a first and four consecutive frames.
struct OwnFailure {
    const char* name;
    const char* fault;
    uint32_t result;
};

class Iso15765OwnFailure : public Iso15765Trace, public ::testing::WithParamInterface<OwnFailure> {};

TEST_P(Iso15765OwnFailure, WritesNoLine) {
    const OwnFailure& c = GetParam();
    StartEcu(*c.fault ? "22F190 = 62F190" + std::string(54, '5') + " " + c.fault + "\n" : "22F190 = -\n");
    Switch(1);
    ASSERT_EQ(Connect(), 0u);
    Bytes got;
    EXPECT_EQ(Request(Hex("22F190"), got), c.result);
    EXPECT_EQ(Lines(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Answers, Iso15765OwnFailure,
    ::testing::Values(OwnFailure{"Unanswered", "", 0x30009}, OwnFailure{"CutOff", "!cut=1", 0x30009},
                      OwnFailure{"FrameLeftOut", "!drop=1", 0x3000A}, OwnFailure{"Misnumbered", "!seq=1", 0x3000A}),
    [](const auto& info) { return std::string(info.param.name); });

// A frame of the ECU that breaks the transport protocol ends the request as unknown protocol and
// leaves a line: a single frame inside a segmented answer, a flow control frame for an answer.
struct ProtocolBreach {
    const char* name;
    std::vector<const char*> frames;  // of identifier 7E8, in hex
    const char* line;
};

class Iso15765ProtocolBreach : public Iso15765Trace, public ::testing::WithParamInterface<ProtocolBreach> {};

TEST_P(Iso15765ProtocolBreach, WritesALine) {
    const ProtocolBreach& c = GetParam();
    auto scripted = std::make_unique<ScriptedReadCan>();
    ASSERT_EQ(scripted->LoadDriver(), 0u);
    for (const char* hex : c.frames) {
        const Bytes bytes = Hex(hex);
        CMSG frame{};
        frame.id = 0x7E8;
        frame.len = uint8_t(bytes.size());
        std::copy(bytes.begin(), bytes.end(), frame.data);
        scripted->frames.push_back(frame);
    }
    can_ = std::move(scripted);
    Switch(1);
    ASSERT_EQ(Connect(), 0u);
    Bytes got;
    EXPECT_EQ(Request(Hex("22F190"), got), 0x30008u);
    EXPECT_EQ(Lines(), "Zov15765.dll: " + std::string(c.line) + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Answers, Iso15765ProtocolBreach,
    ::testing::Values(ProtocolBreach{"SingleFrameInsideASegmentedAnswer", {"101E62F190555555", "0362F190"},
                                     "STATE_WAIT_CONSECUTIVE_FRAME No CF received!"},
                      ProtocolBreach{"FlowControlForAnAnswer", {"300000"}, "STATE_WAIT_FLOW_CONTROL Unknown Response"}),
    [](const auto& info) { return std::string(info.param.name); });

// The shared queue's table, missing, is made by the CAN driver through the access object of the
// first configuration call; a driver that refuses to make it fails the call with its code and the
// trace, one that makes nothing with 0x30007. Each case runs in a fresh copy of the library (the
// queue is opened once per library instance) on a domain of its own (where no table exists).
struct QueueOpening {
    const char* name;
    bool standInDriver;
    int32_t made;  // the stand-in driver's answer to createCustomSharedMemory
    uint32_t result;
    std::string lines;
    bool tableMade;
};

class Iso15765QueueOpening : public Iso15765Trace, public ::testing::WithParamInterface<QueueOpening> {
protected:
    void TearDown() override {
        Iso15765Trace::TearDown();
        Zov::Platform::SharedMemory::Remove("shm", std::string("ZOV_J2534_ISO15765_GLOBAL_SHMEM.") + Domain());
        Zov::Platform::NamedMutex::Remove(std::string("ZOV_J2534_ISO15765_GLOBAL_MUTEX.") + Domain());
        Zov::Platform::NamedEvent::Remove(std::string("ZOV_J2534_ISO15765_GLOBAL_EVENT.") + Domain());
    }
    std::string Domain() const { return domain_ + "open" + GetParam().name; }
};

TEST_P(Iso15765QueueOpening, MakesTheTableThroughTheAccessObject) {
    const QueueOpening& c = GetParam();
    const std::filesystem::path copy = dir_ / (std::string("Zov15765-") + c.name + ".so");
    std::filesystem::copy_file(ZOV15765_LIBRARY, copy);
    const Library& fresh = Library::Loaded(copy.string());
    ASSERT_NE(fresh.config, nullptr) << fresh.LoadError();
    setenv("ZOV_CANDRV_DOMAIN", Domain().c_str(), 1);
    FakeDriverControl driver;
    ASSERT_EQ(driver.LoadError(), "");
    driver.SetResult("createCustomSharedMemory", c.made);
    CZovCanDrvApi standIn("ZovCanDrvFake");
    IZovCanDrvApi* can = c.standInDriver ? &standIn : can_.get();
    ASSERT_EQ(standIn.LoadDriver(), 0u);
    Switch(1);
    SConfigList none{0, nullptr};
    EXPECT_EQ(fresh.config(kHandle, 6, kProtConfigSetConfig, &none, nullptr, can), c.result);
    EXPECT_EQ(Lines(), c.lines);
    EXPECT_EQ(driver.Calls("createCustomSharedMemory"), c.standInDriver ? 1 : 0);
    std::error_code ec;
    EXPECT_EQ(Zov::Platform::SharedMemory::Open("shm", std::string("ZOV_J2534_ISO15765_GLOBAL_SHMEM.") + Domain(),
                                                Zov::Iso15765::kQueueSize, Zov::Platform::SharedMemory::Mode::Open, {},
                                                ec) != nullptr,
              c.tableMade);
    fresh.CloseHandles(kHandle, can);
}

INSTANTIATE_TEST_SUITE_P(
    Drivers, Iso15765QueueOpening,
    ::testing::Values(QueueOpening{"Refused", true, -7, 0x10007, "Zov15765.dll: canOpen failed! erg = 0x00010007\n", false},
                      QueueOpening{"GeneralFailure", true, -65536, 0x1012C,
                                   "Zov15765.dll: canOpen failed! erg = 0x0001012C\n", false},
                      QueueOpening{"MadeNothing", true, 0, 0x30007, "", false},
                      QueueOpening{"FoundMadeButNothingThere", true, -5, 0x30007, "", false},
                      QueueOpening{"MadeByTheDriver", false, 0, 0, "", true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace Iso15765Test
