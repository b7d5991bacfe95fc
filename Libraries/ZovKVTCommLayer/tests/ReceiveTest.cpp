// How a connection cuts the received stream into messages and dispatches them.
#include "SampleStream.h"

#include <gtest/gtest.h>

#include <memory>

using namespace Zov::KVT::CommLayer;
namespace Id = Zov::KVT::CommLayer::MessageId;

namespace {

// Copies the half-open range from..to, so adjacent slices join without a gap or overlap. It needs
// from <= to <= v.size(); equal bounds give an empty vector.
std::vector<uint8_t> Slice(const std::vector<uint8_t>& v, size_t from, size_t to) {
    return {v.begin() + std::ptrdiff_t(from), v.begin() + std::ptrdiff_t(to)};
}

// Delivers chunks one notification at a time until the socket has nothing left.
void Deliver(RecordingConnection& c, const std::vector<std::vector<uint8_t>>& chunks) {
    for (const auto& chunk : chunks) {
        if (chunk.empty()) continue;
        // One notification reads no more than the receive size, so a larger chunk needs several
        // before the socket is drained.
        c.socket->Feed(chunk);
        while (!c.socket->incoming.empty()) c.OnReceive(0);
    }
}

// Everything arrives in one feed. The comparison covers order, id and bytes of each handled
// message, and the empty close list shows that none of the samples ended the connection.
TEST(Receive, EveryMessageKindIsDispatchedToItsHandler) {
    const SampleMessage stream = SampleStream(SampleMessages().size(), 1);
    ScriptedSocketFactory factory;
    RecordingConnection c(factory);
    Deliver(c, {stream.wire});
    EXPECT_EQ(c.handled, stream.expected);
    EXPECT_TRUE(c.closes.empty());
}

// Covers cuts inside ids, lengths and texts alike. Each split gets its own connection, since bytes
// kept from a failed round would disturb the next.
TEST(Receive, StreamSplitAtEveryByteBoundaryDispatchesEachMessageOnce) {
    const SampleMessage stream = SampleStream(60, 7);
    // Guards the test's own reach: a short sample stream would leave few boundaries to try.
    ASSERT_GT(stream.wire.size(), 2000u);
    // Runs from 1 to size - 1, so both parts hold at least one byte.
    for (size_t split = 1; split < stream.wire.size(); ++split) {
        ScriptedSocketFactory factory;
        RecordingConnection c(factory);
        Deliver(c, {Slice(stream.wire, 0, split), Slice(stream.wire, split, stream.wire.size())});
        ASSERT_EQ(c.handled, stream.expected) << "split at " << split;
    }
}

TEST(Receive, StreamInRandomFragmentsAndLargerThanOneReceive) {
    const SampleMessage stream = SampleStream(2000, 11);
    // Makes sure that the stream can't fit into one receive, so messages also get cut by the
    // receive size and not just by the chunks.
    ASSERT_GT(stream.wire.size(), 3u * KVTComProtocoll::kReceiveSize);
    // The fixed seed gives the same fragments on each run, so a failure can be repeated.
    std::mt19937 random(3);
    for (size_t maxChunk : {size_t(1), size_t(7), size_t(100), size_t(20000)}) {
        ScriptedSocketFactory factory;
        RecordingConnection c(factory);
        std::vector<std::vector<uint8_t>> chunks;
        for (size_t at = 0; at < stream.wire.size();) {
            // Yields 1 to maxChunk bytes, capped at what is left. The 1 keeps the loop moving:
            // with maxChunk 7 the remainder is 0 to 6 and the chunk 1 to 7.
            const size_t n = std::min(stream.wire.size() - at, 1 + random() % maxChunk);
            chunks.push_back(Slice(stream.wire, at, at + n));
            at += n;
        }
        Deliver(c, chunks);
        EXPECT_EQ(c.handled, stream.expected) << "chunks up to " << maxChunk;
    }
}

TEST(Receive, IncompleteThirdMessageIsKeptUntilItsRestArrives) {
    const auto ping = EncodeIdOnly(kClientToServer, Id::Ping);
    const auto trace = Encode(kClientToServer, TraceMessage{u"abcdef"});
    // The 10 bytes hold the trace id and only two bytes of its length, so the size of the third
    // message is not known yet.
    const auto head = Concat({ping, ping, Slice(trace, 0, 10)});
    ScriptedSocketFactory factory;
    RecordingConnection c(factory);
    c.Receive(head);
    ASSERT_EQ(c.handled.size(), 2u);
    c.Receive(Slice(trace, 10, trace.size()));
    ASSERT_EQ(c.handled.size(), 3u);
    // The handler must see the message as a whole, as if it had come in one receive.
    EXPECT_EQ(c.handled[2], (Handled{Id::Trace, trace}));
}

// An id has 8 bytes, so 1 to 7 of them can't be judged yet. They must wait and not be skipped like
// an unknown id.
TEST(Receive, PartialIdIsKept) {
    const auto ping = EncodeIdOnly(kClientToServer, Id::Ping);
    for (size_t n = 1; n <= 7; ++n) {
        ScriptedSocketFactory factory;
        RecordingConnection c(factory);
        c.Receive(Concat({ping, Slice(ping, 0, n)}));
        EXPECT_EQ(c.handled.size(), 1u);
        c.Receive(Slice(ping, n, 8));
        EXPECT_EQ(c.handled.size(), 2u) << n << " bytes of the id kept";
    }
}

// The values are 0, 99, 901, -1 and 101; 99 lies just below the service count's id 100, and 901
// just above the ping's 900. The last, 101, is a plain service, which is read inside other
// messages but not dispatched by itself. Skipping exactly 8 bytes each time keeps the scan
// aligned, so the ping behind them is found.
TEST(Receive, IdsOutOfRangeOrWithoutReaderAreSkippedEightBytesAtATime) {
    ScriptedSocketFactory factory;
    RecordingConnection c(factory);
    c.Receive(Concat({Hex("0000000000000000 0000000000000063 0000000000000385 FFFFFFFFFFFFFFFF 0000000000000065"),
                      EncodeIdOnly(kClientToServer, Id::Ping)}));
    ASSERT_EQ(c.handled.size(), 1u);
    EXPECT_EQ(c.handled[0].id, Id::Ping);
}

// The receiving side passes on no count: handlers see just the two structures, each with its own
// bytes, and nothing for the 16-byte head.
TEST(Receive, OdxStructureCountHeadIsSkippedAndItsStructuresDispatched) {
    ScriptedSocketFactory factory;
    RecordingConnection c(factory);
    const auto s1 = Encode(kClientToServer, OdxStructureMessage{1, 0, 0, u"x", u""});
    const auto s2 = Encode(kClientToServer, OdxStructureMessage{2, 0, 0, u"", u"y"});
    c.Receive(Concat({EncodeOdxStructureCountHead(kClientToServer, 2), s1, s2}));
    EXPECT_EQ(c.handled, (std::vector<Handled>{{Id::OdxStructure, s1}, {Id::OdxStructure, s2}}));
}

TEST(Receive, SocketCloseDropsTheRestOfTheReceiveAndLeavesNothingKept) {
    ScriptedSocketFactory factory;
    RecordingConnection c(factory);
    const auto ping = EncodeIdOnly(kClientToServer, Id::Ping);
    // Behind the close stand a whole ping, which must not be dispatched, and 3 bytes of another,
    // which must not be kept. If they were, the next ping would be read 3 bytes out of place.
    c.Receive(Concat({ping, EncodeIdOnly(kClientToServer, Id::SocketClose), ping, Slice(ping, 0, 3)}));
    ASSERT_EQ(c.handled.size(), 2u);
    EXPECT_EQ(c.handled[1].id, Id::SocketClose);
    c.Receive(ping);
    ASSERT_EQ(c.handled.size(), 3u) << "no bytes of the dropped tail prefix the next receive";
}

// After the close handler returns, the scan may not touch any member, because the connection may
// be gone.
TEST(Receive, SocketCloseHandlerMayDestroyTheConnection) {
    ScriptedSocketFactory factory;
    auto* c = new RecordingConnection(factory);
    bool socketDestroyed = false;
    // The flag lives outside the connection, as neither it nor its socket can be asked once the
    // handler has run.
    c->socket->destroyed = &socketDestroyed;
    c->SetSocketStatus(KVTComProtocoll::eSocketAccepted);
    c->socketClose = [c] { delete c; };
    // The ping behind the close would be dispatched on the deleted object if the scan went on.
    c->Receive(Concat({EncodeIdOnly(kClientToServer, Id::SocketClose), EncodeIdOnly(kClientToServer, Id::Ping)}));
    EXPECT_TRUE(socketDestroyed);
}

// A session start handler that returns false may have deleted the connection, so the return value
// alone must end the scan. The second start in the same receive shows whether it did: going on
// would raise the call count to 2.
TEST(Receive, RefusedSessionStartEndsTheReceiveWithoutTouchingTheConnection) {
    ScriptedSocketFactory factory;
    auto* c = new RecordingConnection(factory);
    int sessionCalls = 0;
    c->sessionStart = [c, &sessionCalls](int64_t, int64_t) {
        // Counted before the delete, because the captures belong to the function object stored in
        // the connection and go away with it.
        ++sessionCalls;
        delete c;
        return false;
    };
    c->Receive(Concat({EncodeSessionStart(kClientToServer, Id::SessionStart, {5}),
                       EncodeSessionStart(kClientToServer, Id::SessionStart, {6})}));
    EXPECT_EQ(sessionCalls, 1);
}

// The extended data session start reaches the same hook by another message, and its refusal has to
// stop the scan just as early.
TEST(Receive, RefusedDataSessionStartExEndsTheReceiveToo) {
    ScriptedSocketFactory factory;
    auto* c = new RecordingConnection(factory);
    int sessionCalls = 0;
    c->sessionStart = [c, &sessionCalls](int64_t, int64_t) {
        ++sessionCalls;
        delete c;
        return false;
    };
    c->Receive(Concat({Encode(kClientToServer, DataSessionStartExMessage{5}),
                       Encode(kClientToServer, DataSessionStartExMessage{6})}));
    EXPECT_EQ(sessionCalls, 1);
}

// A session start whose handler hands the connection to another thread (false, the connection
// lives on) leaves the bytes behind it for that thread's first receive, which serves them in
// order before anything newer, also when the socket has nothing new: the client may send nothing
// more. After a failed receive nothing is served (the connection's close follows).
TEST(Receive, BytesBehindAHandedOverSessionStartAreServedByTheNextReceive) {
    const auto ping = EncodeIdOnly(kClientToServer, Id::Ping);
    const auto page = Encode(kClientToServer, ChangePageMessage{4});
    const auto trace = Encode(kClientToServer, TraceMessage{u"late"});
    enum class Next { NothingNew, MoreBytes, Failure };
    struct Case {
        const char* name;
        Next next;
        // What the next receive alone must hand out, in this order; the session start itself is
        // not in it.
        std::vector<Handled> served;
    };
    const Case cases[] = {
        {"nothing new", Next::NothingNew, {{Id::Ping, ping}}},
        {"more bytes", Next::MoreBytes, {{Id::Ping, ping}, {Id::ChangePage, page}, {Id::Trace, trace}}},
        {"failed receive", Next::Failure, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedSocketFactory factory;
        RecordingConnection connection(factory);
        // Returns false without deleting, so here the connection stays usable and the bytes behind
        // the start must survive.
        connection.sessionStart = [](int64_t, int64_t) { return false; };
        // The whole message behind the start, then the first 10 bytes of the next one.
        connection.Receive(Concat({EncodeDataSessionStart(kClientToServer, 5, 1), ping, Slice(page, 0, 10)}));
        ASSERT_EQ(connection.handled.size(), 1u) << "only the session start is read before the hand-over";
        // Forgets the session start, so the final comparison covers only what the next receive
        // serves.
        connection.handled.clear();
        connection.sessionStart = nullptr;
        switch (c.next) {
        case Next::NothingNew: break;
        // The rest of the page joins the 10 bytes already kept. The old ping must come first, then
        // the completed page, then the new trace.
        case Next::MoreBytes: connection.socket->Feed(Concat({Slice(page, 10, page.size()), trace})); break;
        // An entry without bytes and with the flag set makes the next receive fail.
        case Next::Failure: connection.socket->incoming.push_back({{}, true}); break;
        }
        // A single notification must be enough, even when the socket holds nothing.
        connection.OnReceive(0);
        EXPECT_EQ(connection.handled, c.served);
    }
}

// A failed receive neither clears nor dispatches the 12 bytes kept before it. When the rest
// arrives, the message is completed as if the error had not happened; it takes a close to drop
// them.
TEST(Receive, ReceiveErrorKeepsWhatWasKept) {
    ScriptedSocketFactory factory;
    RecordingConnection c(factory);
    const auto trace = Encode(kClientToServer, TraceMessage{u"xyz"});
    c.Receive(Slice(trace, 0, 12));
    c.socket->incoming.push_back({{}, true});
    c.OnReceive(0);
    c.Receive(Slice(trace, 12, trace.size()));
    EXPECT_EQ(c.handled, (std::vector<Handled>{{Id::Trace, trace}}));
}

// The kept bytes announce a text of 4 bytes. If they outlived the close, the first half of the
// ping would be taken for that text, and a trace would be handled in its place.
TEST(Receive, IncompleteMessageIsDroppedWhenThePeerCloses) {
    ScriptedSocketFactory factory;
    RecordingConnection c(factory);
    c.Receive(Hex("00000000000001F4 0000000000000004"));
    c.OnClose(0);
    EXPECT_EQ(c.socket->closeCalls, 1);
    EXPECT_EQ(c.fn_GetSocketStatus(), KVTComProtocoll::eSocketNotConnected);
    c.Receive(EncodeIdOnly(kClientToServer, Id::Ping));
    ASSERT_EQ(c.handled.size(), 1u);
    EXPECT_EQ(c.handled[0].id, Id::Ping);
}

// A connection given a smaller receive size reads no more per notification: what it leaves stays
// in the socket for its next turn.
TEST(Receive, AConnectionReadsAtMostItsReceiveSizePerNotification) {
    ScriptedSocketFactory factory;
    RecordingConnection c(factory);
    EXPECT_EQ(c.GetReceiveSize(), KVTComProtocoll::kReceiveSize);
    // Room for two pings of 8 bytes, so five of them take three notifications: 16, 16 and 8 bytes,
    // or 2, 4 and 5 messages handled in total.
    c.SetReceiveSize(16);
    const auto ping = EncodeIdOnly(kClientToServer, Id::Ping);
    c.socket->Feed(Concat({ping, ping, ping, ping, ping}));
    for (size_t handled : {2u, 4u, 5u}) {
        c.OnReceive(0);
        EXPECT_EQ(c.handled.size(), handled);
    }
    // Zero stands for the default size, not for reading nothing.
    c.SetReceiveSize(0);
    EXPECT_EQ(c.GetReceiveSize(), KVTComProtocoll::kReceiveSize);
}

// A handler that pumps notifications must not see the scan's bytes twice.
class PumpingConnection : public RecordingConnection {
public:
    using RecordingConnection::RecordingConnection;
    // Bytes to feed from inside the ping handler, used once.
    std::vector<uint8_t> more;
    void OnPing(const PingMessage& m) override {
        // Recorded before the nested receive, so the outer ping stands ahead of the messages that
        // receive brings in.
        RecordingConnection::OnPing(m);
        if (!more.empty()) {
            socket->Feed(more);
            // Cleared before the nested receive, because the fed bytes contain another ping, whose
            // handler would otherwise feed them again without end.
            more.clear();
            OnReceive(0);
        }
    }
};

// The inner receive runs while the outer scan is still working on its ping. Each message must be
// handled once and in stream order: the outer ping, then the page and the ping fed from inside.
TEST(Receive, NestedReceiveAppendsToTheRunningScan) {
    ScriptedSocketFactory factory;
    PumpingConnection c(factory);
    const auto ping = EncodeIdOnly(kClientToServer, Id::Ping);
    const auto page = Encode(kClientToServer, ChangePageMessage{4});
    c.more = Concat({page, ping});
    c.Receive(ping);
    std::vector<int64_t> ids;
    for (const Handled& h : c.handled) ids.push_back(h.id);
    EXPECT_EQ(ids, (std::vector<int64_t>{Id::Ping, Id::ChangePage, Id::Ping}));
}

TEST(Socket, CreateSocketSetsOptionsAndRegistersTheHandler) {
    ScriptedSocketFactory factory;
    RecordingConnection c(factory);
    EXPECT_EQ(c.socket->handler, &c);
    EXPECT_EQ(c.socket->options.size(), 3u);
    EXPECT_EQ(c.fn_GetSocketStatus(), KVTComProtocoll::eSocketNotConnected);
}

// The connection owns its socket, so creating a new one must destroy the old one and reset the
// status, or the fresh socket would pass for an accepted one.
TEST(Socket, ReplacingTheSocketClosesAConnectedOneAndDeletesIt) {
    ScriptedSocketFactory factory;
    RecordingConnection c(factory);
    bool destroyed = false;
    c.socket->destroyed = &destroyed;
    c.SetSocketStatus(KVTComProtocoll::eSocketAccepted);
    const int created = factory.created;
    c.CreateSocket(&factory);
    EXPECT_TRUE(destroyed);
    // A new socket, registered with the connection (the allocator may well give it the old
    // one's address, so addresses prove nothing).
    EXPECT_EQ(factory.created, created + 1);
    EXPECT_EQ(factory.last->handler, &c);
    EXPECT_EQ(factory.last->options.size(), 3u);
    EXPECT_EQ(c.fn_GetSocketStatus(), KVTComProtocoll::eSocketNotConnected);
}

// Disconnecting deselects all events and closes, but keeps the socket object, which is still
// inspected here afterwards.
TEST(Socket, DisconnectStopsNotificationsAndCloses) {
    ScriptedSocketFactory factory;
    RecordingConnection c(factory);
    c.SetSocketStatus(KVTComProtocoll::eSocketAccepted);
    EXPECT_EQ(c.fn_Disconnect(), 0);
    EXPECT_EQ(c.socket->selectedEvents, 0);
    EXPECT_EQ(c.socket->closeCalls, 1);
    EXPECT_EQ(c.fn_GetSocketStatus(), KVTComProtocoll::eSocketNotConnected);
}

// Without a factory there is no socket. Receiving, sending and disconnecting must all cope with
// that, and the send reports 0 bytes where a pong normally gives 8.
TEST(Socket, ConnectionWithoutSocketReceivesNothing) {
    KVTComProtocoll c(nullptr);
    c.OnReceive(0);
    EXPECT_EQ(c.SendPongMessage(), 0);
    EXPECT_EQ(c.fn_Disconnect(), 0);
}

}  // namespace
