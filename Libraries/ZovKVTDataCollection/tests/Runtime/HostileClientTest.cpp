// The runtime against clients that misbehave: connections closed during their hand-over to the
// session's thread, many closed data connections of one live session, data connections that
// never start a session, sessions whose control connection vanishes beside their status
// connection, and clients that stop reading under a burst of answers.

#include "Runtime/ProcessResources.h"
#include "Runtime/SessionOverTcpFixture.h"
#include "Runtime/SessionThreadHold.h"

#include <Zov/KVT/CommLayer/MessageCodec.h>
#include <Zov/KVT/CommLayer/MessageIds.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

using namespace KVTTest;
using namespace Zov::KVT::CommLayer;
using namespace std::chrono_literals;

namespace {

// Requests whose answers are small and many: text-table mapping requests, every `every`-th one
// asking for the mapping on (its answer then carries 1).
std::vector<uint8_t> TexttableMappingBurst(int count, int every) {
    std::vector<uint8_t> burst;
    for (int i = 0; i < count; ++i) {
        const auto message = Encode(kClientToServer, GenerateTexttableMappingMessage{i % every == 0});
        burst.insert(burst.end(), message.begin(), message.end());
    }
    return burst;
}

class HostileClientTest : public SessionOverTcpFixture {
protected:
    // The session still takes a data connection and answers it.
    void ExpectDataPortServes() {
        RuntimeClient data(harness->Data());
        ASSERT_TRUE(data.Send(EncodeDataSessionStart(kClientToServer, session, 1)));
        ASSERT_EQ(data.ReadId(), MessageId::DataSessionStart);
        ASSERT_TRUE(data.Send(Encode(kClientToServer, RequestOdxStructureMessage{7})));
        EXPECT_EQ(data.ReadId(), MessageId::OdxStructureCount);
        EXPECT_EQ(data.ReadLong(), 0);
    }

    // Data connections of the session and connections not yet in a session.
    size_t LeftOver() {
        return harness->runtime->data->GetSessionChannels(session).size() + harness->runtime->data->GetAcceptedCount();
    }
};

// Connect, session start, close at once, from many threads: the close races with the connection's
// hand-over to the session's thread. With and without data-port requests behind the start.
TEST_F(HostileClientTest, ConnectionsClosedDuringTheirHandOverAreDropped) {
    struct Case {
        const char* name;
        bool withRequests;
    };
    for (const Case& c : {Case{"bare session start", false}, Case{"with 701 and 703", true}}) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> burst = EncodeDataSessionStart(kClientToServer, session, 1);
        if (c.withRequests) {
            for (const auto& more : {Encode(kClientToServer, RequestOdxStructureMessage{7}),
                                     Encode(kClientToServer, SuggestOdxStructureMessage{1, 0, 5, u"A.odx", u""})})
                burst.insert(burst.end(), more.begin(), more.end());
        }
        constexpr int kThreads = 8;
        constexpr int kRounds = 100;
        std::atomic<int> connected{0};
        std::vector<std::thread> clients;
        for (int t = 0; t < kThreads; ++t) {
            clients.emplace_back([&] {
                for (int i = 0; i < kRounds; ++i) {
                    RuntimeClient data(harness->Data());
                    if (data.Connected() && data.Send(burst)) ++connected;
                }
            });
        }
        for (auto& client : clients) client.join();
        EXPECT_EQ(connected.load(), kThreads * kRounds);
        // Every connection is gone once its close was seen: none stays in the session.
        EXPECT_TRUE(Eventually([&] { return LeftOver() == 0; }, std::chrono::seconds(60))) << LeftOver();
        ExpectDataPortServes();
    }
}

// A data connection whose client has ended its sending side by the time the session's thread
// takes it over is still answered, then closed. One whose client closed altogether or reset it
// joins its session and leaves it again: a reset at once, a close once the client has answered
// the 602 with a reset.
TEST_F(HostileClientTest, DataConnectionEndedBeforeItsHandOverIsAnsweredUnlessItsClientLeft) {
    enum class End { ShutsSending, Closes, Resets };
    struct Case {
        const char* name;
        End end;
    };
    std::vector<uint8_t> burst = EncodeDataSessionStart(kClientToServer, session, 1);
    const auto request = Encode(kClientToServer, RequestOdxStructureMessage{7});
    burst.insert(burst.end(), request.begin(), request.end());
    for (const Case& c : {Case{"shuts its sending side", End::ShutsSending}, Case{"closes", End::Closes},
                          Case{"resets", End::Resets}}) {
        SCOPED_TRACE(c.name);
        {
            SessionThreadHold hold(*harness, session);
            ASSERT_TRUE(hold.Held());
            RuntimeClient data(harness->Data());
            ASSERT_TRUE(data.Send(burst));
            switch (c.end) {
            case End::ShutsSending: data.ShutDownSending(); break;
            case End::Closes: data.Close(); break;
            case End::Resets: data.Reset(); break;
            }
            hold.Release();
            if (c.end == End::ShutsSending) {
                ASSERT_EQ(data.ReadId(std::chrono::seconds(30)), MessageId::DataSessionStart);
                EXPECT_EQ(data.ReadId(), MessageId::OdxStructureCount);
                EXPECT_EQ(data.ReadLong(), 0);
                EXPECT_TRUE(data.ClosedByPeer(std::chrono::seconds(30)));
            }
        }
        EXPECT_TRUE(Eventually([&] { return LeftOver() == 0; }, std::chrono::seconds(30))) << LeftOver();
    }
    ExpectDataPortServes();
}

