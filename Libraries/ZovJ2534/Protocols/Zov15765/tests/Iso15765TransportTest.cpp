// ISO 15765 library against the ECU simulator on a virtual net: segmentation both ways under
// every flow-control setting, addressing forms, negative and pending answers, and the faults a
// tester must detect.

#include "Iso15765Fixture.h"
#include "IsoTpTransport.h"

#include "Zov/CanDrv/ZovCanDrv.h"
#include "Zov/J2534/CanDrvApiCodes.h"

#include <atomic>
#include <chrono>
#include <sstream>
#include <thread>

namespace Iso15765Test {
namespace {

std::string ToHex(const Bytes& bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string s;
    for (uint8_t b : bytes) {
        s += digits[b >> 4];
        s += digits[b & 0xF];
    }
    return s;
}

Bytes Pattern(uint8_t first, size_t size) {
    Bytes b(size);
    for (size_t i = 0; i < size; ++i) b[i] = uint8_t(i == 0 ? first : (i * 7 + 3));
    return b;
}

struct RoundTrip {
    const char* name;
    size_t requestSize;
    size_t answerSize;
    std::string ecuSettings;
    std::vector<SConfig> tester;
    int address = -1;
    uint32_t requestId = 0x7E0;
};

class Iso15765RoundTrip : public Iso15765Fixture, public ::testing::WithParamInterface<RoundTrip> {};

TEST_P(Iso15765RoundTrip, RequestAndAnswerArriveWhole) {
    const RoundTrip& c = GetParam();
    const Bytes request = Pattern(0x2E, c.requestSize);
    const Bytes answer = Pattern(0x6E, c.answerSize);
    StartEcu(c.ecuSettings + "\n" + ToHex(request) + " = " + ToHex(answer) + "\n");
    ASSERT_EQ(Connect(c.tester), 0u);
    // These transfers are about framing, not timing: P2 long enough that a pause of a loaded
    // machine's scheduler (4095 bytes are 585 frames each way) does not end them.
    can_->canSetTimeout(0, 3000);
    Bytes got;
    ASSERT_EQ(Request(request, got, c.address, c.requestId, 3000), 0u);
    EXPECT_EQ(got, answer);
    EXPECT_EQ(ecu_->Requests(), 1u);
}

const std::vector<SConfig> kExtended{{0x10003, 1}, {0x10000, 0x10}};
const std::vector<SConfig> kIds29{{0x10004, 1}, {0x10001, 0x18DA10F1}, {0x10002, 0x18DAF110}};

INSTANTIATE_TEST_SUITE_P(
    Transfers, Iso15765RoundTrip,
    ::testing::Values(RoundTrip{"SingleFrames", 3, 3, "", {}},
                      RoundTrip{"SevenDataBytesNeedAFirstFrame", 8, 7, "", {}},
                      RoundTrip{"LargestBothWays", 4095, 4095, "", {}},
                      RoundTrip{"BlockSizeOne", 100, 100, "set bs 1", {{30, 1}}},
                      RoundTrip{"BlockSizeEight", 300, 300, "set bs 8", {{30, 8}}},
                      RoundTrip{"StminMicroseconds", 60, 60, "set stmin F5", {{31, 0xF3}}},
                      RoundTrip{"StminMilliseconds", 30, 30, "set stmin 2", {{31, 1}, {32, 1}}},
                      RoundTrip{"WaitFramesWithinTheLimit", 40, 5, "set fcwait 3", {}},
                      RoundTrip{"PaddedFrames", 20, 20, "set pad CC", {{0x10005, 0}}},
                      RoundTrip{"ExtendedAddressingSingle", 3, 5, "set ext F1", kExtended, 0x10},
                      RoundTrip{"ExtendedAddressingSegmented", 50, 200, "set ext F1\nset bs 2", kExtended, 0x10},
                      RoundTrip{"Ids29Bit", 40, 40, "set ids29 1\nset rx 18DA10F1\nset tx 18DAF110", kIds29, -1,
                                0x18DA10F1}),
    [](const auto& info) { return std::string(info.param.name); });

// The driver calls and the pauses between them are checked here, not how soon the ECU answers.
class Iso15765DriverCalls : public Iso15765Fixture {
protected:
    Iso15765DriverCalls() { p2Ms_ = kUntimedP2Ms; }
    void SetUp() override {
        Iso15765Fixture::SetUp();
        log_ = &UseLoggingCan();
    }
    // A segmented request of `size` bytes to an ECU that answers 6E (its answer checked), with
    // the driver calls logged from the request on.
    void SendSegmented(size_t size, const std::string& ecuSettings, std::vector<SConfig> tester = {}) {
        const Bytes request = Pattern(0x2E, size);
        StartEcu(ecuSettings + "\n" + ToHex(request) + " = 6E");
        ASSERT_EQ(Connect(std::move(tester)), 0u);
        log_->ClearLog();
        Bytes got;
        ASSERT_EQ(Request(request, got), 0u);
        EXPECT_EQ(got, Hex("6E"));
    }
    LoggingCan* log_ = nullptr;
};

// Every frame of a request goes to the driver in a call of its own, consecutive frames without a
// separation time too: the first frame, then one call for each consecutive frame.
struct OneFrameCase {
    const char* name;
    size_t requestSize;
    std::string ecuSettings;
    size_t consecutiveFrames;
};

class Iso15765OneFramePerCall : public Iso15765DriverCalls, public ::testing::WithParamInterface<OneFrameCase> {};

TEST_P(Iso15765OneFramePerCall, EachFrameIsHandedOverAlone) {
    const OneFrameCase& c = GetParam();
    SendSegmented(c.requestSize, c.ecuSettings);
    const auto calls = log_->FrameCalls();
    ASSERT_EQ(calls.size(), 1 + c.consecutiveFrames);
    EXPECT_EQ(calls[0].pci, 0x10);
    for (size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE("call " + std::to_string(i));
        EXPECT_EQ(calls[i].frames, 1);
        EXPECT_EQ(calls[i].kind, LoggingCan::Kind::kSend);
        if (i > 0) {
            EXPECT_EQ(calls[i].pci, 0x20 | (i & 0x0F));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Requests, Iso15765OneFramePerCall,
    // Without a separation time: 100 bytes are a first frame of 6 and 14 consecutive frames.
    ::testing::Values(OneFrameCase{"BlockSizeZero", 100, "", 14}, OneFrameCase{"BlockSizeEight", 100, "set bs 8", 14}),
    [](const auto& info) { return std::string(info.param.name); });

// Before each consecutive frame the interface is given the separation time, the larger of the
// ECU's STmin and the configured least separation (32), and keeps it: on some nets as instruction
// 182 (0 for none, 1 for 100-500 us, 2 for 600-900 us, else 2 x STmin + 1), elsewhere as the
// transmit delay in milliseconds (100-900 us as 1 ms). On some nets of the transmit delay a
// consecutive frame with a separation time goes out with the driver's write entry (and the library
// pauses after it); elsewhere, and without a separation time, every frame goes with canSend.
// 30 bytes are a first frame and four consecutive frames.
struct SeparationCase {
    const char* name;
    uint32_t net;  // 0: the fixture's
    std::string ecuSettings;
    std::vector<SConfig> tester;
    const char* separation;  // the step before each consecutive frame
    bool consecutiveFramesWritten;
};

class Iso15765Separation : public Iso15765DriverCalls, public ::testing::WithParamInterface<SeparationCase> {};

TEST_P(Iso15765Separation, IsGivenToTheInterfaceBeforeEachConsecutiveFrame) {
    const SeparationCase& c = GetParam();
    if (c.net) net_ = c.net;
    SendSegmented(30, c.ecuSettings, c.tester);
    std::vector<std::string> expected{"send 10"};
    for (int i = 1; i <= 4; ++i) {
        expected.emplace_back(c.separation);
        expected.push_back((c.consecutiveFramesWritten ? "write 2" : "send 2") + std::to_string(i));
    }
    EXPECT_EQ(log_->Steps(), expected);
    for (const LoggingCan::Call& call : log_->FrameCalls()) EXPECT_EQ(call.frames, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Nets, Iso15765Separation,
    ::testing::Values(SeparationCase{"OtherNet", 0, "set stmin 2", {}, "delay 2", false},
                      SeparationCase{"OtherNetWithoutSeparationTime", 0, "", {}, "delay 0", false},
                      SeparationCase{"OtherNetMicrosecondsAsOneMillisecond", 0, "set stmin F3", {}, "delay 1", false},
                      SeparationCase{"OtherNetLeastSeparationAboveMicroseconds", 0, "set stmin F9", {{32, 5}},
                                     "delay 5", false},
                      SeparationCase{"OtherNetStminAboveLeastSeparation", 0, "set stmin 3", {{32, 2}}, "delay 3",
                                     false},
                      SeparationCase{"InstructionNet", 21, "set stmin 2", {}, "stmin 5 5", false},
                      SeparationCase{"InstructionNetWithoutSeparationTime", 24, "", {}, "stmin 0 0", false},
                      SeparationCase{"InstructionNetShortMicroseconds", 72, "set stmin F5", {}, "stmin 1 1", false},
                      SeparationCase{"InstructionNetLongMicroseconds", 105, "set stmin F6", {}, "stmin 2 2", false},
                      SeparationCase{"InstructionNetLeastSeparation", 115, "", {{32, 3}}, "stmin 7 7", false},
                      SeparationCase{"NoSeparationTime", 48, "", {}, "delay 0", false},
                      SeparationCase{"EcuStmin", 48, "set stmin 2", {}, "delay 2", true},
                      SeparationCase{"LeastSeparation", 85, "", {{32, 1}}, "delay 1", true},
                      SeparationCase{"EcuStminInMicroseconds", 61, "set stmin F3", {}, "delay 1", true}),
    [](const auto& info) { return std::string(info.param.name); });

// After each consecutive frame that the write entry carries, the library pauses for the
// separation time before the next frame: no shorter, and no longer than a few milliseconds
// beyond it (for 100-900 us not the 241-249 ms that the STmin byte taken as milliseconds would
// be; for 20 ms not twice the separation). What the library's thread waited meanwhile for a
// processor that other work held is no part of its pause; as a loaded machine may still hold it
// up now and then in ways no counter shows, the upper bound has to hold for every pause of one
// of up to twenty transfers.
struct PauseCase {
    const char* name;
    uint32_t net;
    std::string ecuSettings;
    std::vector<SConfig> tester;
    std::chrono::milliseconds pause;
    // The three pauses together, less the thread's waits for a processor, stay below it (0:
    // unchecked).
    std::chrono::milliseconds tooLong;
};

constexpr std::chrono::milliseconds kPauseSlack{4};

class Iso15765Pause : public Iso15765DriverCalls, public ::testing::WithParamInterface<PauseCase> {
protected:
    // The pauses after the written consecutive frames of the last transfer, but the last one's
    // (it comes before the answer is read), with the lower bound checked; false when one of them
    // exceeds the upper bound. `detail` says which and by how much.
    bool PausesWithinBound(const PauseCase& c, std::string& detail) {
        const auto& log = log_->Log();
        std::chrono::steady_clock::duration pauses{};
        int written = 0;
        bool within = true;
        for (size_t i = 0; i < log.size(); ++i) {
            if (log[i].kind != LoggingCan::Kind::kWrite) continue;
            ++written;
            if (i + 1 == log.size()) continue;
            const auto pause = log[i + 1].made - log[i].returned;
            EXPECT_GE(pause, c.pause) << "after consecutive frame " << written;
            const auto waited = log[i + 1].waitedWhenMade - log[i].waitedWhenReturned;
            if (pause - waited > c.pause + kPauseSlack) {
                within = false;
                detail = "after consecutive frame " + std::to_string(written) + ": " +
                         std::to_string(std::chrono::duration<double, std::milli>(pause).count()) + " ms, " +
                         std::to_string(std::chrono::duration<double, std::milli>(waited).count()) +
                         " ms of them waiting for a processor";
            }
            pauses += pause - waited;
        }
        EXPECT_EQ(written, 4);
        if (c.tooLong.count()) {
            EXPECT_LT(pauses, c.tooLong);
        }
        return within;
    }
};

TEST_P(Iso15765Pause, FollowsEachWrittenConsecutiveFrame) {
    constexpr int kAttempts = 20;
    const PauseCase& c = GetParam();
    net_ = c.net;
    SendSegmented(30, c.ecuSettings, c.tester);
    std::string detail;
    for (int attempt = 1;; ++attempt) {
        if (PausesWithinBound(c, detail)) break;
        if (attempt == kAttempts) {
            ADD_FAILURE() << "a pause above " << (c.pause + kPauseSlack).count()
                          << " ms in every transfer; in the last one " << detail;
            break;
        }
        log_->ClearLog();
        Bytes got;
        ASSERT_EQ(Request(Pattern(0x2E, 30), got), 0u);
        EXPECT_EQ(got, Hex("6E"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Nets, Iso15765Pause,
    ::testing::Values(PauseCase{"EcuStmin", 49, "set stmin 2", {}, std::chrono::milliseconds(2), {}},
                      PauseCase{"LeastSeparation", 57, "set stmin 1", {{32, 3}}, std::chrono::milliseconds(3), {}},
                      PauseCase{"EcuStminInMicroseconds", 84, "set stmin F3", {}, std::chrono::milliseconds(1),
                                std::chrono::milliseconds(243)},
                      // Long enough that a pause of twice the separation is beyond the slack.
                      PauseCase{"LongEcuStmin", 60, "set stmin 14", {}, std::chrono::milliseconds(20), {}}),
    [](const auto& info) { return std::string(info.param.name); });

// What becomes the answer, and what ends the wait at once; none of them waits out P2.
class Iso15765Answers : public Iso15765Fixture {
protected:
    Iso15765Answers() { p2Ms_ = kUntimedP2Ms; }
};

TEST_F(Iso15765Answers, NegativeResponseIsKeptWithItsCode) {
    StartEcu("22F190 = 7F2231");
    ASSERT_EQ(Connect(), 0u);
    Bytes got;
    EXPECT_EQ(Request(Hex("22F190"), got), 0x30001u);
    EXPECT_EQ(got, Hex("7F2231"));
}

TEST_F(Iso15765Answers, ResponsePendingKeepsWaitingAndRetriggers) {
    StartEcu("3101FF00 = 7F3178, @100 7F3178, @100 7101FF0001");
    ASSERT_EQ(Connect(), 0u);
    Bytes got;
    EXPECT_EQ(Request(Hex("3101FF00"), got), 0u);
    EXPECT_EQ(got, Hex("7101FF0001"));
    EXPECT_TRUE(retrigger_.IsSet());
}

// After a response pending the answer may take P2* (the configuration's, else 5000 ms), restarted
// by each further one; P2 (the driver's receive time-out, 2 s here) no longer bounds it. The ECU
// sends its first answer at once: a loaded machine may hold the simulator's thread for most of a
// second, which P2 leaves room for. An answer to be taken comes 1 s or more before P2* ends, one
// to be missed 1.5 s or more after, so that neither the simulator's late pause nor the tester's
// late look moves it across; an answer P2 must not bound comes 1 s or more after it.
struct Pending {
    const char* name;
    std::string table;
    std::vector<SConfig> config;
    uint32_t expected;
};

class Iso15765Pending : public Iso15765Fixture, public ::testing::WithParamInterface<Pending> {
protected:
    Iso15765Pending() { p2Ms_ = 2000; }
};

TEST_P(Iso15765Pending, TheAnswerIsAwaitedForP2Star) {
    const Pending& c = GetParam();
    StartEcu(c.table);
    ASSERT_EQ(Connect(c.config), 0u);
    Bytes got;
    EXPECT_EQ(Request(Hex("3101FF00"), got), c.expected);
    EXPECT_EQ(got, c.expected == 0 ? Hex("7101FF00") : Bytes{});
}

INSTANTIATE_TEST_SUITE_P(
    Timing, Iso15765Pending,
    ::testing::Values(Pending{"OnePendingThenLateAnswer", "3101FF00 = 7F3178, @3000 7101FF00",
                              {{0x1000B, 4500}}, 0},
                      Pending{"DefaultP2Star", "3101FF00 = 7F3178, @3000 7101FF00", {}, 0},
                      // Together the pending answers hold the answer back 1.5 s beyond one P2*.
                      Pending{"EachPendingRestartsP2Star",
                              "3101FF00 = @100 7F3178, @1000 7F3178 !times=3, @1000 7101FF00",
                              {{0x1000B, 2500}}, 0},
                      Pending{"AnswerLaterThanP2Star", "3101FF00 = 7F3178, @4000 7101FF00", {{0x1000B, 2500}},
                              0x30009},
                      Pending{"PendingForAnotherServiceIsNoPending", "3101FF00 = 7F2278, @3500 7101FF00", {},
                              0x30009},
                      // An ECU that never finishes does not hold the bus: 100 pending answers are
                      // waited through, the 101st ends the wait.
                      Pending{"HundredPendingAnswers", "3101FF00 = 7F3178 !times=100, 7101FF00", {}, 0},
                      Pending{"TheHundredAndFirstPendingAnswerEndsTheWait", "3101FF00 = 7F3178 !times=101, 7101FF00",
                              {}, 0x30009}),
    [](const auto& info) { return std::string(info.param.name); });

// Answers that do not belong to the request are passed over, and the wait for its own answer goes
// on within P2: an ECU's stray, extra or late answers never become the request's answer.
struct Stray {
    const char* name;
    std::string table;
    uint32_t expected;
};

class Iso15765StrayAnswers : public Iso15765Fixture, public ::testing::WithParamInterface<Stray> {};

TEST_P(Iso15765StrayAnswers, ArePassedOver) {
    const Stray& c = GetParam();
    StartEcu(c.table + "\n22F191 = 62F191BB");
    ASSERT_EQ(Connect(), 0u);
    Bytes got;
    EXPECT_EQ(Request(Hex("22F190"), got), c.expected);
    EXPECT_EQ(got, c.expected == 0 ? Hex("62F190AA") : Bytes{});
    // Nothing of it reaches the next request.
    EXPECT_EQ(Request(Hex("22F191"), got), 0u);
    EXPECT_EQ(got, Hex("62F191BB"));
}

INSTANTIATE_TEST_SUITE_P(
    Transfers, Iso15765StrayAnswers,
    ::testing::Values(Stray{"PositiveForAnotherService", "22F190 = 6EF1A1, @20 62F190AA", 0},
                      Stray{"SameServiceOtherIdentifier", "22F190 = 62F1934830, @20 62F190AA", 0},
                      Stray{"NegativeForAnotherService", "22F190 = 7F2E31, @20 62F190AA", 0},
                      Stray{"PendingForAnotherService", "22F190 = 7F2E78, @20 62F190AA", 0},
                      Stray{"SegmentedForAnotherIdentifier", "22F190 = 62F193" + std::string(40, '4') + ", @20 62F190AA",
                            0},
                      Stray{"ExtraAnswerAfterTheAnswer", "22F190 = 62F190AA, @20 62F190AA", 0},
                      Stray{"OnlyAStrayAnswer", "22F190 = 62F1934830", 0x30009}),
    [](const auto& info) { return std::string(info.param.name); });

// A segmented request: a frame of another answer while it waits for the ECU's flow control (sent
// by a second node as soon as the request's first frame is on the bus; the ECU's flow control
// comes 50 ms later) is passed over too.
TEST_F(Iso15765Answers, FramesOfOtherAnswersBeforeTheFlowControlArePassedOver) {
    StartEcu("set fcdelay 50\n2EF1A1* = 6EF1A1");
    ASSERT_EQ(Connect(), 0u);
    int32_t node = 0;
    ASSERT_EQ(canOpen(kNet, 0, 0, 0, 0, "StrayNode", "", nullptr, &node), 0);
    canSetBaudrateForce(node, 2);
    canEnableAllIds(node, 1);
    canSetTimeout(node, 0, 20);
    std::atomic<bool> sent{false};
    std::thread stray([&] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < until) {
            CMSG frame{};
            int32_t count = 1;
            if (canRead(node, &frame, &count) != 0 || count != 1 || frame.id != 0x7E0 || (frame.data[0] & 0xF0) != 0x10)
                continue;
            CMSG answer{};
            answer.id = 0x7E8;
            answer.len = 4;
            const uint8_t bytes[] = {0x03, 0x62, 0xF1, 0x93};
            std::copy(std::begin(bytes), std::end(bytes), answer.data);
            count = 1;
            sent = canSend(node, &answer, &count) == 0;
            return;
        }
    });
    Bytes request = Hex("2EF1A1");
    request.resize(20, 0x55);
    Bytes got;
    const uint32_t result = Request(request, got);
    stray.join();
    canClose(node);
    EXPECT_TRUE(sent);
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(got, Hex("6EF1A1"));
}

// A segmented answer that takes longer than the caller's time-out, every frame in time (the
// tester's flow control asks for 5 ms between them), tells the caller now and then that the ECU
// is still sending.
TEST_F(Iso15765Answers, ALongTransferInTimeKeepsTheCallerWaiting) {
    Bytes answer = Hex("62F190");
    answer.resize(300, 0x5A);
    StartEcu("22F190 = " + ToHex(answer));
    ASSERT_EQ(Connect({{31, 5}}), 0u);
    Bytes got;
    ASSERT_EQ(Request(Hex("22F190"), got, -1, 0x7E0, 100), 0u);
    EXPECT_EQ(got, answer);
    EXPECT_TRUE(retrigger_.IsSet());
}

// The receive filter passes the ECU's identifier alone and the handle asks for no echoes: a frame
// of another identifier, or an echo, that still reaches the read is no frame of the ECU, and the
// wait ends as without one, even with the ECU's answer right behind it.
TEST_F(Iso15765Answers, AFrameThatIsNotTheEcusEndsTheWait) {
    StartEcu("22F190 = 62F19001");
    for (const auto& [id, flags] : {std::pair<uint32_t, uint8_t>{0x7E9, 0}, {0x7E8, Zov::CanDrv::kCanMsgEcho}}) {
        SCOPED_TRACE(id);
        // First an exchange as ever: the answer to the request before, late, is settled.
        can_ = std::make_unique<CZovCanDrvApi>();
        ASSERT_EQ(can_->LoadDriver(), 0u);
        ASSERT_EQ(Connect(), 0u);
        Bytes got;
        ASSERT_EQ(Request(Hex("22F190"), got), 0u);
        lib_.close(kHandle, can_.get());
        auto scripted = std::make_unique<ScriptedReadCan>();
        ASSERT_EQ(scripted->LoadDriver(), 0u);
        CMSG frame{};
        frame.id = id;
        frame.flags = flags;
        frame.len = 5;
        const uint8_t bytes[] = {0x04, 0x62, 0xF1, 0x90, 0x01};
        std::copy(std::begin(bytes), std::end(bytes), frame.data);
        scripted->frames.push_back(frame);
        can_ = std::move(scripted);
        ASSERT_EQ(Connect(), 0u);
        EXPECT_EQ(Request(Hex("22F190"), got), 0x30009u);
        EXPECT_TRUE(got.empty());
        lib_.close(kHandle, can_.get());
    }
}

// A frame of the ECU's identifier too short to hold anything (no data bytes; with extended
// addressing the address byte alone) is passed over: the bytes behind its length, here those of
// an answer, are none of its own. The answer that follows is taken.
TEST_F(Iso15765Answers, FramesTooShortToHoldAnythingArePassedOver) {
    for (const int address : {-1, 0x10}) {
        SCOPED_TRACE(address);
        ASSERT_EQ(Connect(address < 0 ? std::vector<SConfig>{} : std::vector<SConfig>{{0x10003, 1}, {0x10000, 0x10}}), 0u);
        int32_t node = 0;
        ASSERT_EQ(canOpen(kNet, 0, 0, 0, 0, "ShortFrames", "", nullptr, &node), 0);
        canSetBaudrateForce(node, 2);
        canEnableAllIds(node, 1);
        canSetTimeout(node, 0, 20);
        const uint8_t offset = address < 0 ? 0 : 1;
        std::thread ecu([&] {
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (std::chrono::steady_clock::now() < until) {
                CMSG frame{};
                int32_t count = 1;
                if (canRead(node, &frame, &count) != 0 || count != 1 || frame.id != 0x7E0) continue;
                CMSG shortFrame{};
                shortFrame.id = 0x7E8;
                shortFrame.len = offset;
                const uint8_t stale[] = {0x10, 0x03, 0x62, 0xF1, 0x90};
                std::copy(std::begin(stale) + (1 - offset), std::end(stale), shortFrame.data);
                CMSG answer{};
                answer.id = 0x7E8;
                answer.len = uint8_t(5 + offset);
                const uint8_t bytes[] = {0x10, 0x04, 0x62, 0xF1, 0x90, 0x42};
                std::copy(std::begin(bytes) + (1 - offset), std::end(bytes), answer.data);
                count = 1;
                canSend(node, &shortFrame, &count);
                count = 1;
                canSend(node, &answer, &count);
                return;
            }
        });
        Bytes got;
        EXPECT_EQ(Request(Hex("22F190"), got, address), 0u);
        ecu.join();
        canClose(node);
        EXPECT_EQ(got, Hex("62F19042"));
        lib_.close(kHandle, can_.get());
    }
}

// An ECU on the net as a node of its own: the n-th frame the tester sends on 7E0 is answered with
// the n-th frame of `answers` on 7E8 (as long as there are any); the tester's frames are noted.
class ScriptedEcu {
public:
    ScriptedEcu(uint32_t net, std::vector<std::vector<uint8_t>> answers) : answers_(std::move(answers)) {
        EXPECT_EQ(canOpen(net, 0, 0, 0, 0, "ScriptedEcu", "", nullptr, &node_), 0);
        canSetBaudrateForce(node_, 2);
        canEnableAllIds(node_, 1);
        canSetTimeout(node_, 0, 20);
        thread_ = std::thread([this] { Run(); });
    }
    ~ScriptedEcu() {
        stop_ = true;
        thread_.join();
        canClose(node_);
    }
    // The tester's frames, once every answer is out (or after 10 s).
    std::vector<std::vector<uint8_t>> FromTester() {
        thread_.join();
        thread_ = std::thread([] {});
        return fromTester_;
    }

private:
    void Run() {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!stop_ && fromTester_.size() < answers_.size() && std::chrono::steady_clock::now() < until) {
            CMSG frame{};
            int32_t count = 1;
            if (canRead(node_, &frame, &count) != 0 || count != 1 || frame.id != 0x7E0) continue;
            fromTester_.emplace_back(frame.data, frame.data + frame.len);
            CMSG answer{};
            answer.id = 0x7E8;
            const std::vector<uint8_t>& bytes = answers_[fromTester_.size() - 1];
            answer.len = uint8_t(bytes.size());
            std::copy(bytes.begin(), bytes.end(), answer.data);
            count = 1;
            canSend(node_, &answer, &count);
        }
    }
    const std::vector<std::vector<uint8_t>> answers_;
    int32_t node_ = 0;
    std::atomic<bool> stop_{false};
    std::vector<std::vector<uint8_t>> fromTester_;
    std::thread thread_;
};

// An ECU that announces in a first frame no more than the frame carries: the library copies it,
// sends its flow control and reads on; the next consecutive frame ends the answer.
TEST_F(Iso15765Answers, AFirstFrameCarryingTheWholeAnswerIsReadOnToTheNextConsecutiveFrame) {
    ASSERT_EQ(Connect(), 0u);
    ScriptedEcu ecu(kNet, {{0x10, 0x03, 0x62, 0xF1, 0x90, 0x00, 0x00, 0x00}, {0x21, 0xAA}});
    Bytes got;
    EXPECT_EQ(Request(Hex("22F190"), got), 0u);
    EXPECT_EQ(got, Hex("62F190"));
    const auto fromTester = ecu.FromTester();
    ASSERT_EQ(fromTester.size(), 2u);
    EXPECT_EQ(fromTester[1], Hex("300000"));  // the flow control, exact length
}

// Frames that carry less than they announce are no answer: a single frame of length 0 or longer
// than its frame, a first frame shorter than 8 bytes. The transaction ends with 0x30008 and no
// answer; the bytes the frame lacks are never taken into one.
TEST_F(Iso15765Answers, FramesCarryingLessThanTheyAnnounceEndTheTransaction) {
    ASSERT_EQ(Connect(), 0u);
    for (const std::vector<uint8_t>& frame :
         {std::vector<uint8_t>{0x00, 0x62}, {0x05, 0x62, 0xF1}, {0x10, 0x14, 0x62, 0xF1, 0x90}}) {
        SCOPED_TRACE(int(frame.size()));
        ScriptedEcu ecu(kNet, {frame});
        Bytes got;
        EXPECT_EQ(Request(Hex("22F190"), got), 0x30008u);
        EXPECT_TRUE(got.empty());
    }
}

// The request identifier is sent as the request gives it: one that no CAN frame can carry is the
// driver's to refuse, and nothing goes out.
TEST_F(Iso15765Answers, TheRequestIdentifierIsTakenAsTheRequestGivesIt) {
    StartEcu("22F190 = 62F190");
    ASSERT_EQ(Connect(), 0u);
    Bytes got;
    EXPECT_EQ(Request(Hex("22F190"), got, -1, 0x800007E0), KVADRALIB_INVALID_PARAMETER);
    EXPECT_TRUE(got.empty());
    EXPECT_EQ(Request(Hex("22F190"), got), 0u);
}

TEST_F(Iso15765Answers, ResponsePrefixCarriesTheResponseIdentifier) {
    StartEcu("1003 = 5003003201F4");
    ASSERT_EQ(Connect(), 0u);
    uint32_t on = 1;
    ASSERT_EQ(lib_.config(kHandle, 6, kProtConfigLibraryFlag, &on, nullptr, can_.get()), 0u);
    Bytes got;
    EXPECT_EQ(Request(Hex("1003"), got), 0u);
    EXPECT_EQ(got, Hex("000007E8 5003003201F4"));
}

TEST_F(Iso15765Answers, UnknownRequestIsRefusedByTheSimulator) {
    StartEcu("");
    ASSERT_EQ(Connect(), 0u);
    Bytes got;
    EXPECT_EQ(Request(Hex("1901"), got), 0x30001u);
    EXPECT_EQ(got, Hex("7F1911"));
}

struct Fault {
    const char* name;
    std::string table;
    size_t requestSize;
    uint32_t expected;
    bool responseIdPrefix = false;
};

class Iso15765Faults : public Iso15765Fixture, public ::testing::WithParamInterface<Fault> {};

// A failed transaction leaves nothing to fetch: neither the response identifier put in front of
// the answer nor the part of a segmented answer that came.
TEST_P(Iso15765Faults, EndWithTheirCodeAndNoAnswer) {
    const Fault& c = GetParam();
    StartEcu(c.table);
    ASSERT_EQ(Connect(), 0u);
    uint32_t prefix = c.responseIdPrefix ? 1 : 0;
    ASSERT_EQ(lib_.config(kHandle, 6, kProtConfigLibraryFlag, &prefix, nullptr, can_.get()), 0u);
    Bytes request = Pattern(0x22, c.requestSize);
    Bytes got;
    EXPECT_EQ(Request(request, got), c.expected);
    EXPECT_TRUE(got.empty());
}

// 31 bytes: a first frame and four consecutive frames.
const std::string kLong = " = 62" + std::string(60, 'A');

INSTANTIATE_TEST_SUITE_P(
    Transfers, Iso15765Faults,
    ::testing::Values(Fault{"Silence", "22* = -", 3, 0x30009},
                      Fault{"LostLastConsecutiveFrame", "22*" + kLong + " !drop=4", 3, 0x30009},
                      Fault{"LostConsecutiveFrameInBetween", "22*" + kLong + " !drop=2", 3, 0x3000A},
                      Fault{"WrongSequenceNumber", "22*" + kLong + " !seq=3", 3, 0x3000A},
                      Fault{"LateFlowControl", "set fcdelay 600\n22* = 6200", 20, 0x30009},
                      Fault{"TooManyWaitFrames", "set fcwait 20\n22* = 6200", 20, 0x30009},
                      Fault{"AnswerCutOff", "22*" + kLong + " !cut=2", 3, 0x30009},
                      Fault{"SilenceWithResponseIdPrefix", "22* = -", 3, 0x30009, true},
                      Fault{"LateFlowControlWithResponseIdPrefix", "set fcdelay 600\n22* = 6200", 20, 0x30009, true},
                      Fault{"AnswerCutOffWithResponseIdPrefix", "22*" + kLong + " !cut=2", 3, 0x30009, true}),
    [](const auto& info) { return std::string(info.param.name); });

// A request times out (P2 300 ms) and the ECU answers it late, after the next request went out:
// that answer is passed over and the next request gets its own. The late answer lies 500 ms past
// P2, and the next request waits 2 s (the ECU answers it only after the late answer), so that a
// loaded machine holding the ECU's thread or the tester's moves no answer across a deadline.
struct LateAnswer {
    const char* name;
    std::string table;
    const char* timedOut;
    std::vector<SConfig> config = {};
};

class Iso15765LateAnswers : public Iso15765Fixture, public ::testing::WithParamInterface<LateAnswer> {};

TEST_P(Iso15765LateAnswers, AreNotTakenForTheNextRequestsAnswer) {
    const LateAnswer& c = GetParam();
    StartEcu(c.table + "\n22F191 = 62F191BB");
    ASSERT_EQ(Connect(c.config), 0u);
    Bytes got;
    ASSERT_EQ(Request(Hex(c.timedOut), got, -1, 0x7E0, 150), 0x30009u);
    can_->canSetTimeout(0, 2000);
    EXPECT_EQ(Request(Hex("22F191"), got, -1, 0x7E0, 2000), 0u);
    EXPECT_EQ(got, Hex("62F191BB"));
}

INSTANTIATE_TEST_SUITE_P(
    Transfers, Iso15765LateAnswers,
    ::testing::Values(LateAnswer{"SameServiceOtherIdentifier", "22F190 = @800 62F190AA", "22F190"},
                      LateAnswer{"NegativeForAnotherService", "3101FF00 = @800 7F3131", "3101FF00"},
                      // P2* no longer than P2: the answer comes after both.
                      LateAnswer{"AfterResponsePending", "3101FF00 = @50 7F3178, @800 7101FF00", "3101FF00",
                                 {{0x1000B, 150}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Two requests in a row time out before the ECU answers the first: both late answers come during
// the third request, oldest first, and both are passed over. The late answers lie 1.2 s past P2
// (the driver's 300 ms): a loaded machine's late wake-up of the tester takes an answer that is
// there when the wait looks. The third request waits 5 s (the driver's receive time-out is its
// P2): the ECU answers it only after the two late answers, 3 s after it read the first request,
// and a loaded machine may keep the simulator's thread from reading that for most of a second.
using Iso15765LateAnswerOrder = Iso15765Fixture;

TEST_F(Iso15765LateAnswerOrder, SeveralTimedOutRequestsAreAllPassedOver) {
    StartEcu("22F190 = @1500 62F190AA\n22F192 = @1500 62F192CC\n22F191 = 62F191BB");
    ASSERT_EQ(Connect(), 0u);
    Bytes got;
    ASSERT_EQ(Request(Hex("22F190"), got, -1, 0x7E0, 150), 0x30009u);
    ASSERT_EQ(Request(Hex("22F192"), got, -1, 0x7E0, 150), 0x30009u);
    can_->canSetTimeout(0, 5000);
    EXPECT_EQ(Request(Hex("22F191"), got, -1, 0x7E0, 5000), 0u);
    EXPECT_EQ(got, Hex("62F191BB"));
}

// A request times out while its segmented answer comes in (the ECU leaves 2.5 s between
// consecutive frames, 1 s past the request's 1.5 s; the driver's read time-out follows the
// request's, as reads do under the protocol layer); the rest of that answer arrives while the
// next request waits and is passed over. The request must see the first frame: its 1.5 s leave a
// loaded machine room to run the simulator's thread. The simulator answers the next request only
// after the answer's last frame, 5 s after the first: the wait (6 s, from 1.5 s on) leaves a
// loaded machine's late timers room.
TEST_F(Iso15765LateAnswerOrder, TheRestOfAnAnswerGivenUpIsPassedOver) {
    // A first frame and two consecutive frames.
    StartEcu("22F190 = 62" + std::string(26, 'A') + " !gap=2500\n22F191 = 62F191BB");
    ASSERT_EQ(Connect(), 0u);
    Bytes got;
    can_->canSetTimeout(0, 1500);
    ASSERT_EQ(Request(Hex("22F190"), got, -1, 0x7E0, 1500), 0x30009u);
    can_->canSetTimeout(0, 6000);
    EXPECT_EQ(Request(Hex("22F191"), got, -1, 0x7E0, 6000), 0u);
    EXPECT_EQ(got, Hex("62F191BB"));
}

// A write times out after the ECU acknowledged it with a response pending; the next write to the
// same identifier, which the ECU refuses, must not take the first one's late positive answer,
// which lies 1.5 s past P2* (here P2, the driver's 1.5 s, which leaves a loaded machine room to
// run the simulator's thread for the response pending the write must see). The next write waits
// 4 s (the driver's receive time-out is its P2): the ECU refuses it only after that late answer.
TEST_F(Iso15765LateAnswerOrder, AnAcknowledgedRequestsLateAnswerIsNotCrossedWithTheNext) {
    StartEcu("2EF1A203 = 7F2E78, @3000 6EF1A2\n2EF1A200 = 7F2E31");
    ASSERT_EQ(Connect({{0x1000B, 150}}), 0u);
    Bytes got;
    can_->canSetTimeout(0, 1500);
    ASSERT_EQ(Request(Hex("2EF1A203"), got), 0x30009u);
    can_->canSetTimeout(0, 4000);
    EXPECT_EQ(Request(Hex("2EF1A200"), got), 0x30001u);
    EXPECT_EQ(got, Hex("7F2E31"));
}

// A node on the net that counts the ECU's answers (on 7E8) that begin with a service byte.
class AnswerWatch {
public:
    AnswerWatch(uint32_t net, uint8_t service) : service_(service) {
        EXPECT_EQ(canOpen(net, 0, 0, 0, 0, "AnswerWatch", "", nullptr, &node_), 0);
        canSetBaudrateForce(node_, 2);
        canEnableAllIds(node_, 1);
        canSetTimeout(node_, 0, 50);
    }
    ~AnswerWatch() { canClose(node_); }
    AnswerWatch(const AnswerWatch&) = delete;
    AnswerWatch& operator=(const AnswerWatch&) = delete;
    // True once `count` such answers were on the bus since the watch began (waits up to 5 s).
    bool Seen(int count) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (seen_ < count && std::chrono::steady_clock::now() < until) {
            CMSG frame{};
            int32_t n = 1;
            if (canRead(node_, &frame, &n) == 0 && n == 1 && frame.id == 0x7E8 && frame.data[1] == service_) ++seen_;
        }
        return seen_ >= count;
    }

private:
    int32_t node_ = 0;
    const uint8_t service_;
    int seen_ = 0;
};

// A request the ECU acknowledged with a response pending times out after P2* (P2 and P2* 600 ms)
// and is sent again at once. The repeated request is served first: the answer that fits it is
// its own, whether it is the ECU's answer to it or the late one to the first request (which is
// the same), and its own response pending gives it P2*. A request for another identifier, sent
// once the ECU has answered both, then still gets its own answer. The late answers lie 300 ms or
// more from every deadline: a loaded machine's late wake-up of the tester takes an answer that is
// there when the wait looks, and one of the ECU must not move an answer across a deadline.
struct Retry {
    const char* name;
    std::string table;  // for 22F190: the first request's answers, then the retry's
    bool oldAnswerFirst;  // the retry goes out only once the first request's late answer was on the bus
    int answers;          // positive answers to 22F190 the ECU sends in all
};

class Iso15765Retries : public Iso15765Fixture, public ::testing::WithParamInterface<Retry> {};

TEST_P(Iso15765Retries, TheRetryGetsTheAnswer) {
    const Retry& c = GetParam();
    StartEcu(c.table + "\n22F191 = 62F191BB");
    ASSERT_EQ(Connect({{0x1000C, 600}, {0x1000B, 600}}), 0u);
    AnswerWatch watch(kNet, 0x62);
    Bytes got;
    ASSERT_EQ(Request(Hex("22F190"), got), 0x30009u);
    if (c.oldAnswerFirst) {
        ASSERT_TRUE(watch.Seen(1));
    }
    EXPECT_EQ(Request(Hex("22F190"), got), 0u);
    EXPECT_EQ(got, Hex("62F1903132"));
    EXPECT_TRUE(watch.Seen(c.answers));
    EXPECT_EQ(Request(Hex("22F191"), got), 0u);
    EXPECT_EQ(got, Hex("62F191BB"));
}

INSTANTIATE_TEST_SUITE_P(
    AfterResponsePending, Iso15765Retries,
    ::testing::Values(
        // The ECU stays silent past P2* and answers the retry at once.
        Retry{"SilentThenAnswersTheRetry", "22F190 !uses=1 = 7F2278\n22F190 = 62F1903132", false, 1},
        // The late answer to the first request comes after the retry was sent, within its P2 (the
        // ECU answers one request after the other: the retry's own answers follow it).
        Retry{"LateAnswerAfterTheRetry", "22F190 !uses=1 = 7F2278, @900 62F1903132\n22F190 = 7F2278, @300 62F1903132",
              false, 2},
        // The late answer comes while no request waits; the retry's own response pending then
        // gives it P2* for its answer 300 ms later.
        Retry{"LateAnswerBeforeTheRetry",
              "22F190 !uses=1 = 7F2278, @1200 62F1903132\n22F190 = 7F2278, @300 62F1903132", true, 2}),
    [](const auto& info) { return std::string(info.param.name); });

// A write times out after the ECU acknowledged it with a response pending (P2 1 s, P2* 2.5 s),
// and its late answer comes while no request waits. The next write to the same identifier
// settles that owed answer: the response pending the ECU sends for it is its own and gives it
// P2* for the refusal 1.5 s later (beyond P2). The ECU sends its response pending at once, which
// P2 leaves a loaded machine's held threads room for; the refusal comes 1 s before P2* ends,
// the late answer 1.5 s after, so that a loaded machine's late wake-up, which takes an answer
// that is there when the wait looks, or a late pause of the ECU does not move one across it.
TEST_F(Iso15765LateAnswerOrder, ALateAnswerBetweenRequestsSettlesWhatIsOwed) {
    StartEcu("2EF1A203 = 7F2E78, @4000 6EF1A2\n2EF1A200 = 7F2E78, @1500 7F2E31");
    ASSERT_EQ(Connect({{0x1000C, 1000}, {0x1000B, 2500}}), 0u);
    AnswerWatch watch(kNet, 0x6E);
    Bytes got;
    ASSERT_EQ(Request(Hex("2EF1A203"), got), 0x30009u);
    ASSERT_TRUE(watch.Seen(1));
    EXPECT_EQ(Request(Hex("2EF1A200"), got), 0x30001u);
    EXPECT_EQ(got, Hex("7F2E31"));
}

using Iso15765Config = Iso15765Fixture;

TEST_F(Iso15765Config, RefusesWhatItCannotServe) {
    uint32_t record[2] = {kNet, 500000};
    EXPECT_EQ(lib_.config(kHandle, 5, kProtConfigNetBaudrate, record, nullptr, can_.get()), 0x30004u);
    EXPECT_EQ(lib_.config(kHandle, 6, kProtConfigNetBaudrate, nullptr, nullptr, can_.get()), 0x30006u);
    for (const uint32_t unknown : {0x7777u, 0x20100u}) {
        EXPECT_EQ(lib_.config(kHandle, 6, unknown, record, nullptr, can_.get()), 0x30005u) << std::hex << unknown;
        EXPECT_EQ(lib_.config(kHandle, 6, unknown, nullptr, nullptr, can_.get()), 0x30006u) << std::hex << unknown;
    }
    EXPECT_EQ(lib_.config(0, 6, kProtConfigNetBaudrate, record, nullptr, can_.get()), 0x30007u);
    ASSERT_EQ(Connect(), 0u);
    EXPECT_EQ(SetConfig({{30, 2}, {31, 0}, {0x4711, 1}}), 0x30007u);
    Bytes got;
    uint8_t shortRequest[4] = {0, 0, 7, 0xE0};
    uint32_t length = 99;
    EXPECT_EQ(lib_.request(kHandle, shortRequest, 4, nullptr, &length, can_.get(), &retrigger_, 100), 0x30002u);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(Request(Pattern(0x2E, 4096), got), 0x30002u);  // longer than ISO-TP can announce
    // With extended addressing the fifth byte is the address: no service follows it.
    ASSERT_EQ(SetConfig({{0x10003, 1}}), 0u);
    uint8_t addressOnly[5] = {0, 0, 7, 0xE0, 0x01};
    EXPECT_EQ(lib_.request(kHandle, addressOnly, 5, nullptr, &length, can_.get(), &retrigger_, 100), 0x30002u);
    uint8_t data[8];
    uint32_t size = 0;
    EXPECT_EQ(lib_.response(kHandle, 0, 0, data, &size, nullptr, nullptr, nullptr, 0, can_.get()), 0x30006u);
}

// A request's answer stays with the handle, to be fetched with POnServiceResponse: the caller's
// answer area and length are left as they were, answered or not; only a request refused at once
// (none, or too short to name a service) sets the length to 0 (above).
TEST_F(Iso15765Config, TheCallersAnswerAreaIsLeftAsItWas) {
    StartEcu("22F190 = 62F190\n22F191 = -\n");
    ASSERT_EQ(Connect(), 0u);
    for (const char* pdu : {"22F190", "22F191"}) {
        SCOPED_TRACE(pdu);
        Bytes request = Hex(std::string("000007E0") + pdu), area(kProtResponseCapacity, 0xAA);
        uint32_t length = 99;
        const uint32_t r = lib_.request(kHandle, request.data(), uint32_t(request.size()), area.data(), &length,
                                        can_.get(), &retrigger_, 300);
        EXPECT_EQ(r, pdu[5] == '0' ? 0u : 0x30009u);
        EXPECT_EQ(length, 99u);
        EXPECT_EQ(area, Bytes(kProtResponseCapacity, 0xAA));
        EXPECT_EQ(FetchAnswer(lib_, kHandle, can_.get()), pdu[5] == '0' ? Hex("62F190") : Bytes{});
    }
}

// Every call with a known ProtocolID sets the handle's protocol, one refused for a null input
// too: a request of ISO 14230 may then be two bytes long (here it finds no entry in the queue:
// the refused call claimed none).
TEST_F(Iso15765Config, EveryCallSetsTheProtocolBeforeItsInputIsChecked) {
    EXPECT_EQ(lib_.config(kHandle, 4, kProtConfigNetBaudrate, nullptr, nullptr, can_.get()), 0x30006u);
    uint8_t request[2] = {0x21, 0x01};
    uint32_t length = 99;
    EXPECT_EQ(lib_.request(kHandle, request, 2, nullptr, &length, can_.get(), &retrigger_, 100), 0x30007u);
    EXPECT_EQ(lib_.config(kHandle, 6, kProtConfigNetBaudrate, nullptr, nullptr, can_.get()), 0x30006u);
    EXPECT_EQ(lib_.request(kHandle, request, 2, nullptr, &length, can_.get(), &retrigger_, 100), 0x30002u);
}

// A new rate goes to the driver at once: before the connect the driver's handle is not open, and
// the SET_CONFIG answers the driver's refusal; after it the rate is taken.
TEST_F(Iso15765Config, ANewRateIsSetOnTheDriverAtOnce) {
    const uint32_t refused = SetConfig({{1, 250000}});
    EXPECT_NE(refused, 0u);
    EXPECT_EQ(refused >> 16, 1u);  // the CAN driver access object's code
    ASSERT_EQ(Connect(), 0u);
    EXPECT_EQ(SetConfig({{1, 250000}}), 0u);
}

TEST(EcuSimTable, RejectsBadLines) {
    for (const char* text : {"set colour red", "22 = ", "2 = 62", "22 = @x 62", "22 = 62 !drop=0", "22 62",
                             "set stmin 100", "22 = 62 !times=0", "22 = 62 !times=1001", "22 = 62 !cut=0",
                             "22 !uses=0 = 62", "22 !once = 62", "22 !uses=x = 62"}) {
        std::string error;
        EXPECT_FALSE(Zov::EcuSim::ParseTable(text, error)) << text;
        EXPECT_NE(error.find("line 1"), std::string::npos) << text;
    }
    std::string error;
    auto table = Zov::EcuSim::ParseTable("# comment\nset bs 4\n22F1* = @5 7F2278, 62F1 01 # done\n", error);
    ASSERT_TRUE(table) << error;
    EXPECT_EQ(table->settings.blockSize, 4);
    const auto answers = table->AnswersTo({0x22, 0xF1, 0x90});
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0].delayMs, 5u);
    EXPECT_EQ(answers[1].data, (Bytes{0x62, 0xF1, 0x01}));

    // Three pending answers 40 ms apart, then the result; an answer cut off after its second
    // consecutive frame.
    table = Zov::EcuSim::ParseTable("31 = @40 7F3178 !times=3, 7101\n22 = 62" + std::string(40, '0') + " !cut=2", error);
    ASSERT_TRUE(table) << error;
    const auto pending = table->AnswersTo({0x31});
    ASSERT_EQ(pending.size(), 4u);
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(pending[i].delayMs, 40u);
    EXPECT_EQ(pending[2].data, (Bytes{0x7F, 0x31, 0x78}));
    EXPECT_EQ(pending[3].data, (Bytes{0x71, 0x01}));
    EXPECT_EQ(table->AnswersTo({0x22})[0].cutAfterFrame, 2u);

    // An entry used up gives way to the next one that matches.
    table = Zov::EcuSim::ParseTable("22F190 !uses=2 = 7F2278\n22F190 = 62F190", error);
    ASSERT_TRUE(table) << error;
    for (const char* answer : {"7F2278", "7F2278", "62F190", "62F190"})
        EXPECT_EQ(table->AnswersTo({0x22, 0xF1, 0x90})[0].data, Hex(answer));
}

}  // namespace
}  // namespace Iso15765Test
