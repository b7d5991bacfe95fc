// The ISO 15765-2 transport against a scripted ECU on the virtual bus.

#include "Iso15765.h"
#include "ScriptedPeer.h"

#include "Zov/TestSupport/RunQueueWait.h"

#include <algorithm>
#include <atomic>
#include <future>
#include <mutex>
#include <numeric>
#include <string>
#include <thread>

namespace Zov::UdsDownload::Test {
namespace {

class TransportTest : public ChannelTest {
  protected:
    void SetUp() override {
        ChannelTest::SetUp();
        StartTransport();
    }
    // The ECU, the open channel and the transport on it.
    void StartTransport() {
        ecu_ = std::make_unique<ScriptedPeer>(kEcuAddress, kEcuName);
        OpenChannel();
        tp_ = std::make_unique<CISO15765>(*channel_);
        tp_->SetLimits(LoadedLimits());
        tp_->SetPadding(true, 0xAA);
        tp_->SetSeparationTimes(0x05, 0);
    }
    void TearDown() override {
        tp_.reset();
        ChannelTest::TearDown();
        ecu_.reset();
    }
    // Long: the scripted ECU answers once the peer's thread and the test's have run, which a
    // loaded machine can put off for seconds. A frame lost or out of turn still fails a test, with
    // its error or at the end of its wait.
    static TransportLimits LoadedLimits() {
        TransportLimits limits;
        limits.frameSend = limits.flowControl = limits.flowControlSend = limits.consecutiveFrame = 10s;
        return limits;
    }
    // Short, so that the tests of time-outs end soon; they set them first.
    static TransportLimits ShortLimits() {
        TransportLimits limits;
        limits.frameSend = limits.flowControl = limits.flowControlSend = limits.consecutiveFrame = 300ms;
        return limits;
    }
    static UdsMessage Message(uint32_t length) {
        UdsMessage m;
        m.length = length;
        for (uint32_t i = 0; i < length; ++i) m.data[i] = uint8_t(i * 7 + 1);
        return m;
    }
    std::future<int> SendAsync(UdsMessage& m, bool physical = true) {
        return std::async(std::launch::async, [this, &m, physical] { return tp_->Send(m, physical); });
    }
    std::future<int> ReceiveAsync(UdsMessage& m, uint32_t timeoutMs = 2000) {
        return std::async(std::launch::async, [this, &m, timeoutMs] { return tp_->Receive(m, timeoutMs); });
    }
    // Plays the receiver of a multi-frame request: answers the first frame with `fc` and
    // collects the whole message.
    std::vector<uint8_t> TakeRequest(std::vector<uint8_t> fc = {0x30, 0x00, 0x00}) {
        auto ff = ecu_->Next(kTypePhysical);
        EXPECT_TRUE(ff);
        if (!ff) return {};
        EXPECT_EQ(ff->data[0] >> 4, 1);
        const uint32_t size = uint32_t(ff->data[0] & 0x0F) << 8 | ff->data[1];
        std::vector<uint8_t> data(ff->data + 2, ff->data + 8);
        ecu_->SendDiag(kOwnAddress, fc);
        for (uint8_t sn = 1; data.size() < size; ++sn) {
            auto cf = ecu_->Next(kTypePhysical);
            EXPECT_TRUE(cf);
            if (!cf) return {};
            EXPECT_EQ(cf->data[0], 0x20 | (sn & 0x0F));
            const size_t n = std::min<size_t>(7, size - data.size());
            data.insert(data.end(), cf->data + 1, cf->data + 1 + n);
        }
        return data;
    }