// A connection whose client reset it before the session's thread took it over joins its session
// all the same: an error connection so started replaces the session's error connection, which
// closes, before the reset takes the new one out again.
TEST_F(HostileClientTest, AnErrorConnectionResetBeforeItsHandOverStillReplacesTheSessions) {
    RuntimeClient first(harness->Error());
    ASSERT_TRUE(first.SendIdValue(MessageId::ErrorSessionStart, session));
    ASSERT_EQ(first.ReadId(), MessageId::DataSessionStart);
    {
        SessionThreadHold hold(*harness, session);
        ASSERT_TRUE(hold.Held());
        RuntimeClient second(harness->Error());
        ASSERT_TRUE(Eventually([&] { return harness->runtime->error->GetAcceptedCount() == 1; },
                               std::chrono::seconds(30)));
        ASSERT_TRUE(second.SendIdValue(MessageId::ErrorSessionStart, session));
        // The session start is read (the connection is handed over) before the reset.
        ASSERT_TRUE(Eventually([&] { return harness->runtime->error->GetAcceptedCount() == 0; },
                               std::chrono::seconds(30)));
        second.Reset();
        hold.Release();
    }
    EXPECT_TRUE(first.ClosedByPeer(std::chrono::seconds(30)));
    EXPECT_TRUE(Eventually([&] { return harness->runtime->error->GetSessionCount() == 0; }, std::chrono::seconds(30)));
}

// Closed data connections of a live session give their threads back.
TEST_F(HostileClientTest, ClosedDataConnectionsOfALiveSessionKeepNoThreads) {
    ExpectDataPortServes();
    const size_t before = ThreadsOfThisProcess();
    for (int i = 0; i < 5000; ++i) {
        RuntimeClient data(harness->Data());
        ASSERT_TRUE(data.Send(EncodeDataSessionStart(kClientToServer, session, 1)));
        // Generous: on a loaded machine one answer may wait for the scheduler for seconds.
        ASSERT_EQ(data.ReadId(std::chrono::seconds(30)), MessageId::DataSessionStart) << "connection " << i;
    }
    // The last connections' threads end as their closes are seen.
    EXPECT_TRUE(Eventually([&] { return ThreadsOfThisProcess() <= before + 16; }, std::chrono::seconds(10)))
        << ThreadsOfThisProcess() << " threads, " << before << " before";
    ExpectDataPortServes();
}

