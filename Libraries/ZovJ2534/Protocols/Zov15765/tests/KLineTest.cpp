// KWP 2000 on K-Line through the CAN driver's K-Line support: the frames on the virtual line,
// the initialisation, an exchange with the simulated ECU, and the answers a tester must refuse.

#include "Iso15765Fixture.h"
#include "KLineFrame.h"

#include "Zov/CanDrv/ZovCanDrv.h"

#include <algorithm>
#include <iterator>

namespace Iso15765Test {
namespace {

using namespace Zov::CanDrv;

constexpr uint32_t kKLineProtocol = 4;
constexpr char kEcu[] = "set kline 33\nset baud 10400\n";

class KLineFixture : public Iso15765Fixture {
protected:
    void TearDown() override {
        if (sniffer_) canClose(sniffer_);
        Iso15765Fixture::TearDown();
    }
    // Tester 0xF1, ECU 0x33 at 10400 bit/s.
    uint32_t ConnectKLine() {
        uint32_t record[2] = {kNet, 10400};
        if (uint32_t r = lib_.config(kHandle, kKLineProtocol, kProtConfigNetBaudrate, record, nullptr, can_.get()))
            return r;
        std::vector<SConfig> records{{0x10001, 0xF1}, {0x10002, 0x33}};
        SConfigList list{uint32_t(records.size()), records.data()};
        return lib_.config(kHandle, kKLineProtocol, kProtConfigSetConfig, &list, nullptr, can_.get());
    }
    // The K-Line connected on a driver whose reads give what the test scripts, after a first request
    // that found no answer (it leaves the line to be woken by the next one).
    void ConnectToScriptedReads(ScriptedReadCan*& scripted) {
        auto owned = std::make_unique<ScriptedReadCan>();
        ASSERT_EQ(owned->LoadDriver(), 0u);
        scripted = owned.get();
        can_ = std::move(owned);
        ASSERT_EQ(ConnectKLine(), 0u);
        Bytes answer;
        EXPECT_EQ(Ask(Hex("2101"), answer, 300), 0x30009u);
    }
    uint32_t Ask(const Bytes& pdu, Bytes& answer, uint32_t timeoutMs = 1000) {
        Bytes request = pdu, unused(kProtResponseCapacity);
        uint32_t length = 0;
        const uint32_t r = lib_.request(kHandle, request.data(), uint32_t(request.size()), unused.data(), &length,
                                        can_.get(), &retrigger_, timeoutMs);
        answer = FetchAnswer(lib_, kHandle, can_.get());
        return r;
    }
    // A K-Line node that only listens, to see what travels on the line.
    void Sniff() {
        ASSERT_EQ(canOpen(kNet, 0, 0, 0, 0, "sniffer", "", nullptr, &sniffer_), 0);
        ASSERT_EQ(canSetBaudrateForce(sniffer_, 10400), 0);
        const uint32_t listen[16] = {kInstructionKLine, kKLineListen};
        ASSERT_EQ(canInstruction(sniffer_, listen), 0);
    }
    // What the sniffer heard: "wake-up" or a whole frame in hex; `pieces` the pieces themselves.
    std::vector<std::string> Heard(std::vector<CMSG>* pieces = nullptr) {
        std::vector<std::string> out;
        std::string frame;
        for (;;) {
            CMSG p{};
            int32_t n = 1;
            if (canReadNoWait(sniffer_, &p, &n) != 0 || n != 1) return out;
            if (pieces) pieces->push_back(p);
            if (p.flags2 == kKLineWakeUp) {
                out.push_back("wake-up");
                continue;
            }
            if (p.flags2 & kKLineFirst) frame.clear();
            for (int i = 0; i < p.len; ++i) {
                static const char* digits = "0123456789ABCDEF";
                frame += digits[p.data[i] >> 4];
                frame += digits[p.data[i] & 15];
            }
            if (p.flags2 & kKLineLast) out.push_back(frame);
        }
    }

    int32_t sniffer_ = 0;
};

TEST_F(KLineFixture, RequestsTravelFramedInPiecesAfterTheWakeUp) {
    StartEcu(std::string(kEcu) + "1081 = 5081\n3B0A11181F262D343B424950575E656C737A8188 = 7B01\n");
    Sniff();
    ASSERT_EQ(ConnectKLine(), 0u);
    Bytes answer;
    ASSERT_EQ(Ask(Hex("1081"), answer), 0u);
    EXPECT_EQ(answer, Hex("5081"));
    // The end of what the line carried: fast initialisation with StartCommunication, then the
    // request (ECU 0x33, tester 0xF1) and the answer. (Earlier attempts may precede it when an
    // earlier test of this process left the line initialised.)
    std::vector<std::string> heard = Heard();
    const std::vector<std::string> tail{"wake-up", "8033F1018126", "80F13303C1EF8FE6", "8033F102108137", "80F13302508177"};
    ASSERT_GE(heard.size(), tail.size());
    EXPECT_EQ(std::vector<std::string>(heard.end() - ptrdiff_t(tail.size()), heard.end()), tail);

    // 25 bytes of frame: four pieces, numbered in their identifiers, first and last marked.
    std::vector<CMSG> pieces;
    ASSERT_EQ(Ask(Hex("3B0A11181F262D343B424950575E656C737A8188"), answer), 0u);
    EXPECT_EQ(answer, Hex("7B01"));
    heard = Heard(&pieces);
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[0], "8033F1143B0A11181F262D343B424950575E656C737A81885E");
    ASSERT_GE(pieces.size(), 4u);
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(pieces[i].id, i << 24);
        EXPECT_EQ(pieces[i].len, i < 3 ? 8 : 1);
        EXPECT_EQ(pieces[i].flags2, kKLinePiece | (i == 0 ? kKLineFirst : 0) | (i == 3 ? kKLineLast : 0));
    }
}