    std::unique_ptr<ScriptedPeer> ecu_;
    std::unique_ptr<CISO15765> tp_;
};

std::vector<uint8_t> Payload(const UdsMessage& m) { return {m.data.begin(), m.data.begin() + m.length}; }

TEST_F(TransportTest, SevenBytesGoOutAsOnePaddedSingleFrame) {
    UdsMessage m = Message(7);
    ASSERT_EQ(tp_->Send(m, true), kTpOk);
    auto f = ecu_->Next(kTypePhysical);
    ASSERT_TRUE(f);
    EXPECT_EQ(Bytes(*f), (std::vector<uint8_t>{0x07, 1, 8, 15, 22, 29, 36, 43}));
    UdsMessage shortOne = Message(2);
    ASSERT_EQ(tp_->Send(shortOne, true), kTpOk);
    f = ecu_->Next(kTypePhysical);
    ASSERT_TRUE(f);
    EXPECT_EQ(Bytes(*f), (std::vector<uint8_t>{0x02, 1, 8, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA}));
    EXPECT_EQ(ecu_->Pending(kTypePhysical), 0u);
}

TEST_F(TransportTest, PaddingOffSendsOnlyTheBytesOfTheFrame) {
    tp_->SetPadding(false, 0);
    UdsMessage m = Message(2);
    ASSERT_EQ(tp_->Send(m, false), kTpOk);
    auto f = ecu_->Next(kTypeFunctional);
    ASSERT_TRUE(f);
    EXPECT_EQ(Bytes(*f), (std::vector<uint8_t>{0x02, 1, 8}));
}

TEST_F(TransportTest, EightBytesGoOutAsFirstAndOneConsecutiveFrame) {
    UdsMessage m = Message(8);
    auto sent = SendAsync(m);
    auto ff = ecu_->Next(kTypePhysical);
    ASSERT_TRUE(ff);
    EXPECT_EQ(Bytes(*ff), (std::vector<uint8_t>{0x10, 0x08, 1, 8, 15, 22, 29, 36}));
    ecu_->SendDiag(kOwnAddress, {0x30, 0x00, 0x00});
    auto cf = ecu_->Next(kTypePhysical);
    ASSERT_TRUE(cf);
    EXPECT_EQ(Bytes(*cf), (std::vector<uint8_t>{0x21, 43, 50, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA}));
    EXPECT_EQ(sent.get(), kTpOk);
}

TEST_F(TransportTest, LargestMessageIsSentAndOneByteMoreIsRefused) {
    UdsMessage m = Message(4095);
    auto sent = SendAsync(m);
    EXPECT_EQ(TakeRequest(), Payload(m));
    EXPECT_EQ(sent.get(), kTpOk);

    UdsMessage tooLong = Message(4096);
    EXPECT_EQ(tp_->Send(tooLong, true), kTpFailure);
    UdsMessage empty = Message(0);
    EXPECT_EQ(tp_->Send(empty, true), kTpFailure);
    EXPECT_FALSE(ecu_->Next(kTypePhysical, 100ms));
}

TEST_F(TransportTest, FunctionalRequestLongerThanSevenBytesIsNotSent) {
    UdsMessage m = Message(8);
    EXPECT_EQ(tp_->Send(m, false), kTpFunctionalTooLong);
    EXPECT_FALSE(ecu_->Next(kTypeFunctional, 100ms));
}

// Each of twenty wait frames restarts the flow control's time-out (2 s here; the twenty, 150 ms
// apart, span more than one); beyond the twentieth they no longer do: the send ends one time-out
// after the twentieth although wait frames keep coming.
TEST_F(TransportTest, TwentyWaitFramesAreHonouredAndTheTwentyFirstRunsOut) {
    TransportLimits limits = ShortLimits();
    limits.flowControl = 2s;
    tp_->SetLimits(limits);
    for (int waits : {20, 21}) {
        UdsMessage m = Message(20);
        auto sent = SendAsync(m);
        ASSERT_TRUE(ecu_->Next(kTypePhysical));
        for (int i = 0; i < waits; ++i) {
            ecu_->SendDiag(kOwnAddress, {0x31, 0x00, 0x00});
            std::this_thread::sleep_for(150ms);
        }
        if (waits == 20) {
            ecu_->SendDiag(kOwnAddress, {0x30, 0x00, 0x00});
            EXPECT_EQ(sent.get(), kTpOk) << waits;
            for (int i = 0; i < 2; ++i) ASSERT_TRUE(ecu_->Next(kTypePhysical));
        } else {
            for (const auto end = Clock::now() + 10s;
                 sent.wait_for(20ms) == std::future_status::timeout && Clock::now() < end;)
                ecu_->SendDiag(kOwnAddress, {0x31, 0x00, 0x00});
            ASSERT_EQ(sent.wait_for(0s), std::future_status::ready) << "waits beyond the limit kept it waiting";
            EXPECT_EQ(sent.get(), kTpSendTimeout) << waits;
        }
    }
}

TEST_F(TransportTest, MissingOrOverflowFlowControlEndsSending) {
    tp_->SetLimits(ShortLimits());
    UdsMessage m = Message(20);
    EXPECT_EQ(tp_->Send(m, true), kTpSendTimeout);
    tp_->SetLimits(LoadedLimits());  // the overflow below is no time-out
    auto sent = SendAsync(m);
    ASSERT_TRUE(ecu_->Next(kTypePhysical));  // the first frame of the first attempt
    ASSERT_TRUE(ecu_->Next(kTypePhysical));
    ecu_->SendDiag(kOwnAddress, {0x32, 0x00, 0x00});
    EXPECT_EQ(sent.get(), kTpFailure);
}

TEST_F(TransportTest, BlockSizeMakesTheSenderWaitForTheNextFlowControl) {
    UdsMessage m = Message(6 + 7 * 5);
    auto sent = SendAsync(m);
    ASSERT_TRUE(ecu_->Next(kTypePhysical));
    ecu_->SendDiag(kOwnAddress, {0x30, 0x02, 0x00});
    ASSERT_TRUE(ecu_->Next(kTypePhysical));
    ASSERT_TRUE(ecu_->Next(kTypePhysical));
    EXPECT_FALSE(ecu_->Next(kTypePhysical, 100ms)) << "no third frame before the next flow control";
    ecu_->SendDiag(kOwnAddress, {0x30, 0x00, 0x00});
    for (uint8_t sn = 3; sn <= 5; ++sn) {
        auto cf = ecu_->Next(kTypePhysical);
        ASSERT_TRUE(cf);
        EXPECT_EQ(cf->data[0], 0x20 | sn);
    }
    EXPECT_EQ(sent.get(), kTpOk);
}

TEST_F(TransportTest, StrayFramesAreIgnoredAndAReservedFlowStatusCountsAsContinue) {
    UdsMessage m = Message(20);
    auto sent = SendAsync(m);
    ASSERT_TRUE(ecu_->Next(kTypePhysical));
    ecu_->SendDiag(kOwnAddress, {0x03, 0x7F, 0x2E, 0x78});           // a frame of another message
    ecu_->SendDiag(kOwnAddress, {0x30, 0x00}, kTypePhysical, false);  // a flow control too short
    ecu_->SendDiag(kOwnAddress, {0x45, 0x00, 0x00});                  // no frame type
    ecu_->SendDiag(kOwnAddress, {0x33, 0x00, 0x00});                  // flow status 3: reserved
    for (uint8_t sn = 1; sn <= 2; ++sn) {
        auto cf = ecu_->Next(kTypePhysical);
        ASSERT_TRUE(cf);
        EXPECT_EQ(cf->data[0], 0x20 | sn);
    }
    EXPECT_EQ(sent.get(), kTpOk);
}

TEST_F(TransportTest, NewFirstFrameRestartsTheAnswerAndAShortConsecutiveFrameEndsIt) {
    UdsMessage m;
    auto received = ReceiveAsync(m);
    ecu_->SendDiag(kOwnAddress, {0x10, 20, 9, 9, 9, 9, 9, 9});
    ASSERT_TRUE(ecu_->Next(kTypePhysical));
    ecu_->SendDiag(kOwnAddress, {0x21, 9, 9, 9, 9, 9, 9, 9});
    ecu_->SendDiag(kOwnAddress, {0x10, 20, 0x40, 0x41, 0x42, 0x43, 0x44, 0x45});
    auto fc = ecu_->Next(kTypePhysical);
    ASSERT_TRUE(fc) << "the new first frame is answered with flow control";
    EXPECT_EQ(fc->data[0], 0x30);
    ecu_->SendDiag(kOwnAddress, {0x21, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B, 0x4C});
    ecu_->SendDiag(kOwnAddress, {0x22, 0x4D, 0x4E, 0x4F, 0x50, 0x51, 0x52, 0x53});
    ASSERT_EQ(received.get(), kTpOk);
    std::vector<uint8_t> answer(20);
    std::iota(answer.begin(), answer.end(), uint8_t(0x40));
    EXPECT_EQ(Payload(m), answer);

    m.Assign(reinterpret_cast<const uint8_t*>("\x22\xF1\x90"), 3);
    received = ReceiveAsync(m);
    ecu_->SendDiag(kOwnAddress, {0x10, 20, 1, 2, 3, 4, 5, 6});
    ASSERT_TRUE(ecu_->Next(kTypePhysical));
    ecu_->SendDiag(kOwnAddress, {0x21, 7, 8, 9}, kTypePhysical, false);
    EXPECT_EQ(received.get(), kTpFailure);
    EXPECT_EQ(Payload(m), (std::vector<uint8_t>{0x22, 0xF1, 0x90})) << "the record is unchanged";
}

// The driver's canSend with every call noted: the type and first byte of each frame it handed
// over, when the call was made and returned, and how long the calling thread had waited for a
// processor by then (Zov/TestSupport/RunQueueWait.h; 0 unknown). The driver's functions take no
// context, so the log is the test program's one.
class DriverSendLog {
  public:
    struct Call {
        uint8_t type;
        std::vector<uint8_t> pcis;
        Clock::time_point made{}, returned{};
        std::chrono::nanoseconds waitedWhenMade{}, waitedWhenReturned{};
    };
    // The driver's functions, canSend noted; the log starts empty.
    static CanDriverApi Counting(const CanDriverApi& driver) {
        Clear();
        std::lock_guard lock(mutex_);
        send_ = driver.canSend;
        CanDriverApi api = driver;
        api.canSend = &Send;
        return api;
    }
    static void Clear() {
        std::lock_guard lock(mutex_);
        calls_.clear();
    }
    static std::vector<Call> CallsOfType(uint8_t type) {
        std::lock_guard lock(mutex_);
        std::vector<Call> calls;
        for (const Call& c : calls_)
            if (c.type == type) calls.push_back(c);
        return calls;
    }

