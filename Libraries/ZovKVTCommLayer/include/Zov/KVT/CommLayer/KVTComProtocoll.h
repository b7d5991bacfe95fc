#pragma once
// One server-side connection of the client/server message protocol. It owns an event-driven
// socket, cuts the received byte stream into messages by their ids (there is no length prefix: a
// message's length follows from its id and its inner length fields), parses each into its record
// and hands it to one virtual handler per kind; it also writes every message the server sends.
// The runtime's connection classes derive from it and override the handlers; the handlers here do
// nothing.

#include <Zov/KVT/CommLayer/MessageRecords.h>
#include <Zov/KVT/CommLayer/WireCodec.h>
#include <Zov/KVT/Communication/ISocketFactory.h>
#include <Zov/Socket/ISocketAsync.h>
#include <Zov/Socket/ISocketEventHandler.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class KVTComProtocoll : public Zov::Socket::ISocketEventHandler {
public:
    // 0 is "not connected"; the owner sets the other values (the runtime sets 2 once it accepted
    // the connection).
    enum e_SocketStatus : int32_t { eSocketNotConnected = 0, eSocketAccepted = 2 };

    // Offsets a reader leaves in its in/out offset instead of the end of the message.
    static constexpr int64_t kIncompleteMessage = -1;
    static constexpr int64_t kMalformedMessage = -2;

    // Bytes asked of the socket per receive notification.
    static constexpr int kReceiveSize = 8192;

    // Why a well-formed stream was given up on receiving (see OnReceive).
    enum class e_ReceiveRefusal { ePendingBytesLimit, eNoMemory };

    explicit KVTComProtocoll(Zov::KVT::Communication::ISocketFactory* factory = nullptr);
    ~KVTComProtocoll() override;

    KVTComProtocoll(const KVTComProtocoll&) = delete;
    KVTComProtocoll& operator=(const KVTComProtocoll&) = delete;

    // --- Socket notifications --------------------------------------------------------------
    // Reads what the socket has (at most the receive size), dispatches every complete message and
    // keeps the incomplete tail. Bytes that a session start's hand-over left behind are dispatched
    // by the next receive even when the socket has nothing new.
    // The stream is given up, and the connection closed (OnReceiveRefused, then OnClose with
    // WSAENOBUFS), when its incomplete message cannot be kept: the unfinished messages of the
    // process would pass their bound (PendingBytes.h), or memory for it, or for what a handler
    // does with a message, cannot be had. A handler that has had the connection destroyed, or
    // handed it to another thread, throws nothing afterwards.
    void OnReceive(int error) override;
    // The peer closed: closes the socket and drops an incomplete message that can no longer end.
    void OnClose(int error) override;
    // The socket has room again: sends what waits in the send backlog.
    void OnSend(int error) override;

    // Replaces the socket with a new one from the factory (none when the factory is null).
    virtual void CreateSocket(Zov::KVT::Communication::ISocketFactory* factory);

    // --- Handlers, one per kind of received message ------------------------------------------
    virtual void fn_OnServiceCountMessage(ServiceCountMessage message);
    virtual void fn_OnChangePageMessage(ChangePageMessage message);
    virtual void fn_OnStartDiagMessage(StartDiagMessage message);
    virtual void fn_OnStopDiagMessage();
    virtual void fn_OnStartProgramMessage(StartProgramMessage message);
    virtual void fn_OnTraceMessage(TraceMessage message);
    // Runs after the connection released its lock; the handler may destroy the connection.
    virtual void fn_OnSocketCloseMessage();
    // 600, 601 and 603 (value 0) and 602. Returning false means this thread has let go of the
    // connection: the handler has had it destroyed, or has handed it to another thread, which
    // reads the rest of the stream. Nothing of the object is touched afterwards.
    virtual bool OnSessionStart(int64_t session, int64_t value);
    virtual void OnStartDiagSessionExMessage(const StartDiagSessionExMessage& message);
    // 606; false as for OnSessionStart.
    virtual bool OnDataSessionStartExMessage(const DataSessionStartExMessage& message);
    virtual void OnOdxStructureMessage(const OdxStructureMessage& message);
    virtual void OnRequestOdxStructureMessage(const RequestOdxStructureMessage& message);
    virtual void OnServiceStopCyclicMessage(const ServiceStopCyclicMessage& message);
    virtual void OnSuggestOdxStructureMessage(SuggestOdxStructureMessage& message);
    virtual void OnLoadFileMessage(const LoadFileMessage& message);
    virtual void OnRequestIdentity(const IdentityRequestMessage& message);
    virtual void OnPing(const PingMessage& message);
    virtual void OnChannelStayOpen(const ChannelStayOpenMessage& message);
    virtual void OnQueryEcuVariant(const QueryEcuVariantMessage& message);
    virtual void OnGenerateTexttableMapping(const GenerateTexttableMappingMessage& message);

    // --- Connection state ----------------------------------------------------------------------
    int fn_Disconnect();
    e_SocketStatus fn_GetSocketStatus() const { return m_status; }
    void SetSocketStatus(e_SocketStatus status) { m_status = status; }

    // The longest client message kept while it is incomplete; a message announcing more is a
    // protocol violation that closes the connection.
    size_t GetMaxMessageSize() const { return m_maxMessageSize; }
    void SetMaxMessageSize(size_t size) { m_maxMessageSize = size; }
    // Bytes of an incomplete message kept until the rest arrives (never more than the limit).
    size_t GetKeptByteCount() const;
    // The bound on what the unfinished messages of the process hold together, as this connection
    // applies it (ZOV_KVT_MAX_PENDING_BYTES when it was made).
    size_t GetMaxPendingBytes() const;
    // Bytes asked of the socket per receive notification (kReceiveSize after CreateSocket). A
    // smaller size lets a connection take a smaller share of the thread that serves its socket:
    // what it does not read now stays in the socket, which reports it again after the thread's
    // other sockets had their turn.
    void SetReceiveSize(int bytes) { m_receiveSize = bytes > 0 ? bytes : kReceiveSize; }
    int GetReceiveSize() const { return m_receiveSize; }

    // --- Readers: (stream, offset of the message's id, stream length, in/out offset) ------------
    // Each advances the offset past its message and calls the message's handler, or sets the
    // offset to kIncompleteMessage (more bytes needed) or kMalformedMessage.
    void fn_receiveServiceCountMessage(const uint8_t* bytes, int64_t at, int64_t total, int64_t& offset);
    void fn_receiveChangePageMessage(const uint8_t* bytes, int64_t at, int64_t total, int64_t& offset);
    void fn_receiveStartDiagnosticSession(const uint8_t* bytes, int64_t at, int64_t total, int64_t& offset);
    void fn_receiveStopDiagnosticSession(const uint8_t* bytes, int64_t at, int64_t total, int64_t& offset);
    void fn_receiveStartProgramMessage(const uint8_t* bytes, int64_t at, int64_t total, int64_t& offset);
    void ReceiveServiceStopCyclicMessage(const uint8_t* bytes, int64_t at, int64_t total, int64_t& offset);
    void ReceiveQueryECUVariantMessage(const uint8_t* bytes, int64_t at, int64_t total, int64_t& offset);
    void ReceiveGenerateTexttableMappingMessage(const uint8_t* bytes, int64_t at, int64_t total, int64_t& offset);
    void ReceiveStartDiagnosticSessionExMesssage(const uint8_t* bytes, int64_t at, int64_t total, int64_t& offset);
    void fn_receiveTraceMessage(const uint8_t* bytes, int64_t at, int64_t total, int64_t& offset);
    bool fn_receiveSessionStartMessage(const uint8_t* bytes, int64_t at, int64_t total, int64_t& offset);
    bool fn_receiveErrorSessionStartMessage(const uint8_t* bytes, int64_t at, int64_t total, int64_t& offset);
    bool fn_receiveDataSessionStartMessage(const uint8_t* bytes, int64_t at, int64_t total, int64_t& offset);
    bool fn_receiveTraceSessionStartMessage(const uint8_t* bytes, int64_t at, int64_t total, int64_t& offset);
    void fn_receiveSocketCloseMessage(const uint8_t* bytes, int64_t at, int64_t total, int64_t& offset);
    bool ReceiveDataSessionStartExMessage(const uint8_t* bytes, int64_t at, int64_t total, int64_t& offset);
    void ReceiveChannelStayOpenMessage(const uint8_t* bytes, int64_t at, int64_t total, int64_t& offset);
    void ReceiveOdxStructureMessage(const uint8_t* bytes, int64_t at, int64_t total, int64_t& offset);
    void ReceiveRequestOdxStructureMessage(const uint8_t* bytes, int64_t at, int64_t total, int64_t& offset);
    void ReceiveOdxStructureCountMessage(const uint8_t* bytes, int64_t at, int64_t total, int64_t& offset);
    void ReceiveSuggestOdxStruvtureMessage(const uint8_t* bytes, int64_t at, int64_t total, int64_t& offset);
    void ReceiveLoadFileMessage(const uint8_t* bytes, int64_t at, int64_t total, int64_t& offset);
    void ReceiveRequestIdentityMessage(const uint8_t* bytes, int64_t at, int64_t total, int64_t& offset);
    void ReceivePingMessage(const uint8_t* bytes, int64_t at, int64_t total, int64_t& offset);

    // --- Writers: each builds its message in one buffer and sends it ---------------------------
    // Each returns what send returned (bytes or -1), but fn_SendErrorMessage always returns 0 and
    // SendOdxStructureCountMessage the sum over its messages.
    int SendServiceStopCyclicMessage();
    int SendQueryEcuVariantResponseMessage(const QueryEcuVariantMessageResponse& message);
    int SendGenerateTexttableMappingMessage(const GenerateTexttableMappingMessage& message);
    // The response, then each of its children as a 200 message of its own. secondBytes writes
    // units that have second bytes in form 1001.
    int fn_SendStdResponseMessage(const StdResponseMessage& message, bool secondBytes);
    int SendEndResponseMessage(bool last);
    int SendPageLoadMessage();
    int fn_SendErrorMessage(const ErrorMessage& message);
    int SendSessionStartMessage(int64_t session);
    // The bare 602 (id only) that tells a client its session is in place.
    int SendDataSessionStartMessage();
    int SendSessionStopMessage();
    int SendSocketCloseMessage();
    int SendOdxStructureMessage(const OdxStructureMessage& message);
    int SendOdxStructureCountMessage(const OdxStructureCountMessage& message);
    int SendUseOdxStructureMessage(const UseOdxStructureMessage& message);
    int SendLoadFileMessage(const LoadFileMessage& message);
    int SendIdentityResponseMessage(const IdentityResponseMessage& message);
    int SendPongMessage();

    // --- Byte helpers (the caller guarantees the bytes exist) -----------------------------------
    static int64_t fn_getLongFromByteArray(const uint8_t* bytes, int64_t offset);  // big-endian
    static void SetByteArrayFromLong(uint8_t* buffer, int64_t offset, int64_t value);  // little-endian
    static void SetByteArrayFromString(uint8_t* buffer, int64_t offset, const std::u16string& text);
    static std::u16string fn_readUTF16StringFromBuffer(const uint8_t* bytes, int64_t offset, int64_t byteCount);
    static void SetByteArrayFromArray(uint8_t* buffer, int64_t offset, const std::vector<uint8_t>& bytes);
    static void fn_readByteArrayFromBuffer(const uint8_t* bytes, int64_t offset, int64_t length,
                                           std::vector<uint8_t>& array);

