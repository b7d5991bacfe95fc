// Clients that do not wait for their session start's answer: the session start and the first
// requests go out in one write, on the data, status and error ports. Some clients then keep their
// sending side; others end it at once, before the session's thread takes the connection over, or
// once the session start is answered. Every request is answered, whole and in order, behind the
// session start's answer; a client that ended its sending side then sees the close, except on
// the error port, where it goes on reading its session's later reports. The bytes
// behind a session start are read by the accepting thread and served by the session's thread
// after the hand-over: none of them may wait for the client to send more, nor be lost to the
// client's end, even when they are more than the socket buffers hold. A connection whose client
// has gone leaves its session (an error connection once a report cannot be written to it).

#include <Zov/KVT/CommLayer/MessageCodec.h>
#include <Zov/KVT/CommLayer/MessageIds.h>
#include <Zov/KVTDataCollection/Runtime/ZovKVTMain.h>
#include <Zov/Socket/CMemSocket.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Runtime/LoopThread.h"
#include "Runtime/SessionOverTcpFixture.h"
#include "Runtime/SessionThreadHold.h"

using namespace KVTTest;
using namespace Zov::KVT::CommLayer;
using namespace std::chrono_literals;

namespace {

enum class End { KeepsSending, EndsAtOnce, EndsOnceStarted, EndsBeforeItsHandOver };

const char* NameOf(End end) {
    switch (end) {
    case End::KeepsSending: return "keeps its sending side";
    case End::EndsAtOnce: return "ends its sending side at once";
    case End::EndsOnceStarted: return "ends its sending side once the start is answered";
    case End::EndsBeforeItsHandOver: return "ends its sending side before the session's thread takes it";
    }
    return "";
}

void Append(std::vector<uint8_t>& to, const std::vector<uint8_t>& bytes) {
    to.insert(to.end(), bytes.begin(), bytes.end());
}

// One port's pipelined client: what it sends in its first write and what it must receive after
// the session start's bare 602.
struct PortCase {
    const char* name;
    unsigned int offset;  // from the base port
    std::vector<uint8_t> firstWrite;
    std::vector<uint8_t> answers;
};

// The session start of a connection of the port at `offset` from the base port.
std::vector<uint8_t> SessionStartOf(unsigned int offset, int64_t session) {
    switch (offset) {
    case 1: return EncodeIdValue(kClientToServer, MessageId::ErrorSessionStart, session);
    case 2: return EncodeIdValue(kClientToServer, MessageId::TraceSessionStart, session);
    case 3: return EncodeDataSessionStart(kClientToServer, session, 1);
    default: return EncodeIdValue(kClientToServer, MessageId::DataSessionStartEx, session);
    }
}

// The data, status and error ports' cases for a session: a few requests each, or as many as
// make at least answerBytes of answers.
std::vector<PortCase> PortCases(int64_t session, size_t answerBytes = 0) {
    PortCase data{"data", 3, SessionStartOf(3, session), {}};
    PortCase status{"status", 4, SessionStartOf(4, session), {}};
    PortCase error{"error", 1, SessionStartOf(1, session), {}};
    do {
        Append(data.firstWrite, Encode(kClientToServer, GenerateTexttableMappingMessage{true}));
        Append(data.firstWrite, Encode(kClientToServer, RequestOdxStructureMessage{7}));
        Append(data.firstWrite, Encode(kClientToServer, GenerateTexttableMappingMessage{false}));
        Append(data.answers, Encode(kServerToClient, GenerateTexttableMappingMessage{true}));
        Append(data.answers, EncodeOdxStructureCountHead(kServerToClient, 0));
        Append(data.answers, Encode(kServerToClient, GenerateTexttableMappingMessage{false}));
    } while (data.answers.size() < answerBytes);
    do {
        for (int i = 0; i < 2; ++i) {
            Append(status.firstWrite, EncodeIdOnly(kClientToServer, MessageId::IdentityRequest));
            Append(status.answers, Encode(kServerToClient, IdentityResponseMessage{-1, u""}));
        }
    } while (status.answers.size() < answerBytes);
    do {
        for (int i = 0; i < 2; ++i) {
            Append(error.firstWrite, EncodeIdOnly(kClientToServer, MessageId::Ping));
            Append(error.answers, EncodeIdOnly(kServerToClient, MessageId::Pong));
        }
    } while (error.answers.size() < answerBytes);
    return {data, status, error};
}

// Every port whose connections join a session, with a session start that answers nothing more.
std::vector<PortCase> SessionStartCases(int64_t session) {
    std::vector<PortCase> cases;
    for (const auto& [name, offset] : {std::pair{"data", 3u}, {"status", 4u}, {"error", 1u}, {"trace", 2u}})
        cases.push_back(PortCase{name, offset, SessionStartOf(offset, session), {}});
    return cases;
}

constexpr unsigned int kErrorPort = 1;  // offset from the base port

// The manager of a port by its offset from the base port.
CZovKVTConnectionManager* ManagerOf(IZovKVTMain& runtime, unsigned int offset) {
    switch (offset) {
    case 1: return runtime.GetErrorConnectionManager();
    case 2: return runtime.GetTraceConnectionManager();
    case 3: return runtime.GetDataConnectionManager();
    default: return runtime.GetStatusConnectionManager();
    }
}

// Whether the port has no connection left for the session, filed or waiting for its start.
bool LeftNothingBehind(CZovKVTConnectionManager& manager, int64_t session) {
    return manager.FindConnection(session) == nullptr && manager.GetAcceptedCount() == 0;
}

class PipelinedClientTest : public SessionOverTcpFixture {
protected:
    uint16_t PortOf(const PortCase& port) const {
        switch (port.offset) {
        case 1: return harness->Error();
        case 2: return harness->Trace();
        case 3: return harness->Data();
        default: return harness->Status();
        }
    }

