// Clients over TCP that end their data connection while a run goes on the bus, seen at the bus
// and in the runtime's threads and descriptors: a plain close and an end of the client's sending
// (a half-close), which the runtime cannot tell apart, end the runs that only a 110 would end and
// leave those that owe answers to run to their end; a reset takes every run with it. Either way
// the channel then leaves its session, which serves on.

#include "EndToEnd/EndToEndFixture.h"
#include "EndToEnd/TcpFixture.h"
#include "Runtime/ProcessResources.h"
#include "Runtime/RuntimeHarness.h"

#include <memory>
#include <string>
#include <vector>

namespace EndToEnd {
namespace {

using namespace std::chrono_literals;
using KVTTest::ServiceUnit;

constexpr int64_t kHardware = ServiceId(3);
constexpr int64_t kEcuStatus = ServiceId(4);
// The ECU's answer to the ECU status read (22 F1A0), which nothing else asks for (every new
// channel asks for the hardware version first, to tell the ECU variant).
const std::vector<uint8_t> kEcuStatusAnswer{0x62, 0xF1, 0xA0};
const std::vector<uint8_t> kEcuStatusRequest{0x22, 0xF1, 0xA0};

class TcpClientEnd : public TcpEndToEnd {
protected:
    void SetUp() override {
        TcpEndToEnd::SetUp();
        if (HasFatalFailure()) return;
        session = std::make_unique<SampleSession>(*runtime);
        ASSERT_TRUE(session->Ready()) << session->Failure();
        StartEcu(Hardware1Table(), *session);
        if (HasFatalFailure()) return;
        HoldQueueEntries(2);
    }

    // The bus stack keeps the events of the shared request queue's entries that this process's
    // channels have held, to use them again: `count` channels beside the session's own hold theirs
    // at once before anything is counted, then reset.
    void HoldQueueEntries(size_t count) {
        const size_t before = runtime->ChannelCount(session->Id());
        std::vector<std::unique_ptr<DataClient>> clients;
        for (size_t i = 0; i < count; ++i) {
            clients.push_back(std::make_unique<DataClient>(runtime->Data()));
            ASSERT_TRUE(clients.back()->Join(session->Id()) && clients.back()->Send({ServiceUnit(kHardware, 0x08, 0, 5)}));
        }
        ASSERT_TRUE(RunningAtOnce(before, count));
        for (auto& client : clients) client->Raw().Reset();
        ASSERT_TRUE(KVTTest::Eventually([&] { return runtime->ChannelCount(session->Id()) == before; }));
    }
    // Whether the `count` channels that joined after the first `before` have all executed twice.
    bool RunningAtOnce(size_t before, size_t count) const {
        return KVTTest::Eventually([&] {
            const auto channels = runtime->Channels(session->Id());
            if (channels.size() != before + count) return false;
            for (size_t i = before; i < channels.size(); ++i)
                if (channels[i].executions < 2) return false;
            return true;
        });
    }

    // What the session has before a client comes, to see that the client's channel leaves and
    // gives back what it took.
    struct Before {
        size_t channels = 0;
        size_t threads = 0;
        size_t descriptors = 0;
    };
    Before Take() const {
        return {runtime->ChannelCount(session->Id()), KVTTest::ThreadsOfThisProcess(),
                KVTTest::DescriptorsOfThisProcess()};
    }
    // Executions of the client's channel (joined after those counted in `before`); 0 once it left.
    uint64_t Executions(const Before& before) const {
        const auto channels = runtime->Channels(session->Id());
        return channels.size() > before.channels ? channels.back().executions : 0;
    }
    bool Held(const Before& before) const {
        const auto channels = runtime->Channels(session->Id());
        return channels.size() > before.channels && channels.back().held;
    }
    void ExpectLeftWithEverything(const Before& before) const {
        EXPECT_TRUE(KVTTest::Eventually([&] { return runtime->ChannelCount(session->Id()) == before.channels; }))
            << "the channel is still in its session";
        EXPECT_TRUE(KVTTest::Eventually([&] { return KVTTest::ThreadsOfThisProcess() <= before.threads; }))
            << KVTTest::ThreadsOfThisProcess() << " threads, " << before.threads << " before";
        EXPECT_TRUE(KVTTest::Eventually([&] { return KVTTest::DescriptorsOfThisProcess() <= before.descriptors; }))
            << KVTTest::DescriptorsOfThisProcess() << " descriptors, " << before.descriptors << " before";
    }
    // The bus carries nothing for long, once every run has ended (runs repeat every few ms).
    static void ExpectTheBusQuiet() {
        EcuFrameWatch bus;
        ASSERT_TRUE(bus.Open());
        const auto quiet = [&bus] {
            CMSG frame{};
            for (int read = 0; read < 100; ++read)
                if (!bus.Next(frame)) return true;  // none within 50 ms
            return false;
        };
        EXPECT_TRUE(KVTTest::Eventually(quiet, 10s)) << "the bus is still busy";
    }

