// The whole bus stack: pass-through library -> generic protocol layer -> ISO 15765 library ->
// CAN driver -> virtual bus -> ECU simulator, configured as the engine configures it.

#include "PassThruFixture.h"

#include "EcuSimulator.h"

#include "Zov/TestSupport/ThreadHold.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <unistd.h>

namespace {

struct SConfig {
    uint32_t parameter;
    uint32_t value;
};
struct SConfigList {
    uint32_t count;
    SConfig* records;
};

class Iso15765StackTest : public PassThruTest {
protected:
    static constexpr uint32_t kNet = 11;

    void StartEcu(const std::string& text) {
        std::string error;
        auto table = Zov::EcuSim::ParseTable(text, error);
        ASSERT_TRUE(table) << error;
        table->settings.net = kNet;
        nets_.push_back(kNet);
        ecu_ = std::make_unique<Zov::EcuSim::Simulator>(std::move(*table));
        ASSERT_TRUE(ecu_->Start(error)) << error;
    }
    // `stmin`: the separation time this library asks of the ECU's consecutive frames.
    uint32_t IsoChannel(uint32_t stmin = 0) {
        const uint32_t id = Channel("Zov15765");
        uint32_t net[2] = {kNet, 500000};
        EXPECT_EQ(pt.ioctl(id, kProtConfigNetBaudrate, net, nullptr), 0u) << pt.LastError();
        SConfig records[] = {{23, 0}, {24, 0}, {30, 0}, {31, stmin}, {0x10000, 0}, {0x10001, 0x7E0}, {0x10002, 0x7E8},
                             {0x10003, 0}, {0x10004, 0}, {0x10005, 1}, {0x10008, 0}, {0x10009, 0}};
        SConfigList list{uint32_t(std::size(records)), records};
        EXPECT_EQ(pt.ioctl(id, 2, &list, nullptr), 0u) << pt.LastError();
        return id;
    }
    void TearDown() override {
        PassThruTest::TearDown();
        ecu_.reset();
    }
    std::unique_ptr<Zov::EcuSim::Simulator> ecu_;
};

TEST_F(Iso15765StackTest, RequestsReachTheEcuAndAnswersComeBack) {
    std::string longAnswer = "62F1A0";
    for (int i = 0; i < 500; ++i) longAnswer += "5A";
    StartEcu("22F190 = 62F190 574D5A31323334\n22F1A0 = " + longAnswer + "\n1003 = 7F1022");
    const uint32_t channel = IsoChannel();
    struct Case {
        std::string request, answer;
        uint32_t written;  // a negative response is written with the library's code and still read
    } cases[] = {{"000007E022F190", "62F190574D5A31323334", 0},
                 {"000007E022F1A0", longAnswer, 0},
                 {"000007E01003", "7F1022", 0x30001}};
    for (const Case& c : cases) {
        std::vector<uint8_t> request;
        for (size_t i = 0; i < c.request.size(); i += 2) request.push_back(uint8_t(std::stoul(c.request.substr(i, 2), nullptr, 16)));
        ASSERT_EQ(Write(channel, request, 1000), c.written) << pt.LastError();
        PASSTHRU_MSG m{};
        uint32_t n = 1;
        ASSERT_EQ(pt.read(channel, &m, &n, 1000), 0u) << pt.LastError();
        EXPECT_EQ(Hex(DataOf(m)), c.answer) << c.request;
    }
}

std::vector<uint8_t> Bytes(const std::string& hex) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(uint8_t(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// With SET_CONFIG 0x10009 = 1 the CAN interface sends the flow control for the ECU's segmented
// answers (8 bytes, filled with FF) and the library none (its own: 3 bytes, exact length); the
// answers arrive whole either way. The transport stays on from request to request, follows a
// changed response identifier, and ends with the channel.
class Iso15765StackInterfaceTransport : public Iso15765StackTest {
protected:
    static constexpr const char* kByInterface = "300000FFFFFFFFFF";
    static constexpr const char* kByLibrary = "300000";

    uint32_t SetTransport(uint32_t channel, std::vector<SConfig> records) {
        SConfigList list{uint32_t(records.size()), records.data()};
        return pt.ioctl(channel, 2, &list, nullptr);
    }
    // The answer to `request` (hex, identifier first) on `channel`, in hex.
    std::string Ask(uint32_t channel, const std::string& request) {
        EXPECT_EQ(Write(channel, Bytes(request), 2000), 0u) << pt.LastError();
        PASSTHRU_MSG m{};
        uint32_t n = 1;
        EXPECT_EQ(pt.read(channel, &m, &n, 1000), 0u) << pt.LastError();
        return n == 1 ? Hex(DataOf(m)) : std::string();
    }
    // The flow control frames to `id` that went over the bus since the last look, in hex.
    std::vector<std::string> FlowControls(uint32_t id) {
        std::vector<std::string> seen;
        for (;;) {
            CMSG frame{};
            int32_t n = 1;
            if (watch_->canRead(&frame, &n) != 0 || n != 1) return seen;
            if (frame.id == id && (frame.data[0] >> 4) == 3) seen.push_back(Hex({frame.data, frame.data + frame.len}));
        }
    }
    CZovCanDrvApi* watch_ = nullptr;
};

TEST_F(Iso15765StackInterfaceTransport, SendsTheFlowControlOfSegmentedAnswersWhileOn) {
    const std::string longAnswer = "62F1A0" + std::string(2 * 500, '5');
    StartEcu("22F190 = 62F190 3132\n22F1A0 = " + longAnswer);
    const uint32_t channel = IsoChannel();
    watch_ = &Open(kNet, Zov::CanDrv::kMaxReceiveQueue, 0);
    ASSERT_EQ(SetTransport(channel, {{0x10009, 1}}), 0u) << pt.LastError();
    EXPECT_EQ(Ask(channel, "000007E022F190"), "62F1903132");
    EXPECT_EQ(FlowControls(0x7E0), std::vector<std::string>{});
    for (int request = 0; request < 2; ++request) {
        EXPECT_EQ(Ask(channel, "000007E022F1A0"), longAnswer);
        EXPECT_EQ(FlowControls(0x7E0), std::vector<std::string>{kByInterface});
    }
    // Off: the library's own flow control again; on again: the interface's.
    ASSERT_EQ(SetTransport(channel, {{0x10009, 0}}), 0u) << pt.LastError();
    EXPECT_EQ(Ask(channel, "000007E022F1A0"), longAnswer);
    EXPECT_EQ(FlowControls(0x7E0), std::vector<std::string>{kByLibrary});
    ASSERT_EQ(SetTransport(channel, {{0x10009, 1}}), 0u) << pt.LastError();
    EXPECT_EQ(Ask(channel, "000007E022F1A0"), longAnswer);
    EXPECT_EQ(FlowControls(0x7E0), std::vector<std::string>{kByInterface});
}

TEST_F(Iso15765StackInterfaceTransport, FollowsAChangedResponseIdentifier) {
    const std::string longAnswer = "62F1A0" + std::string(2 * 520, 'C');
    StartEcu("22F1A0 = 62F1A0 01");
    std::string error;
    auto table = Zov::EcuSim::ParseTable("set rx 7E1\nset tx 7E9\n22F1A0 = " + longAnswer, error);
    ASSERT_TRUE(table) << error;
    table->settings.net = kNet;
    Zov::EcuSim::Simulator second(std::move(*table));
    ASSERT_TRUE(second.Start(error)) << error;
    const uint32_t channel = IsoChannel();
    watch_ = &Open(kNet, Zov::CanDrv::kMaxReceiveQueue, 0);
    ASSERT_EQ(SetTransport(channel, {{0x10009, 1}}), 0u) << pt.LastError();
    EXPECT_EQ(Ask(channel, "000007E022F1A0"), "62F1A001");
    ASSERT_EQ(SetTransport(channel, {{0x10001, 0x7E1}, {0x10002, 0x7E9}}), 0u) << pt.LastError();
    EXPECT_EQ(Ask(channel, "000007E122F1A0"), longAnswer);
    EXPECT_EQ(FlowControls(0x7E1), std::vector<std::string>{kByInterface});
}

// PClose switches the interface's transport off: the next channel on the net, which leaves
// 0x10009 at 0, gets one flow control per answer, its own.
TEST_F(Iso15765StackInterfaceTransport, TheCloseLeavesItOffForTheNextChannel) {
    const std::string longAnswer = "62F1A0" + std::string(2 * 510, 'E');
    StartEcu("22F1A0 = " + longAnswer);
    watch_ = &Open(kNet, Zov::CanDrv::kMaxReceiveQueue, 0);
    const uint32_t first = IsoChannel();
    ASSERT_EQ(SetTransport(first, {{0x10009, 1}}), 0u) << pt.LastError();
    EXPECT_EQ(Ask(first, "000007E022F1A0"), longAnswer);
    ASSERT_EQ(pt.disconnect(first), 0u);
    channels_.erase(std::find(channels_.begin(), channels_.end(), first));
    FlowControls(0x7E0);
    const uint32_t next = IsoChannel();
    EXPECT_EQ(Ask(next, "000007E022F1A0"), longAnswer);
    EXPECT_EQ(FlowControls(0x7E0), std::vector<std::string>{kByLibrary});
}

// Every wait for a frame (the first answer, the answer after each "response pending", a flow
// control frame, the next consecutive frame) lasts up to the request's time-out, and a transfer
// that keeps its frames coming is not cut by that time-out as a whole.
struct Timing {
    const char* name;
    std::string table;
    std::string request;  // UDS bytes
    uint32_t stmin;       // this library's STmin for the ECU's consecutive frames
    uint32_t timeoutMs;
    std::string answer;
};

class Iso15765StackTiming : public Iso15765StackTest, public ::testing::WithParamInterface<Timing> {};

TEST_P(Iso15765StackTiming, AnswersWithinTheirWaitsArrive) {
    const Timing& t = GetParam();
    StartEcu(t.table);
    const uint32_t channel = IsoChannel(t.stmin);
    ASSERT_EQ(Write(channel, Bytes("000007E0" + t.request), t.timeoutMs), 0u) << pt.LastError();
    PASSTHRU_MSG m{};
    uint32_t n = 1;
    ASSERT_EQ(pt.read(channel, &m, &n, 1000), 0u) << pt.LastError();
    EXPECT_EQ(Hex(DataOf(m)), t.answer);
}

const std::string kLong = "62F1A0" + std::string(2 * 57, 'A');  // first frame + 8 consecutive frames

INSTANTIATE_TEST_SUITE_P(
    Waits, Iso15765StackTiming,
    ::testing::Values(
        Timing{"LateAnswer", "22F190 = @300 62F19001", "22F190", 0, 1000, "62F19001"},
        Timing{"PendingChainLongerThanTheTimeOut", "3101 = 7F3178, @200 7F3178, @200 7F3178, @200 7101", "3101", 0,
               500, "7101"},
        Timing{"LateFlowControl", "set fcdelay 300\n2EF190* = 6EF190", "2EF190" + std::string(20, '1'), 0, 800,
               "6EF190"},
        Timing{"SlowConsecutiveFramesLongerThanTheTimeOut", "22F1A0 = " + kLong, "22F1A0", 100, 400, kLong}),
    [](const auto& info) { return std::string(info.param.name); });

// An ECU that answers later than the driver's own receive time-out (100 ms), but within the
// request's time-out, is heard: the layer's receive setting before each request lets the
// library's reads wait until the layer breaks them at the request's time-out.
TEST_F(Iso15765StackTest, AnAnswerLaterThanTheDriversDefaultTimeOutComesThrough) {
    StartEcu("22F190 = @400 62F19001");
    const uint32_t channel = IsoChannel();
    ASSERT_EQ(Write(channel, Bytes("000007E022F190"), 2000), 0u) << pt.LastError();
    PASSTHRU_MSG m{};
    uint32_t n = 1;
    ASSERT_EQ(pt.read(channel, &m, &n, 1000), 0u) << pt.LastError();
    EXPECT_EQ(Hex(DataOf(m)), "62F19001");
}

// A request that waits for its turn behind another one to the same ECU for longer than its
// time-out (1000 ms; P2 200 ms, as the engine configures it from a database) still gets its
// answer: P2 runs from the moment it is on the bus, and the wait keeps the caller's time-out alive.
TEST_F(Iso15765StackTest, ARequestWaitingForItsTurnDoesNotTimeOut) {
    StartEcu("3101 = 7F3178, @800 7F3178 !times=2, @800 7101\n22F190 = 62F19001");
    const uint32_t first = IsoChannel(), second = IsoChannel();
    for (uint32_t channel : {first, second}) {
        SConfig p2[] = {{0x1000C, 200}};
        SConfigList list{1, p2};
        ASSERT_EQ(pt.ioctl(channel, 2, &list, nullptr), 0u) << pt.LastError();
    }
    auto routine = std::async(std::launch::async, [&] { return Write(first, Bytes("000007E03101"), 1000); });
    // The routine holds the ECU for some 2400 ms once it has it.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (ecu_->Requests() == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(ecu_->Requests(), 1u);
    EXPECT_EQ(Write(second, Bytes("000007E022F190"), 1000), 0u) << pt.LastError();
    PASSTHRU_MSG m{};
    uint32_t n = 1;
    ASSERT_EQ(pt.read(second, &m, &n, 1000), 0u) << pt.LastError();
    EXPECT_EQ(Hex(DataOf(m)), "62F19001");
    ASSERT_EQ(routine.get(), 0u);
    n = 1;
    ASSERT_EQ(pt.read(first, &m, &n, 1000), 0u) << pt.LastError();
    EXPECT_EQ(Hex(DataOf(m)), "7101");
}

TEST_F(Iso15765StackTest, SilenceAfterResponsePendingEndsTheRequest) {
    StartEcu("3101 = 7F3178, -");
    const uint32_t channel = IsoChannel();
    EXPECT_NE(Write(channel, Bytes("000007E03101"), 200), 0u);
    PASSTHRU_MSG m{};
    uint32_t n = 1;
    EXPECT_NE(pt.read(channel, &m, &n, 0), 0u);  // nothing to read
    EXPECT_EQ(m.DataSize, 0u) << Hex(DataOf(m));
}

// The caller's time-out is P2 (1000 ms); after a response pending the library waits up to P2*
// (5000 ms) and keeps the caller waiting with its signs of life. The caller and the library are
// both held for 1200 ms while the library waits for the answer, and the library runs again only
// 10 ms after the caller: the caller, woken after its deadline, gives the library the time to
// show it still waits (one more P2: a machine loaded as CI's whole-suite runs are may take some
// hundred milliseconds to run the released library again), and the answer comes through.
TEST_F(Iso15765StackTest, APauseShorterThanP2StarDoesNotEndTheWaitForTheAnswer) {
    StartEcu("22F190 = 7F2278, @2500 62F190 3132");
    const uint32_t channel = IsoChannel();
    SConfig times[] = {{0x1000C, 1000}, {0x1000B, 5000}};
    SConfigList list{2, times};
    ASSERT_EQ(pt.ioctl(channel, 2, &list, nullptr), 0u) << pt.LastError();
    CZovCanDrvApi& watch = Open(kNet, 0, 50);
    Zov::TestSupport::ThreadHold hold;
    std::atomic<pid_t> caller{0};
    auto request = std::async(std::launch::async, [&] {
        caller = pid_t(gettid());
        return Write(channel, Bytes("000007E022F190"), 1000);
    });
    // Held once the response pending is on the bus.
    bool pending = false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!pending && std::chrono::steady_clock::now() < until) {
        CMSG frame{};
        int32_t n = 1;
        pending = watch.canRead(&frame, &n) == 0 && n == 1 && frame.id == 0x7E8 && frame.data[1] == 0x7F &&
                  frame.data[3] == 0x78;
    }
    ASSERT_TRUE(pending);
    ASSERT_NE(caller.load(), 0);
    const std::vector<pid_t> workers = Zov::TestSupport::ThreadHold::Named("ZovProtWorker");  // the channel's handle's
    ASSERT_EQ(workers.size(), 1u);
    EXPECT_TRUE(hold.Hold({caller.load(), workers[0]}, std::chrono::milliseconds(1200), std::chrono::milliseconds(10)));
    ASSERT_EQ(request.get(), 0u) << pt.LastError();
    PASSTHRU_MSG m{};
    uint32_t n = 1;
    ASSERT_EQ(pt.read(channel, &m, &n, 1000), 0u) << pt.LastError();
    EXPECT_EQ(Hex(DataOf(m)), "62F1903132");
}

}  // namespace
