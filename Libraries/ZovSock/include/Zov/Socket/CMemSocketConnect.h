#pragma once
// One end of an in-process connection. Sending on one end pushes the bytes straight into the
// other end's receive buffer. The links between ends and the pushes in progress are guarded by
// one process-wide lock, so that two ends disconnecting at the same moment cannot deadlock and
// an end is never destroyed while its peer is still pushing into it.

#include <Zov/Platform/Event.h>
#include <Zov/Socket/CBuffer.h>
#include <Zov/Socket/ISocketConnect.h>

#include <atomic>
#include <chrono>

namespace Zov::Socket {

class CMemSocketConnect : public ISocketConnect {
public:
    CMemSocketConnect();
    // Ends the connection and waits for pushes into this end that are still running.
    ~CMemSocketConnect() override;
    CMemSocketConnect(const CMemSocketConnect&) = delete;
    CMemSocketConnect& operator=(const CMemSocketConnect&) = delete;

    // Links both ends; false when either is connected elsewhere or the peer is no memory end.
    bool ConnectTo(ISocketConnect* peer) override;
    // Breaks the link to peer (both sides) and signals both disconnect events.
    bool DisconnectFrom(ISocketConnect* peer) override;
    // Called by the peer: stores the bytes in this end's buffer. With a time-out other than 0 a
    // full buffer is waited on (seconds, -1 without limit) until it has room; a time-out or a
    // disconnect gives -1. Returns the count stored by the first write that stored any, possibly
    // fewer than given, never 0 (length 0 aside).
    int PushData(const void* data, int length, int timeout) override;
    bool SwitchConnection(ISocketConnect* oldPeer, ISocketConnect* newPeer) override;
    // With a buffer: peeks up to length received bytes and sets length to the count; without:
    // sets length to the count received.
    bool GetRawData(char* buffer, int& length) override;
    // Puts the bytes in front of the received ones.
    int MergeRawData(char* data, int length) override;
    virtual bool Disconnect();

    bool IsConnected() const;
    // True when the peer has gone and every byte it sent has been read.
    bool PeerGoneAndDrained();
    CBuffer& ReceiveBuffer() { return m_buffer; }

    // Moves from's connection to `to`: from's peer is linked to `to` instead, without the peer
    // seeing a disconnect. Returns once no push into `from` is running any more, so its buffered
    // bytes are final. False when from has no peer or `to` is connected.
    static bool HandOver(CMemSocketConnect* from, CMemSocketConnect* to);

    // A time-out in seconds (-1: none) as a wait duration.
    static std::chrono::milliseconds WaitDuration(int timeoutSeconds);

protected:
    enum class WaitResult { Ready, TimedOut, Disconnected };

    // Sends to the current peer, keeping it alive meanwhile and following a hand-over; -1 with
    // *notConnected set when there is no peer.
    int SendToPeer(const void* data, int length, int timeout, bool* notConnected);
    // Waits until bytes are buffered, the connection ends or the time-out passes.
    WaitResult WaitForData(std::chrono::milliseconds timeout);
    // Disconnects and waits until no push into this end is running. Classes that override
    // PushData or OnPeerDisconnected call it first in their destructors.
    void EndConnection();
    // The peer ended the connection; runs on the peer's thread while this end is kept alive.
    virtual void OnPeerDisconnected() {}

    Zov::Platform::Event& DisconnectEvent() { return m_disconnect; }

private:
    void WaitUntilNoPushes();
    static void EndInbound(CMemSocketConnect* end);

    // Manual reset (set while disconnected), so that the owner's waits and a pushing peer's wait
    // all see it.
    Zov::Platform::Event m_disconnect{Zov::Platform::Event::ResetMode::Manual};
    // Changed under the process-wide link lock; atomic so that IsConnected, asked on every send
    // and receive, needs no lock.
    std::atomic<CMemSocketConnect*> m_peer{nullptr};
    CBuffer m_buffer;
    // Pushes into this end in progress: raised under the link lock (so that the end cannot go
    // meanwhile), lowered without it by EndInbound.
    std::atomic<int> m_inbound{0};
    // The processor that the peer's thread last pushed bytes from (-1: none yet). The thread that
    // answers a request usually runs there again: a reader on the same processor does not look
    // for its answer, as the writer cannot run while it looks.
    std::atomic<int> m_writerCpu{-1};
};

}  // namespace Zov::Socket