    std::unique_ptr<SampleSession> session;
};

enum class End { Closes, EndsSendingThenCloses };

const char* NameOf(End end) { return end == End::Closes ? "a close" : "an end of sending, then a close"; }

// A client that ends its connection in order while an endless run goes (one that only a 110
// ends): a plain close, or an end of its sending and then a close. Neither run writes while it
// runs, and the client can never send that 110: the run ends as a 110 would end it, at once,
// whatever it is (flags 0x08 or 0x0C, at priority 0, delivering, with another queued behind it
// that never starts, or held by a pause); the bus goes quiet and the channel leaves with its
// threads and descriptors while the session lives on. A client that only ended its sending still
// reads what a delivering run owes it: its end of responses.
TEST_F(TcpClientEnd, AnOrderedEndOfTheConnectionEndsItsEndlessRunsAtOnce) {
    struct Run {
        const char* name;
        std::vector<StdServiceExMessage> units;
        bool delivers;
        bool paused;
    };
    const Run runs[] = {
        {"flags 0x08", {ServiceUnit(kHardware, 0x08, 0, 5)}, false, false},
        {"flags 0x0C", {ServiceUnit(kHardware, 0x0C, 0, 5)}, false, false},
        {"at priority 0", {ServiceUnit(kHardware, 0x08, 0, 5, 0)}, false, false},
        {"delivering, at priority 0", {ServiceUnit(kHardware, 0x04, -1, 5, 0)}, true, false},
        {"another queued behind it", {ServiceUnit(kHardware, 0x08, 0, 5), ServiceUnit(kEcuStatus, 0x08, 0, 5)}, false,
         false},
        {"held by a pause", {ServiceUnit(kHardware, 0x08, 0, 5)}, false, true},
    };
    for (const Run& run : runs) {
        for (const End end : {End::Closes, End::EndsSendingThenCloses}) {
            SCOPED_TRACE(std::string(run.name) + ", " + NameOf(end));
            // Sees whether the run queued behind ever reaches the bus.
            EcuFrameWatch bus;
            ASSERT_TRUE(bus.Open());
            const Before before = Take();
            DataClient client(runtime->Data());
            ASSERT_TRUE(client.Join(session->Id()));
            ASSERT_TRUE(client.Send(run.units));
            ASSERT_TRUE(KVTTest::Eventually([&] { return Executions(before) >= 2; }));
            if (run.paused) {
                runtime->PauseChannels();
                ASSERT_TRUE(KVTTest::Eventually([&] { return Held(before); }));
            }
            if (end == End::Closes) {
                client.Raw().Close();
            } else {
                client.Raw().ShutDownSending();
                if (run.delivers) {
                    const auto last = client.Next();
                    ASSERT_TRUE(last && last->id == MessageId::EndResponse) << "no end of responses";
                    EXPECT_TRUE(last->last);
                }
                EXPECT_TRUE(client.Raw().ClosedByPeer());
                client.Raw().Close();
            }
            ExpectLeftWithEverything(before);
            if (run.paused) runtime->ResumeChannels();
            ExpectTheBusQuiet();
            EXPECT_EQ(bus.AnswersBeginningWith(kEcuStatusAnswer), 0) << "the endless run queued behind ran";
        }
    }

    // Many such clients of one session at once.
    constexpr size_t kClients = 10;
    ASSERT_NO_FATAL_FAILURE(HoldQueueEntries(kClients));
    const Before before = Take();
    std::vector<std::unique_ptr<DataClient>> clients;
    for (size_t i = 0; i < kClients; ++i) {
        clients.push_back(std::make_unique<DataClient>(runtime->Data()));
        ASSERT_TRUE(clients.back()->Join(session->Id()) && clients.back()->Send({ServiceUnit(kHardware, 0x08, 0, 5)}))
            << "client " << i;
    }
    ASSERT_TRUE(RunningAtOnce(before.channels, kClients));
    for (size_t i = 0; i < kClients; ++i) {
        if (i % 2) clients[i]->Raw().ShutDownSending();
        clients[i]->Raw().Close();
    }
    ExpectLeftWithEverything(before);
    ExpectTheBusQuiet();
    EXPECT_EQ(session->Execute(kHardware).responses, std::vector<int64_t>{PositiveResponse(3)});
}

// A client that ends its connection in order during a counted run: the run owes its answers, so
// it goes on to its count, and the channel leaves after it. A client that only ended its sending
// reads every answer, then the close.
TEST_F(TcpClientEnd, ACountedRunOfAnEndedClientRunsToItsCountThenItsChannelLeaves) {
    constexpr int64_t kCount = 20;
    struct Run {
        const char* name;
        StdServiceExMessage unit;
        bool delivers;
    };
    const Run runs[] = {
        {"delivering", ServiceUnit(kEcuStatus, 0x04, kCount, 20), true},
        {"execute only", ServiceUnit(kEcuStatus, 0x08, kCount, 20), false},
        {"delivering, at priority 0", ServiceUnit(kEcuStatus, 0x04, kCount, 20, 0), true},
    };
    for (const Run& run : runs) {
        for (const End end : {End::Closes, End::EndsSendingThenCloses}) {
            SCOPED_TRACE(std::string(run.name) + ", " + NameOf(end));
            EcuFrameWatch bus;
            ASSERT_TRUE(bus.Open());
            const Before before = Take();
            DataClient client(runtime->Data());
            ASSERT_TRUE(client.Join(session->Id()));
            ASSERT_TRUE(client.Send({run.unit}));
            ASSERT_TRUE(KVTTest::Eventually([&] { return Executions(before) >= 2; }));
            if (end == End::Closes) {
                client.Raw().Close();
            } else {
                client.Raw().ShutDownSending();
                if (run.delivers) {
                    const Outcome answers = Summarise(client.UntilEnd());
                    EXPECT_TRUE(answers.ended) << Describe(answers);
                    EXPECT_EQ(answers.responses, std::vector<int64_t>(size_t(kCount), PositiveResponse(4)))
                        << Describe(answers);
                }
                EXPECT_TRUE(client.Raw().ClosedByPeer());
                client.Raw().Close();
            }
            ExpectLeftWithEverything(before);
            // The channel left once its run was over: every request of the run is on the bus. (Its
            // answers are the ECU's: on a loaded machine one may come after the count was taken.)
            EXPECT_EQ(bus.RequestsBeginningWith(kEcuStatusRequest), kCount);
        }
    }
}

// A client that has ended its sending side is still answered, and a run that owes it answers
// runs on for it. When that client then goes altogether (a reset), its channel ends as soon as
// the reset arrives, as for a client that closed: whatever the run (long, at priority 0, queued
// behind an endless one, which the end of sending ended, or held by a pause), it ends, the bus
// goes quiet, and the channel's threads and descriptors go. A client that resets during an
// endless run without ending its sending first is served the same way.
TEST_F(TcpClientEnd, AClientThatResetsAfterEndingItsSendingTakesItsRunsWithIt) {
    struct Case {
        const char* name;
        std::vector<StdServiceExMessage> units;
        bool endsSending;
        bool paused;  // a pause holds the run between its executions at the reset
    };
    const Case cases[] = {
        {"1000 runs 50 ms apart", {ServiceUnit(kHardware, 0x04, 1000, 50)}, true, false},
        {"1000 runs at priority 0", {ServiceUnit(kHardware, 0x04, 1000, 5, 0)}, true, false},
        {"1000 execute-only runs", {ServiceUnit(kHardware, 0x08, 1000, 5)}, true, false},
        {"1000 runs queued behind an endless one",
         {ServiceUnit(kHardware, 0x08, 0, 5), ServiceUnit(kEcuStatus, 0x04, 1000, 5)},
         true,
         false},
        {"1000 runs held by a pause", {ServiceUnit(kHardware, 0x04, 1000, 5)}, true, true},
        {"a reset without the end of sending", {ServiceUnit(kHardware, 0x08, 0, 5)}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Before before = Take();
        DataClient client(runtime->Data());
        ASSERT_TRUE(client.Join(session->Id()));
        ASSERT_TRUE(client.Send(c.units));
        ASSERT_TRUE(KVTTest::Eventually([&] { return Executions(before) >= 2; }));
        if (c.endsSending) {
            client.Raw().ShutDownSending();
            // The run goes on for the client that only ended its sending.
            const uint64_t ended = Executions(before);
            ASSERT_TRUE(KVTTest::Eventually([&] { return Executions(before) >= ended + 3; })) << Executions(before);
        }
        if (c.paused) {
            runtime->PauseChannels();
            ASSERT_TRUE(KVTTest::Eventually([&] { return Held(before); }));
        }
        client.Raw().Reset();
        ExpectLeftWithEverything(before);
        if (c.paused) runtime->ResumeChannels();
        ExpectTheBusQuiet();
    }
    // The session serves on.
    EXPECT_EQ(session->Execute(kHardware).responses, std::vector<int64_t>{PositiveResponse(3)});
}

}  // namespace
}  // namespace EndToEnd