    // One client of the shape; an empty text when it was answered whole, else what went wrong.
    // A small receive buffer keeps more of a large burst's answers waiting on the server's side,
    // and so does a client that is busy elsewhere for a while before it reads (with busy). An
    // error client that ended its sending side is not closed: with alone, it is the session's
    // only one, and a later report of the session must reach it (with other error clients of
    // the session running at once, the newest one takes the reports).
    std::string RunClient(const PortCase& port, End end, int receiveBuffer = 0,
                          std::chrono::milliseconds busy = std::chrono::milliseconds(0), bool alone = true) {
        RuntimeClient client(PortOf(port), receiveBuffer);
        {
            std::unique_ptr<SessionThreadHold> hold;
            if (end == End::EndsBeforeItsHandOver) {
                hold = std::make_unique<SessionThreadHold>(*harness, session);
                if (!hold->Held()) return "the session's thread was not held";
            }
            if (!client.Connected() || !client.Send(port.firstWrite)) return "not sent";
            if (end == End::EndsAtOnce || end == End::EndsBeforeItsHandOver) client.ShutDownSending();
        }
        std::this_thread::sleep_for(busy);
        if (client.ReadId(30s) != MessageId::DataSessionStart) return "no answer to the session start";
        if (end == End::EndsOnceStarted) client.ShutDownSending();
        const auto answers = client.Read(port.answers.size(), 30s);
        if (!answers) return "the answers did not come";
        if (*answers != port.answers) return "other answers than asked for";
        if (end == End::KeepsSending) return {};
        if (port.offset == kErrorPort) return alone ? LaterReportReaches(client) : std::string();
        if (!client.ClosedByPeer(30s)) return "no close after the answers";
        return {};
    }