protected:
    // Sends all bytes, retrying a chunk the socket takes nothing of at most 50 times 1 ms apart;
    // the byte count, 0 without a socket or bytes, or -1 when the socket failed or stayed full.
    // With a send backlog (SetSendBacklogLimit) a socket that is full takes nothing of the caller's
    // time: what it does not take waits, whole messages in order, until it has room (OnSend). A
    // message is sent whole or the stream is given up: once a message was cut off, or the backlog
    // would pass its limit, nothing more is sent, the socket is shut down where it can be (the peer
    // sees the close) and OnSendAbandoned reports it; every later send returns -1.
    int send(const void* data, int length, int flags);
    int send(const std::vector<uint8_t>& message) { return send(message.data(), int(message.size()), 0); }
    // While set, the messages sent are kept, in order, and go to the socket together in one send
    // when it is cleared (or the connection closes): a delivery of several messages reaches the
    // peer in one piece, which wakes its reader once and takes the sender through the transmit
    // path once. A kept message counts as sent; a failure shows when they go out (see send).
    void HoldSends(bool hold);
    // Bytes that may wait for a slow reader; 0 (the default) keeps none and retries as above.
    void SetSendBacklogLimit(size_t bytes);
    size_t GetSendBacklog() const;
    // Whether the stream was given up (see send): nothing more reaches the peer.
    bool HasSendFailed() const;
    // The stream was given up (see send), on the sending thread, with no lock of this object held.
    virtual void OnSendAbandoned(size_t waitingBytes);
    // Called on the receiving thread with no lock of this object held, just before the connection
    // is closed; the default does nothing.
    virtual void OnReceiveRefused(e_ReceiveRefusal why);
    // Drops an incomplete message that can no longer end (the peer closed).
    void DropIncompleteMessage();
    // Closes the socket under the send side's lock, so no send runs on a socket being closed.
    void CloseSocket();

    Zov::Socket::ISocketAsync* m_pSocket = nullptr;  // owned