  private:
    static int32_t Send(int32_t handle, CMSG* frames, int32_t* count) {
        Call call{frames && count && *count > 0 ? IdType(frames[0].id) : uint8_t{0}, {}};
        for (int32_t i = 0; frames && count && i < *count; ++i) call.pcis.push_back(frames[i].data[0]);
        // The waits are read outside the times, so that those hold the reads.
        call.waitedWhenMade = TestSupport::RunQueueWait().value_or(std::chrono::nanoseconds(0));
        call.made = Clock::now();
        const int32_t result = send_(handle, frames, count);
        call.returned = Clock::now();
        call.waitedWhenReturned = TestSupport::RunQueueWait().value_or(std::chrono::nanoseconds(0));
        std::lock_guard lock(mutex_);
        calls_.push_back(std::move(call));
        return result;
    }
    static inline std::mutex mutex_;
    static inline std::vector<Call> calls_;
    static inline decltype(&::canSend) send_ = nullptr;
};

class TransportDriverCallsTest : public TransportTest {
  protected:
    void SetUp() override {
        ChannelTest::SetUp();
        counting_ = DriverSendLog::Counting(driver_.Api());
        access_.driver = &counting_;
        StartTransport();
    }
    CanDriverApi counting_;
};

TEST_F(TransportDriverCallsTest, EveryFrameOfARequestGoesToTheDriverInACallOfItsOwn) {
    UdsMessage m = Message(100);
    auto sent = SendAsync(m);
    EXPECT_EQ(TakeRequest({0x30, 0x00, 0x00}), Payload(m)) << "block size 0, no separation time";
    EXPECT_EQ(sent.get(), kTpOk);
    const auto calls = DriverSendLog::CallsOfType(kTypePhysical);
    ASSERT_EQ(calls.size(), 15u) << "a first frame and 14 consecutive frames";
    for (size_t i = 0; i < calls.size(); ++i)
        EXPECT_EQ(calls[i].pcis, std::vector<uint8_t>{uint8_t(i == 0 ? 0x10 : 0x20 | (i & 0x0F))}) << "call " << i;
}

// The frames keep the separation: on the wire (their time stamps, 100 us units, say when each
// was through) no gap is shorter than asked, and the transport's pause between handing two
// consecutive frames to the driver, less what its thread waited meanwhile for a processor that
// other work held, is within a few milliseconds of the separation: for STmin 0xF3 (300 us, kept
// as the rule's 1 ms) never the 243 ms of the byte taken as milliseconds, and for the separations
// of 10 and 20 ms never twice the separation. As a loaded machine may still hold the sender up
// now and then in ways no counter shows, the upper bound has to hold for every pause of one of up
// to twenty transfers. The scripted ECU's flow control comes once the peer's thread and the
// test's have run, which a loaded machine can put off for more than half a second: the fixture's
// limits are long.
TEST_F(TransportDriverCallsTest, ConsecutiveFramesKeepTheSeparationTime) {
    using std::chrono::milliseconds;
    constexpr int kAttempts = 20;
    constexpr milliseconds kSlack{5};
    const struct {
        uint8_t stmin, smallest;
        uint32_t leastGap100us;
        milliseconds separation;
    } cases[] = {{0x05, 0x0A, 95, milliseconds(10)}, {0x14, 0x00, 195, milliseconds(20)},
                 {0xF3, 0x00, 9, milliseconds(1)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.stmin));
        for (int attempt = 1; attempt <= kAttempts; ++attempt) {
            tp_->SetSeparationTimes(0, c.smallest);
            DriverSendLog::Clear();
            UdsMessage m = Message(6 + 7 * 4);
            auto sent = SendAsync(m);
            ASSERT_TRUE(ecu_->Next(kTypePhysical));
            ecu_->SendDiag(kOwnAddress, {0x30, 0x00, c.stmin});
            std::vector<uint32_t> times;
            for (int i = 0; i < 4; ++i) {
                auto cf = ecu_->Next(kTypePhysical);
                ASSERT_TRUE(cf);
                times.push_back(cf->time);
            }
            EXPECT_EQ(sent.get(), kTpOk);
            for (size_t i = 1; i < times.size(); ++i)
                EXPECT_GE(times[i] - times[i - 1], c.leastGap100us) << i;
            const auto calls = DriverSendLog::CallsOfType(kTypePhysical);
            ASSERT_EQ(calls.size(), 5u) << "the first frame and four consecutive frames";
            std::string pauses;
            bool within = true;
            for (size_t i = 2; i < calls.size(); ++i) {
                const auto pause = calls[i].made - calls[i - 1].returned;
                const auto waited = calls[i].waitedWhenMade - calls[i - 1].waitedWhenReturned;
                within = within && pause - waited <= c.separation + kSlack;
                pauses += std::to_string(std::chrono::duration<double, std::milli>(pause).count()) + " ms (" +
                          std::to_string(std::chrono::duration<double, std::milli>(waited).count()) +
                          " ms waiting for a processor) ";
            }
            if (within) break;
            if (attempt == kAttempts)
                ADD_FAILURE() << "a pause above " << (c.separation + kSlack).count()
                              << " ms in every transfer; last pauses: " << pauses;
        }
    }
}

// The larger of the received STmin byte and the smallest one kept, in milliseconds; from 0x80 on
// (the 100-900 us values and the reserved ones alike) 1 ms.
TEST(SeparationTimeTest, StminBytesAndTheSmallestSeparationKept) {
    using std::chrono::milliseconds;
    const struct {
        uint8_t received, smallest;
        milliseconds expected;
    } cases[] = {
        {0x00, 0x00, milliseconds(0)},   {0x05, 0x0A, milliseconds(10)}, {0x14, 0x0A, milliseconds(20)},
        {0x7F, 0x00, milliseconds(127)}, {0xF1, 0x00, milliseconds(1)},  {0xF3, 0x00, milliseconds(1)},
        {0xF9, 0x00, milliseconds(1)},   {0xF3, 0x0A, milliseconds(1)},  {0x80, 0x00, milliseconds(1)},
        {0xF0, 0x00, milliseconds(1)},   {0xFA, 0x00, milliseconds(1)},  {0xFF, 0x00, milliseconds(1)},
        {0x00, 0xF5, milliseconds(1)},   {0x05, 0x80, milliseconds(1)},  {0x00, 0x7F, milliseconds(127)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CISO15765::EffectiveSeparation(c.received, c.smallest), c.expected)
            << std::hex << int(c.received) << " " << int(c.smallest);
}

TEST_F(TransportTest, SendingWaitsWithoutTimeOutWhileTheEcuCannotBeResolved) {
    tp_->SetLimits(ShortLimits());
    // Resolve the ECU, then let a second node match the filter as well.
    channel_->SetFilterMask(0);
    ecu_->SendDiag(kOwnAddress, {0x02, 0x7E, 0x00});
    UdsMessage answer;
    ASSERT_EQ(tp_->Receive(answer, 2000), kTpOk);
    ScriptedPeer twin(0x11, 0x4444);
    twin.Claim();
    const auto deadline = Clock::now() + 2s;
    while (channel_->MatchCount() != 2 && Clock::now() < deadline) channel_->WaitSignal(channel_->Signals(), deadline, nullptr);
    UdsMessage m = Message(3);
    auto sent = SendAsync(m);
    // Well past the 300 ms the frame's time-out would allow: still waiting, until the abort.
    EXPECT_EQ(sent.wait_for(800ms), std::future_status::timeout);
    tp_->RequestAbort();
    EXPECT_EQ(sent.get(), kTpAborted);
    EXPECT_EQ(ecu_->Pending(kTypePhysical), 0u);
}

// A node that contends every address the channel claims keeps the claim from ever settling: a
// send gives up at its frame's time-out rather than waiting for the claim without end.
TEST(TransportClaimTest, ASendWhileEveryClaimIsContendedEndsWithTheTimeOut) {
    UsePrivateBus();
    CanDriverLibrary driver;
    ASSERT_EQ(driver.Bind(), CanDriverLibrary::kBound);
    CanAccess access;
    access.driver = &driver.Api();
    ScriptedPeer contender(0x20, 0x1111, false);
    std::atomic<bool> stop{false};
    std::thread contend([&] {
        while (!stop)
            if (auto claim = contender.Next(kTypeAddressClaim, 50ms)) contender.ClaimAs(IdSource(claim->id), 1);
    });
    {
        // A claim settles a second after it was sent: time enough for the contender to answer it.
        CCanChannel channel(access, {std::chrono::milliseconds(150), std::chrono::milliseconds(1000)});
        channel.SetOwnIdentity(0x8000000000001234ull, 0xF1);
        ASSERT_EQ(channel.Open(kNet, kBaud), 0);
        CISO15765 tp(channel);
        TransportLimits limits;
        limits.frameSend = limits.flowControl = limits.flowControlSend = limits.consecutiveFrame = 300ms;
        tp.SetLimits(limits);
        UdsMessage m;
        m.length = 2;
        m.data[0] = 0x10;
        m.data[1] = 0x03;
        auto sent = std::async(std::launch::async, [&] { return tp.Send(m, false); });
        EXPECT_EQ(sent.wait_for(20s), std::future_status::ready);
        EXPECT_EQ(sent.get(), kTpSendTimeout);
        EXPECT_FALSE(channel.ClaimDone());
        stop = true;
        contend.join();
    }
    driver.Unbind();
}

TEST_F(TransportTest, SingleFrameAnswerIsDelivered) {
    UdsMessage m;
    auto received = ReceiveAsync(m);
    ecu_->SendDiag(kOwnAddress, {0x03, 0x50, 0x03, 0x00});
    ASSERT_EQ(received.get(), kTpOk);
    EXPECT_EQ(Payload(m), (std::vector<uint8_t>{0x50, 0x03, 0x00}));
    EXPECT_TRUE(m.physical);
    EXPECT_EQ(m.source, CISO15765::kLogicalEcu);
    EXPECT_EQ(m.target, CISO15765::kLogicalTester);
}

TEST_F(TransportTest, MultiFrameAnswerIsReassembledAfterOwnFlowControl) {
    UdsMessage m;
    auto received = ReceiveAsync(m);
    std::vector<uint8_t> answer(20);
    std::iota(answer.begin(), answer.end(), uint8_t(0x40));
    ecu_->SendDiag(kOwnAddress, {0x10, 20, 0x40, 0x41, 0x42, 0x43, 0x44, 0x45});
    auto fc = ecu_->Next(kTypePhysical);
    ASSERT_TRUE(fc);
    EXPECT_EQ(Bytes(*fc), (std::vector<uint8_t>{0x30, 0x00, 0x05, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA}));
    ecu_->SendDiag(kOwnAddress, {0x21, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B, 0x4C});
    ecu_->SendDiag(kOwnAddress, {0x22, 0x4D, 0x4E, 0x4F, 0x50, 0x51, 0x52, 0x53});
    ASSERT_EQ(received.get(), kTpOk);
    EXPECT_EQ(Payload(m), answer);
}

TEST_F(TransportTest, ASingleFrameInsteadOfTheNextConsecutiveFrameIsANewMessage) {
    UdsMessage m;
    auto received = ReceiveAsync(m);
    ecu_->SendDiag(kOwnAddress, {0x10, 20, 0x40, 0x41, 0x42, 0x43, 0x44, 0x45});
    ASSERT_TRUE(ecu_->Next(kTypePhysical));
    ecu_->SendDiag(kOwnAddress, {0x21, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B, 0x4C});
    ecu_->SendDiag(kOwnAddress, {0x03, 0x7F, 0x22, 0x78});
    ASSERT_EQ(received.get(), kTpOk);
    EXPECT_EQ(Payload(m), (std::vector<uint8_t>{0x7F, 0x22, 0x78}));
    // The rest of the answer it cut short starts nothing.
    ecu_->SendDiag(kOwnAddress, {0x22, 0x4D, 0x4E, 0x4F, 0x50, 0x51, 0x52, 0x53});
    EXPECT_EQ(tp_->Receive(m, 200), kTpNoAnswer);
}

// An answer whose consecutive frames all come at once (200 of them, as an ECU without separation
// time puts them on the bus while the channel's thread is not scheduled) arrives whole: the
// driver keeps them until the thread has read them. The scripted ECU's burst follows the flow
// control only once the peer's thread and the test's have run, which a loaded machine can put
// off for more than half a second: the wait for the first consecutive frame is no part of what
// this test checks, and is long.
TEST_F(TransportTest, AnswerWhoseFramesComeInOneBurstArrivesWhole) {
    UdsMessage m;
    auto received = ReceiveAsync(m);
    constexpr size_t kFrames = 200;
    std::vector<uint8_t> answer(6 + 7 * kFrames);
    for (size_t i = 0; i < answer.size(); ++i) answer[i] = uint8_t(i * 13 + 5);
    std::vector<uint8_t> first{uint8_t(0x10 | answer.size() >> 8), uint8_t(answer.size())};
    first.insert(first.end(), answer.begin(), answer.begin() + 6);
    ecu_->SendDiag(kOwnAddress, first);
    auto fc = ecu_->Next(kTypePhysical);
    ASSERT_TRUE(fc);
    ASSERT_EQ(fc->data[0], 0x30);
    std::vector<std::vector<uint8_t>> burst;
    for (size_t sent = 6; sent < answer.size(); sent += 7) {
        std::vector<uint8_t> cf{uint8_t(0x20 | (burst.size() + 1) % 16)};
        cf.insert(cf.end(), answer.begin() + long(sent), answer.begin() + long(sent + 7));
        burst.push_back(cf);
    }
    ASSERT_EQ(burst.size(), kFrames);
    ecu_->SendDiagBurst(kOwnAddress, burst);
    ASSERT_EQ(received.get(), kTpOk);
    EXPECT_EQ(Payload(m), answer);
}

TEST_F(TransportTest, ConsecutiveFrameOutOfSequenceEndsReception) {
    UdsMessage m;
    m.Assign(reinterpret_cast<const uint8_t*>("\x22\xF1\x90"), 3);
    auto received = ReceiveAsync(m);
    ecu_->SendDiag(kOwnAddress, {0x10, 20, 1, 2, 3, 4, 5, 6});
    ASSERT_TRUE(ecu_->Next(kTypePhysical));
    ecu_->SendDiag(kOwnAddress, {0x21, 7, 8, 9, 10, 11, 12, 13});
    ecu_->SendDiag(kOwnAddress, {0x23, 14, 15, 16, 17, 18, 19, 20});
    EXPECT_EQ(received.get(), kTpSequence);
    EXPECT_EQ(Payload(m), (std::vector<uint8_t>{0x22, 0xF1, 0x90})) << "the record is unchanged";
}

TEST_F(TransportTest, AnswerLargerThanTheRecordIsRefusedWithOverflow) {
    UdsMessage m;
    m.capacity = 16;
    auto received = ReceiveAsync(m);
    ecu_->SendDiag(kOwnAddress, {0x10, 20, 1, 2, 3, 4, 5, 6});
    auto fc = ecu_->Next(kTypePhysical);
    ASSERT_TRUE(fc);
    EXPECT_EQ(fc->data[0], 0x32);
    EXPECT_EQ(received.get(), kTpFailure);
}

TEST_F(TransportTest, MissingAnswerOrConsecutiveFrameTimesOut) {
    tp_->SetLimits(ShortLimits());
    UdsMessage m;
    EXPECT_EQ(tp_->Receive(m, 50), kTpNoAnswer);
    // The first frame comes well within the answer time-out, also on a loaded machine; from then on
    // only the consecutive frame limit counts.
    auto received = ReceiveAsync(m, 2000);
    ecu_->SendDiag(kOwnAddress, {0x10, 20, 1, 2, 3, 4, 5, 6});
    ASSERT_TRUE(ecu_->Next(kTypePhysical));
    EXPECT_EQ(received.get(), kTpNoAnswer) << "after the consecutive frame limit";
}

TEST_F(TransportTest, FunctionalOrShortFirstFramesAreIgnored) {
    UdsMessage m;
    auto received = ReceiveAsync(m, 500);
    ecu_->SendDiag(kOwnAddress, {0x10, 20, 1, 2, 3, 4, 5, 6}, kTypeFunctional);
    ecu_->SendDiag(kOwnAddress, {0x10, 7, 1, 2, 3, 4, 5, 6});
    ecu_->SendDiag(kOwnAddress, {0x10, 20, 1, 2, 3}, kTypePhysical, false);  // a first frame of 5 bytes
    ecu_->SendDiag(kOwnAddress, {0x00, 1, 2});  // single frame of length 0
    ecu_->SendDiag(kOwnAddress, {0x05, 1, 2}, kTypePhysical, false);  // longer than its frame
    ecu_->SendDiag(kOwnAddress, {0x02, 0x51, 0x01});
    ASSERT_EQ(received.get(), kTpOk);
    EXPECT_EQ(Payload(m), (std::vector<uint8_t>{0x51, 0x01}));
    EXPECT_FALSE(ecu_->Next(kTypePhysical, 50ms)) << "no flow control for ignored first frames";
}

TEST_F(TransportTest, AbortEndsAWaitingReceiveOnceAndIsCleared) {
    UdsMessage m;
    auto received = ReceiveAsync(m, 30000);
    std::this_thread::sleep_for(20ms);
    tp_->RequestAbort();
    EXPECT_EQ(received.get(), kTpAborted);
    EXPECT_EQ(tp_->Receive(m, 20), kTpNoAnswer);
    tp_->RequestAbort();
    UdsMessage request = Message(3);
    EXPECT_EQ(tp_->Send(request, true), kTpAborted) << "an abort before a send ends it";
    EXPECT_EQ(tp_->Send(request, true), kTpOk);
}

}  // namespace
}  // namespace Zov::UdsDownload::Test