    // A report of the session goes out on the error port and reaches the client.
    std::string LaterReportReaches(RuntimeClient& client) {
        const ErrorMessage report{3, 0x9001000A};
        const std::vector<uint8_t> expected = Encode(kServerToClient, report);
        harness->runtime->error->SendError(session, report.errorType, report.errorCode);
        const auto received = client.Read(expected.size(), 30s);
        if (!received) return "a later report of the session did not come";
        if (*received != expected) return "another message than the report";
        return {};
    }
};

TEST_F(PipelinedClientTest, RequestsInTheSessionStartsWriteAreAnsweredWholeThenAnEndedClientIsClosed) {
    for (const PortCase& port : PortCases(session)) {
        for (const End end : {End::KeepsSending, End::EndsAtOnce, End::EndsOnceStarted, End::EndsBeforeItsHandOver}) {
            SCOPED_TRACE(std::string(port.name) + " port, client " + NameOf(end));
            // A few rounds: an end at once races with the hand-over to the session's thread.
            for (int round = 0; round < 5; ++round) {
                const std::string failure = RunClient(port, end);
                if (!failure.empty()) {
                    ADD_FAILURE() << failure << " (round " << round << ")";
                    break;
                }
            }
        }
    }
}

// A burst whose answers are more than the socket buffers hold: the rest waits on the server's
// side while the client does not read, and a client that has ended its sending side still gets
// all of it before the close. The client is busy elsewhere before it reads, so that the server
// has read the end of the stream while answers still wait (the pause only makes the case likely:
// every answer must come whatever the timing).
TEST_F(PipelinedClientTest, ABurstBeyondTheSocketBuffersIsAnsweredWholeBeforeAnEndedClientIsClosed) {
    constexpr size_t kAnswerBytes = size_t(1) << 20;
    constexpr int kSmallReceiveBuffer = 4096;
    for (const PortCase& port : PortCases(session, kAnswerBytes)) {
        for (const End end : {End::EndsAtOnce, End::KeepsSending}) {
            SCOPED_TRACE(std::string(port.name) + " port, client " + NameOf(end));
            EXPECT_EQ(RunClient(port, end, kSmallReceiveBuffer, 1500ms), "");
        }
    }
}

// A client that ends its connection without a word (closing, resetting, or ending its sending
// side and then closing) takes its connection out of the session: a client that connects again
// and again within one session leaves nothing behind.
TEST_F(PipelinedClientTest, AConnectionWhoseClientHasGoneLeavesItsSession) {
    enum class Leave { Closes, Resets, EndsThenCloses };
    for (const PortCase& port : SessionStartCases(session)) {
        CZovKVTConnectionManager& manager = *ManagerOf(*harness->runtime, port.offset);
        for (const Leave leave : {Leave::Closes, Leave::Resets, Leave::EndsThenCloses}) {
            SCOPED_TRACE(std::string(port.name) + " port, leave " + std::to_string(int(leave)));
            for (int round = 0; round < 3; ++round) {
                RuntimeClient client(PortOf(port));
                ASSERT_TRUE(client.Connected() && client.Send(port.firstWrite));
                ASSERT_EQ(client.ReadId(30s), MessageId::DataSessionStart);
                ASSERT_TRUE(Eventually([&] { return manager.FindConnection(session) != nullptr; }, 30s));
                // An error connection stays in its session after its client ended its sending side.
                if (leave == Leave::EndsThenCloses) {
                    client.ShutDownSending();
                    if (port.offset != kErrorPort) {
                        ASSERT_TRUE(client.ClosedByPeer(30s));
                    }
                }
                if (leave == Leave::Resets) {
                    client.Reset();
                } else {
                    client.Close();
                }
                // A closed error client is found out by the report that cannot be written to it.
                const bool byReport = port.offset == kErrorPort && leave != Leave::Resets;
                EXPECT_TRUE(Eventually([&] {
                    if (LeftNothingBehind(manager, session)) return true;
                    if (byReport) harness->runtime->error->SendError(session, 3, 0x9001000A);
                    return false;
                }, 30s)) << "round " << round;
            }
        }
    }
}

// Many such clients at once, of every port, keeping or ending their sending side: each one is
// answered whole.
TEST_F(PipelinedClientTest, ManyPipelinedClientsAtOnceAreEachAnsweredWhole) {
    const std::vector<PortCase> ports = PortCases(session);
    constexpr int kThreads = 4;
    constexpr int kClientsPerThread = 60;
    std::atomic<int> answered{0};
    std::vector<std::string> failures(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kClientsPerThread; ++i) {
                const PortCase& port = ports[size_t(i + t) % ports.size()];
                const End end =
                    std::vector<End>{End::KeepsSending, End::EndsAtOnce, End::EndsOnceStarted}[size_t(i) % 3];
                const std::string failure = RunClient(port, end, 0, 0ms, false);
                if (!failure.empty()) {
                    failures[size_t(t)] = std::string(port.name) + " port, client " + NameOf(end) + ": " + failure;
                    return;
                }
                ++answered;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(answered.load(), kThreads * kClientsPerThread);
    for (const std::string& failure : failures) EXPECT_EQ(failure, "");
}

// The in-process runtime's memory sockets: the same clients are answered whole, and a data
// client that disconnects at once leaves nothing behind (its close is not lost in the hand-over).
class PipelinedMemoryClientTest : public ::testing::Test {
protected:
    static constexpr unsigned int kBase = 47100;  // memory ports are private to the process

    void SetUp() override {
        setenv("ZOV_REGISTRY", m_registry.Path().c_str(), 1);
        m_host.Run([&] { started = m_runtime->fn_StartDataCollection(kBase, -1, u"", -1) == CZovKVTMain::kStarted; });
        ASSERT_TRUE(started);
        ASSERT_NE(m_control.Connect(u"localhost", kBase, 5), 0);
        uint8_t greeting[24];
        ASSERT_EQ(m_control.ReceiveForceLength(greeting, sizeof greeting, 0, 30), int(sizeof greeting));
        ASSERT_EQ(Zov::Platform::LoadLE64(greeting + 16), uint64_t(MessageId::DataSessionStart));
        session = int64_t(Zov::Platform::LoadLE64(greeting + 8));
    }
    void TearDown() override {
        m_host.Run([&] { m_runtime.reset(); });
        unsetenv("ZOV_REGISTRY");
    }

    Zov::TestSupport::TempFolder m_registry{"zovkvtdc-registry"};
    LoopThread m_host;
    std::unique_ptr<CZovKVTMainNoSock> m_runtime = std::make_unique<CZovKVTMainNoSock>();
    Zov::Socket::CMemSocket m_control;
    bool started = false;
    int64_t session = 0;
};

TEST_F(PipelinedMemoryClientTest, RequestsInTheSessionStartsWriteAreAnsweredWhole) {
    for (const PortCase& port : PortCases(session)) {
        SCOPED_TRACE(std::string(port.name) + " port");
        for (int round = 0; round < 5; ++round) {
            Zov::Socket::CMemSocket client;
            ASSERT_NE(client.Connect(u"localhost", kBase + port.offset, 5), 0);
            ASSERT_EQ(client.Send(port.firstWrite.data(), int(port.firstWrite.size()), 0, 5),
                      int(port.firstWrite.size()));
            std::vector<uint8_t> received(8 + port.answers.size());
            ASSERT_EQ(client.ReceiveForceLength(received.data(), int(received.size()), 0, 30), int(received.size()))
                << "round " << round;
            EXPECT_EQ(Zov::Platform::LoadLE64(received.data()), uint64_t(MessageId::DataSessionStart));
            EXPECT_EQ(std::vector<uint8_t>(received.begin() + 8, received.end()), port.answers) << "round " << round;
        }
    }
}

TEST_F(PipelinedMemoryClientTest, ADataClientThatDisconnectsAtOnceLeavesNothingBehind) {
    const PortCase data = PortCases(session).front();
    for (int round = 0; round < 5; ++round) {
        Zov::Socket::CMemSocket client;
        ASSERT_NE(client.Connect(u"localhost", kBase + data.offset, 5), 0);
        ASSERT_EQ(client.Send(data.firstWrite.data(), int(data.firstWrite.size()), 0, 5), int(data.firstWrite.size()));
        client.Close();
    }
    CZovKVTDataConnectionManager* manager = m_runtime->GetDataConnectionManager();
    EXPECT_TRUE(Eventually(
        [&] { return manager->GetSessionChannels(session).empty() && manager->GetAcceptedCount() == 0; }, 30s))
        << manager->GetSessionChannels(session).size() << " channels in the session, " << manager->GetAcceptedCount()
        << " connections without a session";
}

// The same for the status, error and trace ports: a connection whose client has gone, before or
// after its session start was answered, is not kept under the session.
TEST_F(PipelinedMemoryClientTest, AStatusErrorOrTraceClientThatDisconnectsLeavesNothingBehind) {
    for (const PortCase& port : SessionStartCases(session)) {
        if (port.offset == 3) continue;  // the data port: above
        SCOPED_TRACE(std::string(port.name) + " port");
        CZovKVTConnectionManager& manager = *ManagerOf(*m_runtime, port.offset);
        for (const bool waitsForTheAnswer : {false, true}) {
            for (int round = 0; round < 3; ++round) {
                Zov::Socket::CMemSocket client;
                ASSERT_NE(client.Connect(u"localhost", kBase + port.offset, 5), 0);
                ASSERT_EQ(client.Send(port.firstWrite.data(), int(port.firstWrite.size()), 0, 5),
                          int(port.firstWrite.size()));
                uint8_t answer[8];
                if (waitsForTheAnswer) {
                    ASSERT_EQ(client.ReceiveForceLength(answer, sizeof answer, 0, 30), 8);
                }
                client.Close();
                EXPECT_TRUE(Eventually([&] { return LeftNothingBehind(manager, session); }, 30s))
                    << (waitsForTheAnswer ? "after the answer, " : "at once, ") << "round " << round;
            }
        }
    }
}

}  // namespace