TEST_F(KLineFixture, TheLineIsWokenOnceForTheProcess) {
    StartEcu(std::string(kEcu) + "2101 = 6101AA\n2102 = 6102BB\n");
    ASSERT_EQ(ConnectKLine(), 0u);
    Bytes answer;
    ASSERT_EQ(Ask(Hex("2101"), answer), 0u);
    EXPECT_EQ(answer, Hex("6101AA"));
    ASSERT_EQ(Ask(Hex("2102"), answer), 0u);
    EXPECT_EQ(answer, Hex("6102BB"));
    EXPECT_EQ(ecu_->Requests(), 3u);  // StartCommunication once, then the two requests
    // A request that does not fit one frame's length byte.
    EXPECT_EQ(Ask(Bytes(256, 0x3B), answer), 0x30002u);
}

// StartCommunication is a transaction of the request that wakes the line: its answer frame is
// awaited for the request's time-out less 200 ms (here 1300 ms, well past the ECU's 500 ms even
// on a loaded machine; a wake-up of its own would give up after 200 ms).
TEST_F(KLineFixture, TheWakeUpIsAwaitedWithinTheRequestsTime) {
    StartEcu(std::string(kEcu) + "81 = @500 C1EF8F\n2101 = 6101AA\n");
    ASSERT_EQ(ConnectKLine(), 0u);
    Bytes answer;
    ASSERT_EQ(Ask(Hex("2101"), answer, 1500), 0u);
    EXPECT_EQ(answer, Hex("6101AA"));
}

// StartCommunication keeps the request that wakes the line alive as the request's own frames do:
// the request's retrigger event is set once the wake-up is sent and at each response pending.
TEST_F(KLineFixture, TheWakeUpSetsTheRequestsRetriggerEvent) {
    ScriptedReadCan* scripted = nullptr;
    ASSERT_NO_FATAL_FAILURE(ConnectToScriptedReads(scripted));
    // Whole frames of ECU 0x33 to tester 0xF1, each one piece: response pending to
    // StartCommunication, its positive answer, the request's answer.
    auto onePiece = [](const Bytes& frame) {
        CMSG p{};
        p.len = uint8_t(frame.size());
        std::copy(frame.begin(), frame.end(), p.data);
        p.flags2 = kKLinePiece | kKLineFirst | kKLineLast;
        return p;
    };
    scripted->frames = {onePiece(Hex("80F133037F81781F")), onePiece(Hex("80F13303C1EF8FE6")),
                        onePiece(Hex("80F133036101AAB3"))};
    retrigger_.Reset();
    scripted->watched = &retrigger_;
    Bytes answer;
    ASSERT_EQ(Ask(Hex("2101"), answer), 0u);
    EXPECT_EQ(answer, Hex("6101AA"));
    // The wake-up's read after its frame went out, its read after the response pending, then
    // the request's read.
    EXPECT_EQ(scripted->watchedSetAtRead, (std::vector<bool>{true, true, true}));
}

TEST_F(KLineFixture, AnEcuThatIgnoresTheWakeUpFailsEachRequestWithATimeOut) {
    StartEcu(std::string(kEcu) + "81 = -\n2101 = 6101\n");
    Sniff();
    ASSERT_EQ(ConnectKLine(), 0u);
    Bytes answer;
    EXPECT_EQ(Ask(Hex("2101"), answer, 300), 0x30009u);
    EXPECT_EQ(Ask(Hex("2101"), answer, 300), 0x30009u);
    const std::vector<std::string> heard = Heard();
    EXPECT_EQ(std::count(heard.begin(), heard.end(), "wake-up"), 2);  // each request tried again
}

struct AnswerCase {
    const char* name;
    std::string ecu;
    uint32_t result;
    Bytes answer;
};

class KLineAnswers : public KLineFixture, public ::testing::WithParamInterface<AnswerCase> {
protected:
    // The process's first request wakes the line, and a wake-up whose StartCommunication is not
    // answered within the request's time fails that request: the first case of the process (CTest
    // runs the suite in a process of its own) wakes it with a request awaited long, as a loaded
    // machine can hold up the simulator's new thread for seconds. A later case's new simulator is
    // woken again by the library once its request found no answer (within 1.6 s: a simulator held
    // up longer still fails it). Run after another K-Line suite in one process, the first case's
    // wake-up takes some 10 s but passes. The table must answer 1081.
    void WakeLineOnce() {
        static bool woken = false;
        if (woken) return;
        Bytes answer;
        ASSERT_EQ(Ask(Hex("1081"), answer, 10000), 0u);
        woken = true;
    }
};

