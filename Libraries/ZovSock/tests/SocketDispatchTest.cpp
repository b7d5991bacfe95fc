// The per-thread notification dispatch: events raised anywhere run on the owning thread, events
// of closed sockets are dropped, and the window lives exactly as long as the thread has sockets.
#include "MessagePump.h"

#include <Zov/Socket/CAsyncSocketEx.h>
#include <Zov/Socket/SocketErrors.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using namespace Zov::Socket;
using namespace std::chrono_literals;

namespace {

// Record appends to calls and threads without a lock, so a test may read them only when no other
// thread can be inside a handler.
class ProbeSocket : public CAsyncSocketEx {
public:
    std::vector<std::string> calls;
    std::vector<std::thread::id> threads;
    int lastError = 0;

    using CAsyncSocketEx::AsyncEvent;
    void Record(const char* what, int error) {
        calls.emplace_back(what);
        threads.push_back(std::this_thread::get_id());
        lastError = error;
    }
    void OnReceive(int e) override { Record("receive", e); }
    void OnSend(int e) override { Record("send", e); }
    void OnOutOfBandData(int e) override { Record("oob", e); }
    void OnAccept(int e) override { Record("accept", e); }
    void OnConnect(int e) override { Record("connect", e); }
    void OnClose(int e) override { Record("close", e); }
};

// Packs the event into the low 16 bits and the error into the high 16: event 1 with error 2 gives
// 0x00020001. An event above 0xFFFF would run into the error.
long LParamOf(long event, int error) { return long(uint32_t(event) | uint32_t(error) << 16); }

TEST(SocketDispatch, EachEventKindReachesItsHandlerWithTheError) {
    Zov::Platform::MessageLoop loop;
    ProbeSocket socket;
    // DoCallBack is given only a handle, so the socket has to be registered under it first. The
    // calls below run the handlers directly, without pumping the loop.
    CAsyncSocketEx::AttachHandle(socket.GetHandle(), &socket, 0);
    const struct {
        long event;
        const char* call;
    } cases[] = {{FD_READ, "receive"}, {FD_WRITE, "send"},   {FD_OOB, "oob"},
                 {FD_ACCEPT, "accept"}, {FD_CONNECT, "connect"}, {FD_CLOSE, "close"}};
    for (const auto& c : cases) {
        socket.calls.clear();
        CAsyncSocketEx::DoCallBack(socket.GetHandle(), LParamOf(c.event, WSAECONNRESET));
        ASSERT_EQ(socket.calls.size(), 1u) << c.call;
        EXPECT_EQ(socket.calls[0], c.call);
        EXPECT_EQ(socket.lastError, WSAECONNRESET);
    }
    socket.calls.clear();
    // An event value that matches none of the six cases must reach no handler, and neither must
    // handle 0.
    CAsyncSocketEx::DoCallBack(socket.GetHandle(), LParamOf(64, 0));
    CAsyncSocketEx::DoCallBack(0, 0);
    EXPECT_TRUE(socket.calls.empty());
    CAsyncSocketEx::DetachHandle(socket.GetHandle(), 0);
}

TEST(SocketDispatch, EventsRaisedOnOtherThreadsRunOnTheOwningThread) {
    // The loop has to exist before AttachHandle, since a thread without one gets no notification
    // window. Declared first, it also outlives the socket.
    Zov::Platform::MessageLoop loop;
    ProbeSocket socket;
    CAsyncSocketEx::AttachHandle(socket.GetHandle(), &socket, 0);
    std::vector<std::thread> raisers;
    for (int i = 0; i < 4; ++i)
        raisers.emplace_back([&] {
            for (int j = 0; j < 25; ++j) socket.AsyncEvent(FD_READ);
        });
    // Joining before the loop runs means that all 4 x 25 = 100 reads are raised while nothing is
    // dispatched. It works only because raising FD_READ does not wait for its handler.
    for (auto& t : raisers) t.join();
    ASSERT_TRUE(PumpUntil(loop, [&] { return socket.calls.size() == 100; }));
    for (const auto& id : socket.threads) EXPECT_EQ(id, std::this_thread::get_id());
    CAsyncSocketEx::DetachHandle(socket.GetHandle(), 0);
}

TEST(SocketDispatch, AcceptIsHandledBeforeTheRaisingThreadGoesOn) {
    Zov::Platform::MessageLoop loop;
    ProbeSocket socket;
    CAsyncSocketEx::AttachHandle(socket.GetHandle(), &socket, 0);
    std::atomic<bool> returned{false};
    std::thread raiser([&] {
        socket.AsyncEvent(FD_ACCEPT);
        returned = true;
    });
    // Unlike a read, an accept holds its raising thread until the handler has run here. The loop
    // must therefore be pumped before the join; joining first would leave both threads waiting for
    // each other.
    ASSERT_TRUE(PumpUntil(loop, [&] { return returned.load(); }));
    raiser.join();
    ASSERT_EQ(socket.calls.size(), 1u) << "handled by the time AsyncEvent returned";
    EXPECT_EQ(socket.calls[0], "accept");
    CAsyncSocketEx::DetachHandle(socket.GetHandle(), 0);
}

TEST(SocketDispatch, EventOfASocketClosedBeforeDeliveryIsDropped) {
    Zov::Platform::MessageLoop loop;
    ProbeSocket keeper;  // keeps the thread's window alive
    CAsyncSocketEx::AttachHandle(keeper.GetHandle(), &keeper, 0);
    auto socket = std::make_unique<ProbeSocket>();
    const unsigned int handle = socket->GetHandle();
    CAsyncSocketEx::AttachHandle(handle, socket.get(), 0);
    socket->AsyncEvent(FD_READ);
    // The read raised above is still queued, as the loop has not run since. Killing the socket
    // must make that event come to nothing when it is delivered later.
    CAsyncSocketEx::KillSocket(handle, socket.get());
    // A second argument of 1 looks among the dead sockets, while 0, as used further down, looks
    // among the attached ones.
    EXPECT_NE(CAsyncSocketEx::LookupHandle(handle, 1), nullptr) << "known dead until its queued events passed";
    // The object is freed with its event still queued, so delivery has to go by the handle and
    // must not touch the old pointer.
    socket.reset();
    // The dead-socket message clears it once the loop gets to it (however late under load).
    EXPECT_TRUE(PumpUntil(loop, [&] { return CAsyncSocketEx::LookupHandle(handle, 1) == nullptr; }));
    EXPECT_TRUE(keeper.calls.empty());
    CAsyncSocketEx::DetachHandle(keeper.GetHandle(), 0);
}

TEST(SocketDispatch, WindowLivesWhileTheThreadHasSockets) {
    Zov::Platform::MessageLoop loop;
    ProbeSocket first;
    ProbeSocket second;
    EXPECT_EQ(first.NotificationWindow(), 0u);
    CAsyncSocketEx::AttachHandle(first.GetHandle(), &first, 0);
    CAsyncSocketEx::AttachHandle(second.GetHandle(), &second, 0);
    const auto window = first.NotificationWindow();
    ASSERT_NE(window, 0u);
    EXPECT_EQ(second.NotificationWindow(), window) << "one window per thread";
    // Left in the queue on purpose: the loop is not pumped until both sockets are detached and the
    // window is gone.
    second.AsyncEvent(FD_READ);
    CAsyncSocketEx::DetachHandle(first.GetHandle(), 0);
    CAsyncSocketEx::DetachHandle(second.GetHandle(), 0);
    // The last socket took the window and its queued notification with it.
    EXPECT_FALSE(Zov::Platform::PostMessage(window, kSocketEventMessage, second.GetHandle(), FD_READ));
    // The same socket returns under the same handle, so a notification that had outlived the old
    // window would find it again and show up in calls during the 50 ms of pumping.
    CAsyncSocketEx::AttachHandle(second.GetHandle(), &second, 0);
    PumpFor(loop, 50ms);
    EXPECT_TRUE(second.calls.empty());
    EXPECT_NE(second.NotificationWindow(), window) << "a new window for the next socket";
    CAsyncSocketEx::DetachHandle(second.GetHandle(), 0);
}

TEST(SocketDispatch, UnknownHandleGoesToTheSocketBeingAccepted) {
    Zov::Platform::MessageLoop loop;
    ProbeSocket accepting;
    // Until its real handle is known, the socket that is to take a connection is registered under
    // the placeholder.
    CAsyncSocketEx::AttachHandle(kAcceptPlaceholderHandle, &accepting, 0);
    // Stands for a new connection's handle that no socket is registered under. The first event for
    // it moves the accepting socket from the placeholder to this handle and is then delivered to
    // it.
    const unsigned int newHandle = accepting.GetHandle() + 1000;
    CAsyncSocketEx::DoCallBack(newHandle, FD_READ);
    ASSERT_EQ(accepting.calls.size(), 1u);
    EXPECT_EQ(CAsyncSocketEx::LookupHandle(newHandle, 0), &accepting);
    EXPECT_EQ(CAsyncSocketEx::LookupHandle(kAcceptPlaceholderHandle, 0), nullptr);
    // Detached under the new handle, because that is where the event moved the registration.
    CAsyncSocketEx::DetachHandle(newHandle, 0);
}

TEST(SocketDispatch, QueuedNotificationsAreProcessedInOrder) {
    Zov::Platform::MessageLoop loop;
    ProbeSocket socket;
    CAsyncSocketEx::AttachHandle(socket.GetHandle(), &socket, 0);
    CAsyncSocketEx::AuxQueueAdd(kSocketEventMessage, socket.GetHandle(), FD_READ);
    CAsyncSocketEx::AuxQueueAdd(kSocketEventMessage, socket.GetHandle(), FD_CLOSE);
    // The notifications added above wait until this call, which runs their handlers itself, with
    // no pumping of the loop, and returns how many it processed.
    EXPECT_EQ(CAsyncSocketEx::ProcessAuxQueue(), 2);
    EXPECT_EQ(socket.calls, (std::vector<std::string>{"receive", "close"}));
    CAsyncSocketEx::DetachHandle(socket.GetHandle(), 0);
}

TEST(SocketDispatch, HandlesAreUniqueAndNeverTheReservedValues) {
    ProbeSocket a;
    ProbeSocket b;
    // A copy needs a handle of its own: events are matched to sockets by handle, so two objects
    // sharing one could not be told apart.
    ProbeSocket copy(a);
    EXPECT_NE(a.GetHandle(), b.GetHandle());
    EXPECT_NE(copy.GetHandle(), a.GetHandle());
    for (const auto* s : {&a, &b, &copy}) {
        EXPECT_NE(s->GetHandle(), 0u);
        EXPECT_NE(s->GetHandle(), kAcceptPlaceholderHandle);
    }
}

TEST(SocketDispatch, ThreadWithoutLoopDropsEvents) {
    std::thread worker([] {
        ProbeSocket socket;
        CAsyncSocketEx::AttachHandle(socket.GetHandle(), &socket, 0);
        // Attaching on a thread that has no MessageLoop leaves the socket without a window, so its
        // events have nowhere to go.
        EXPECT_EQ(socket.NotificationWindow(), 0u);
        socket.AsyncEvent(FD_READ);
        // With a loop, an accept waits for its handler. Here nothing could ever run it, so the
        // call has to return at once or the join below would never end.
        socket.AsyncEvent(FD_ACCEPT);
        EXPECT_TRUE(socket.calls.empty());
        CAsyncSocketEx::DetachHandle(socket.GetHandle(), 0);
    });
    worker.join();
}

}  // namespace