private:
    struct ReceiveState;

    // The reading of one message by its reader (KVTComProtocollReceive.cpp).
    class MessageRead;
    MessageRead ReadMessageAt(const uint8_t* bytes, int64_t at, int64_t total, int64_t& offset);
    // Reads the message at p; false when a handler has had this connection destroyed.
    bool Dispatch(int64_t id, const uint8_t* bytes, int64_t p, int64_t total, int64_t& offset);
    // How a receive turned out (KVTComProtocollReceive.cpp).
    enum class ReceiveOutcome { eReceived, eNothingNew, eFailed, eRefused };
    enum class ScanEnd { eKept, eLetGo, eSocketClose, eMalformed, eRefused };
    // Appends what the socket has to the kept bytes.
    ReceiveOutcome ReceiveMore(ReceiveState& state);
    // Receives and dispatches what is complete, under the receive lock; throws std::bad_alloc.
    ScanEnd ReceiveAndScan(ReceiveState& state);
    // Gives the stream up (see OnReceive), with the receive lock released.
    void RefuseStream(e_ReceiveRefusal why);
    void ReleaseSocket();

    e_SocketStatus m_status = eSocketNotConnected;
    // The kept bytes and their lock live apart from the object, so that a handler may destroy the
    // connection while a receive still holds the lock.
    std::shared_ptr<ReceiveState> m_receive;
    int m_receiveSize = kReceiveSize;
    // Stream length the last incomplete message needs (set by the readers).
    size_t m_incompleteNeeds = 0;
    size_t m_maxMessageSize = Zov::KVT::CommLayer::MaxMessageSizeSetting();

    // Writes as much of the bytes as the socket takes now; false on a socket error.
    bool WriteSomeLocked(const uint8_t* bytes, size_t length, size_t& written, int flags);
    // Gives up the stream (see send); answers the bytes that were waiting.
    size_t AbandonLocked();
    // Sends the bytes as send does, without the hold; adds the bytes given up to abandoned.
    int SendLocked(const uint8_t* bytes, size_t length, int flags, size_t& abandoned);
    // Sends the messages kept by HoldSends in one piece, as SendLocked does.
    int FlushHeldLocked(int flags, size_t& abandoned);
    // A connection that closes sends the messages still held first, as a socket sends what it
    // has before its end.
    void SendHeldBeforeClose();

    // The send side. Lock order: a connection's receive lock, then its owner's locks around
    // sends, then this one; under it only the socket layer's own locks, which are leaves. The
    // whole chain of a request: the runtime's Runtime/ZovKVTLockOrder.h.
    mutable std::mutex m_outLock;
    std::vector<uint8_t> m_backlog;  // whole messages not yet taken by the socket
    size_t m_backlogSent = 0;        // bytes at the front of m_backlog already sent
    size_t m_backlogLimit = 0;
    bool m_sendAbandoned = false;
    bool m_holdSends = false;
    std::vector<uint8_t> m_held;  // whole messages kept while sends are held
};