TEST_P(KLineAnswers, AreJudgedBeforeTheyCount) {
    const AnswerCase& c = GetParam();
    StartEcu(std::string(kEcu) + "1081 = 5081\n2101 = " + c.ecu + "\n");
    ASSERT_EQ(ConnectKLine(), 0u);
    ASSERT_NO_FATAL_FAILURE(WakeLineOnce());
    Bytes answer;
    // 1000 ms: each answer frame is awaited 800 ms.
    EXPECT_EQ(Ask(Hex("2101"), answer, 1000), c.result);
    EXPECT_EQ(answer, c.answer);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KLineAnswers,
    ::testing::Values(
        AnswerCase{"ChecksumOneOff", "6101 !sum=1", 0x30003, {}},
        AnswerCase{"Negative", "7F2131", 0x30001, Hex("7F2131")},
        // Each pending answer restarts the wait: together they take longer than one read time-out.
        AnswerCase{"ThreePendingThenPositive", "7F2178, @300 7F2178, @300 7F2178, @300 6101AA", 0, Hex("6101AA")},
        // A refused answer is none: nothing is left to fetch.
        AnswerCase{"UnexpectedService", "6201", 0x30003, {}},
        // A negative response counts whatever service it names.
        AnswerCase{"NegativeNamingAnotherService", "7F2231", 0x30001, Hex("7F2231")},
        AnswerCase{"PendingNamingAnotherServiceThenPositive", "7F2278, @300 6101AA", 0, Hex("6101AA")},
        // Without its code a negative response is no answer (the time stamp is no code).
        AnswerCase{"NegativeWithoutItsCode", "7F21", 0x30003, {}},
        AnswerCase{"Silence", "-", 0x30009, {}},
        // A response pending that nothing follows is no answer.
        AnswerCase{"PendingThenSilence", "7F2178", 0x30009, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Pieces are taken as they come, each with its bytes: a first piece that comes before the frame
// begun is whole continues it (here the answer's header twice: its length then counts the
// second header's first bytes, and the checksum fails).
TEST_F(KLineFixture, PiecesAreTakenAsTheyCome) {
    ScriptedReadCan* scripted = nullptr;
    ASSERT_NO_FATAL_FAILURE(ConnectToScriptedReads(scripted));
    Bytes answer;
    auto piece = [](std::vector<uint8_t> bytes, uint8_t flags) {
        CMSG p{};
        p.len = uint8_t(bytes.size());
        std::copy(bytes.begin(), bytes.end(), p.data);
        p.flags2 = uint8_t(kKLinePiece | flags);
        return p;
    };
    // The StartCommunication answer, then the request's.
    scripted->frames = {piece({0x80, 0xF1, 0x33, 0x03, 0xC1, 0xEF, 0x8F, 0xE6}, kKLineFirst | kKLineLast),
                        piece({0x80, 0xF1, 0x33, 0x02}, kKLineFirst),
                        piece({0x80, 0xF1, 0x33, 0x02, 0x61, 0x01, 0x08}, kKLineFirst | kKLineLast)};
    EXPECT_EQ(Ask(Hex("2101"), answer), 0x30003u);
}

// A frame whose length byte is 0 holds no service id: the byte behind its header is its checksum
// (here 0xA4, which is also the positive answer to service 0x64), and behind that only the time
// stamp would be left as the answer.
TEST_F(KLineFixture, AnAnswerWithoutAServiceIdIsNone) {
    ScriptedReadCan* scripted = nullptr;
    ASSERT_NO_FATAL_FAILURE(ConnectToScriptedReads(scripted));
    Bytes answer;
    CMSG started{}, empty{};
    const uint8_t startedBytes[] = {0x80, 0xF1, 0x33, 0x03, 0xC1, 0xEF, 0x8F, 0xE6};
    std::copy(std::begin(startedBytes), std::end(startedBytes), started.data);
    started.len = 8;
    const uint8_t emptyBytes[] = {0x80, 0xF1, 0x33, 0x00, 0xA4};
    std::copy(std::begin(emptyBytes), std::end(emptyBytes), empty.data);
    empty.len = 5;
    empty.time = 0x12345678;
    for (CMSG* p : {&started, &empty}) p->flags2 = kKLinePiece | kKLineFirst | kKLineLast;
    scripted->frames = {started, empty};
    EXPECT_EQ(Ask(Hex("64"), answer), 0x30002u);
    EXPECT_TRUE(answer.empty());
}

TEST(KLineTiming, AnAnswerIsAwaitedTheRequestTimeOutLess200MsButAtLeast200Ms) {
    using Zov::Iso15765::KLineReadTimeout;
    EXPECT_EQ(KLineReadTimeout(1000), 800u);
    EXPECT_EQ(KLineReadTimeout(401), 201u);
    EXPECT_EQ(KLineReadTimeout(400), 200u);
    EXPECT_EQ(KLineReadTimeout(300), 200u);
}

}  // namespace
}  // namespace Iso15765Test