// Before its session start a data connection has no session: a request to execute fails as for
// a session without control channel (reported for session 0, whose reports wait on the error
// port), and a delivering run ends with its 201; a 701 gets no entries, a 703 id 0, a 150 fails
// likewise, a 700 adds nothing; a delivery, a 110 and a 152 are answered as in a session. All of
// it is answered at once by the thread that serves the port, so that connections that never join
// take no thread. A session start afterwards still joins.
TEST_F(HostileClientTest, DataConnectionBeforeItsSessionStartIsAnsweredWithoutAThread) {
    const auto request = [](int64_t flags) {
        StdServiceExMessage unit;
        unit.serviceId = 3;
        unit.flags = flags;
        unit.repeatCount = 1;
        return Encode(kClientToServer, ServiceCountMessage{1, {unit}});
    };
    QueryEcuVariantMessage query;
    query.value = 1;
    query.service.serviceId = 3;
    RuntimeClient data(harness->Data());
    ASSERT_TRUE(data.Send(request(0x04)));
    EXPECT_EQ(data.ReadId(), MessageId::EndResponse);
    EXPECT_EQ(data.ReadLong(), 1);
    ASSERT_TRUE(data.Send(request(0x08)));
    ASSERT_TRUE(data.Send(request(0x10)));
    EXPECT_EQ(data.ReadId(), MessageId::EndResponse);
    EXPECT_EQ(data.ReadLong(), 1);
    ASSERT_TRUE(data.Send(Encode(kClientToServer, query)));
    ASSERT_TRUE(data.Send(Encode(kClientToServer, OdxStructureMessage{1, 0, 5, u"A.odx", u""})));
    ASSERT_TRUE(data.Send(Encode(kClientToServer, RequestOdxStructureMessage{7})));
    EXPECT_EQ(data.ReadId(), MessageId::OdxStructureCount);
    EXPECT_EQ(data.ReadLong(), 0);
    ASSERT_TRUE(data.Send(Encode(kClientToServer, SuggestOdxStructureMessage{1, 0, 5, u"A.odx", u""})));
    EXPECT_EQ(data.ReadId(), MessageId::UseOdxStructure);
    EXPECT_EQ(data.ReadLong(), 0);
    ASSERT_TRUE(data.SendIdOnly(MessageId::ServiceStopCyclic));
    EXPECT_EQ(data.ReadId(), MessageId::ServiceStopCyclic);
    ASSERT_TRUE(data.Send(Encode(kClientToServer, GenerateTexttableMappingMessage{true})));
    EXPECT_EQ(data.ReadId(), MessageId::GenerateTexttableMapping);
    EXPECT_EQ(data.ReadLong(), 1);
    EXPECT_TRUE(data.Silent(std::chrono::milliseconds(200)));
    // The two executions and the variant query, reported for session 0.
    EXPECT_EQ(harness->runtime->error->GetPendingCount(), 3u);
    ASSERT_TRUE(data.Send(EncodeDataSessionStart(kClientToServer, session, 1)));
    ASSERT_EQ(data.ReadId(), MessageId::DataSessionStart);
    ASSERT_TRUE(data.Send(Encode(kClientToServer, RequestOdxStructureMessage{7})));
    EXPECT_EQ(data.ReadId(), MessageId::OdxStructureCount);
    EXPECT_EQ(data.ReadLong(), 0);
    EXPECT_TRUE(data.Silent(std::chrono::milliseconds(50)));

    // Connections that never join, each asking for executions and entries, take no thread.
    const size_t before = ThreadsOfThisProcess();
    std::vector<std::unique_ptr<RuntimeClient>> idle;
    for (int i = 0; i < 50; ++i) {
        idle.push_back(std::make_unique<RuntimeClient>(harness->Data()));
        ASSERT_TRUE(idle.back()->Send(request(0x04)));
        ASSERT_TRUE(idle.back()->Send(Encode(kClientToServer, SuggestOdxStructureMessage{1, 0, 5, u"A.odx", u""})));
        ASSERT_TRUE(idle.back()->Send(Encode(kClientToServer, query)));
    }
    for (auto& client : idle) {
        ASSERT_EQ(client->ReadId(), MessageId::EndResponse);
        client->ReadLong();
        ASSERT_EQ(client->ReadId(), MessageId::UseOdxStructure);
    }
    EXPECT_LE(ThreadsOfThisProcess(), before + 4);
}

// Sessions with a status connection whose control connection ends without a 107, however it
// ends, give back everything: the status connection (its socket was served by the session's
// thread, which ends with the session) and that thread's socket watch. The status client keeps
// its end open until its session has ended, or closes it first.
TEST_F(HostileClientTest, SessionsWhoseControlConnectionEndsGiveBackTheirStatusConnections) {
    enum class End { HalfClosesThenCloses, Closes, Resets };
    struct Case {
        const char* name;
        End end;
        bool statusClosesFirst;
    };
    const Case cases[] = {
        {"control half-closed, then closed", End::HalfClosesThenCloses, false},
        {"control closed", End::Closes, false},
        {"control reset", End::Resets, false},
        {"status closed, then control closed", End::Closes, true},
        {"status closed, then control reset", End::Resets, true},
    };
    constexpr int kSessions = 20;
    const int sessionsBefore = harness->runtime->control->GetSessionCount();
    // A session with its status connection, asked who the runtime is.
    const auto open = [&](std::vector<std::unique_ptr<RuntimeClient>>& controls,
                          std::vector<std::unique_ptr<RuntimeClient>>& statuses) {
        controls.push_back(std::make_unique<RuntimeClient>(harness->Control()));
        const auto id = controls.back()->ReadSessionGreeting();
        statuses.push_back(std::make_unique<RuntimeClient>(harness->Status()));
        RuntimeClient& status = *statuses.back();
        return id && status.SendIdValue(MessageId::DataSessionStartEx, *id) &&
               status.ReadId() == MessageId::DataSessionStart && status.SendIdOnly(MessageId::IdentityRequest) &&
               status.ReadId() == MessageId::IdentityResponse && status.ReadLong() == -1 &&
               status.ReadLong() == 0;  // the version's byte count
    };
    // One session first, ended as a client ends it (107), so that what the runtime makes once
    // for the first of its kind is not counted.
    {
        std::vector<std::unique_ptr<RuntimeClient>> controls, statuses;
        ASSERT_TRUE(open(controls, statuses));
        ASSERT_TRUE(controls[0]->SendIdOnly(MessageId::StopDiag));
        ASSERT_EQ(controls[0]->ReadId(), MessageId::SessionStop);
        ASSERT_TRUE(Eventually(
            [&] { return harness->runtime->control->GetSessionCount() == sessionsBefore; }, 30s));
    }
    const size_t descriptorsBefore = DescriptorsOfThisProcess();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::unique_ptr<RuntimeClient>> controls, statuses;
        for (int i = 0; i < kSessions; ++i) ASSERT_TRUE(open(controls, statuses)) << "session " << i;
        EXPECT_EQ(harness->runtime->status->GetSessionCount(), kSessions);
        if (c.statusClosesFirst) {
            for (auto& status : statuses) status->Close();
            ASSERT_TRUE(Eventually([&] { return harness->runtime->status->GetSessionCount() == 0; }, 30s));
        }
        for (auto& control : controls) {
            switch (c.end) {
                case End::HalfClosesThenCloses: control->ShutDownSending(); break;
                case End::Closes: control->Close(); break;
                case End::Resets: control->Reset(); break;
            }
        }
        ASSERT_TRUE(Eventually(
            [&] { return harness->runtime->control->GetSessionCount() == sessionsBefore; }, 30s));
        // The status connections go with their sessions (as each session's thread ends): their
        // clients see the close.
        EXPECT_TRUE(Eventually([&] { return harness->runtime->status->GetSessionCount() == 0; }, 30s));
        if (!c.statusClosesFirst) {
            for (auto& status : statuses) EXPECT_TRUE(status->ClosedByPeer());
        }
        controls.clear();
        statuses.clear();
        EXPECT_TRUE(Eventually([&] { return DescriptorsOfThisProcess() <= descriptorsBefore; }, 30s))
            << DescriptorsOfThisProcess() << " descriptors, " << descriptorsBefore << " before";
    }
    ExpectDataPortServes();
}

// A client that stops reading for 5 s under a burst of answers (far more than the sockets
// buffer) then receives every answer whole and in order: nothing is lost or cut off.
TEST_F(HostileClientTest, SlowReaderReceivesEveryAnswerWhole) {
    RuntimeClient data(harness->Data(), 4096);
    ASSERT_TRUE(data.Send(EncodeDataSessionStart(kClientToServer, session, 1)));
    ASSERT_EQ(data.ReadId(), MessageId::DataSessionStart);
    constexpr int kAnswers = 100000;
    ASSERT_TRUE(data.Send(TexttableMappingBurst(kAnswers, 2)));
    // The pause of a client's garbage collection or busy UI thread.
    std::this_thread::sleep_for(std::chrono::seconds(5));
    for (int i = 0; i < kAnswers; ++i) {
        ASSERT_EQ(data.ReadId(), MessageId::GenerateTexttableMapping) << "answer " << i;
        ASSERT_EQ(data.ReadLong(), i % 2 == 0 ? 1 : 0) << "answer " << i;
    }
    EXPECT_TRUE(data.Silent(std::chrono::milliseconds(50)));
}

// A client that ends its sending side right after a burst of requests whose answers are far
// more than the sockets buffer still receives every answer whole and in order, then the close:
// what waits for room goes out as the client reads.
TEST_F(HostileClientTest, ClientThatEndsItsSendingAfterABurstReceivesEveryAnswerThenTheClose) {
    RuntimeClient data(harness->Data(), 4096);
    ASSERT_TRUE(data.Send(EncodeDataSessionStart(kClientToServer, session, 1)));
    ASSERT_EQ(data.ReadId(), MessageId::DataSessionStart);
    constexpr int kAnswers = 100000;
    ASSERT_TRUE(data.Send(TexttableMappingBurst(kAnswers, 3)));
    data.ShutDownSending();
    for (int i = 0; i < kAnswers; ++i) {
        ASSERT_EQ(data.ReadId(), MessageId::GenerateTexttableMapping) << "answer " << i;
        ASSERT_EQ(data.ReadLong(), i % 3 == 0 ? 1 : 0) << "answer " << i;
    }
    EXPECT_TRUE(data.ClosedByPeer(std::chrono::seconds(30)));
    EXPECT_TRUE(Eventually([&] { return LeftOver() == 0; }, std::chrono::seconds(30))) << LeftOver();
}

}  // namespace
