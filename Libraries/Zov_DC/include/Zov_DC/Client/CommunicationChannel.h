#pragma once
// One client connection to the runtime (or, for one exchange, to the broker). Each exchange
// writes its request, reads exactly the answer the protocol prescribes and returns it as a
// message object, or throws a client exception (Exceptions.h). Integers go out big-endian and
// come back little-endian; texts are UTF-16LE without terminator.
//
// Each answer is read in the pieces the protocol gives it (a response's head, each unit, ...):
// the first bytes of a piece may take the time-out, the rest must follow within a second.
// Responses (200) and structure entries (700) are read by the message codec's readers
// (Zov/KVT/CommLayer/ResponseReader.h), the same that read them out of a stream in memory. A byte
// count the peer sends for a text is checked before it sizes anything; a count of items below 1
// announces none. Each message of a request goes out
// whole within the time-out, counted from the message's start (a socket that stores part of it
// is given the rest). When an exchange fails part-way (time-out, closed connection, an
// unexpected id or an impossible count) the rest of the answer is unknown, so the connection is
// closed: the next exchange cannot take a late answer for its own. An error answer (400) is read
// whole and leaves the connection open. An owner whose answers carry nothing to mistake (the
// heartbeat's pongs), or that ends what the runtime still does for the connection before it
// leaves it (a data channel's runs), keeps its connection instead (SetCloseOnFailure).
//
// Not safe for concurrent use: each owner calls its channel under its own lock. Only the
// time-out may be set by another thread meanwhile.

#include <Zov_DC/Client/Exceptions.h>
#include <Zov_DC/Client/Messages.h>
#include <Zov_DC/Client/SocketFactory.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Zov::DC {

// Receives the structure entries (702) that arrive while services run.
class IStructureCollector {
public:
    virtual ~IStructureCollector() = default;
    virtual void AddEntry(const CMessageOdxStructure* structure) = 0;
};

class CCommunicationChannel {
public:
    static constexpr int kDefaultTimeoutSeconds = 180;

    CCommunicationChannel();
    virtual ~CCommunicationChannel();
    CCommunicationChannel(const CCommunicationChannel&) = delete;
    CCommunicationChannel& operator=(const CCommunicationChannel&) = delete;

    // With replace, the current socket is dropped first; without it an existing socket stays.
    void UseSocketFactory(ISocketFactory* factory, bool replace);

    virtual int Connect(const std::u16string& host, unsigned port);
    virtual void Close();
    // Closes with a reset (nothing lingers): the runtime drops the connection at once, with the
    // runs of a data connection, rather than answering what it was asked first.
    virtual void Reset();
    // Whether a failed exchange closes the connection (the default) or leaves it as it is.
    void SetCloseOnFailure(bool close) { closeOnFailure_ = close; }
    // Whether an exchange failed since the connection was last made (and so closed it, or left
    // it out of step).
    bool FailedSinceConnect() const { return failedSinceConnect_; }
    // Whether the last failure left a connection that is open and in step: the failed exchange's
    // request went out whole and no byte of its answer came (a time-out while waiting for it).
    bool InStepAfterFailure() const { return atAnswerStart_; }
    // On such a connection: ServiceStopCyclic (110) past the answers still owed, each read whole
    // and dropped. True once its echo came: the runtime has ended the connection's runs. False
    // when it did not come within the time-out, an answer could not be read whole, or the
    // connection is not in step.
    virtual bool StopRunsAfterFailure();
    // The time-out may be changed from another thread while an exchange runs: its next wait
    // takes the new value.
    virtual void SetTimeout(int seconds) { timeout_.store(seconds); }
    virtual int GetTimeout() const { return timeout_.load(); }

    virtual std::unique_ptr<CMessageSessionStart> ReceiveSessionStart();
    virtual std::unique_ptr<CMessagePageLoad> StartDiagSessionEx(const CMessageStartDiagSessionEx* m);
    virtual std::unique_ptr<CMessageStartDataSession> StartDataSessionEx(const CMessageStartDataSessionEx* m);
    virtual std::unique_ptr<CMessageStartDataSession> StartErrorSession(const CMessageStartDataSessionEx* m);
    virtual std::unique_ptr<CMessageSocketClose> SocketClose(const CMessageSocketClose* m);
    virtual std::unique_ptr<CMessageStopSession> StopDiagSession(const CMessageStopDiagSession* m);
    virtual void SendOdxStructureCount(const CMessageOdxStructureCount* m);
    virtual void SendOdxStructure(const CMessageOdxStructure* m);
    virtual std::unique_ptr<CMessageOdxStructureCount> RequestOdxStructure(const CMessageRequestOdxStructure* m);
    virtual std::unique_ptr<CMessageOdxStructureCount> ReceiveOdxStructureCount(bool idRead);
    virtual std::unique_ptr<CMessageOdxStructure> ReceiveOdxStructure();
    // Null when no service awaits answers (flags 0x04 or 0x10).
    virtual std::unique_ptr<CMessageEndResponse> SendServiceCount(const CMessageServiceCount* m,
                                                                  IStructureCollector* collector);
    // The head alone, then each request datum and each datum of the second list through SendData.
    virtual void SendServiceEx(const CMessageStandardServiceEx* m);
    // One datum (1000) followed by `next`, the byte count of the next datum's value text (0 after
    // the last): each text's count travels ahead of it.
    virtual void SendData(const CMessageData* d, int64_t next);
    virtual std::unique_ptr<CMessageStdResponse> ReceiveStdResponse(bool idRead);
    // `count` is the running byte count of the unit's value text; the next unit's comes back in it.
    virtual std::unique_ptr<CMessageDataUnit> ReceiveDataUnit(int64_t& count);
    virtual std::unique_ptr<CMessageError> ReceiveError(bool idRead);
    virtual std::unique_ptr<CMessageServiceStopCyclic> ServiceStopCyclic(const CMessageServiceStopCyclic* m);
    virtual std::unique_ptr<CMessageUseOdxStructure> SuggestOdxStructure(const CMessageSuggestOdxStructure* m);
    virtual std::unique_ptr<CMessageLoadFile> LoadFile(const CMessageLoadFile* m);
    virtual std::unique_ptr<CMessageResponseKVT_DC> RequestKVT_DC(const CMessageRequestKVT_DC* m);
    virtual std::unique_ptr<CMessagePong> Ping(const CMessagePing* m);
    virtual std::unique_ptr<CMessageQueryECUVariantResponse> QueryECUVariant(const CMessageQueryECUVariant* m);
    virtual std::unique_ptr<CMessageGenerateTexttableMapping> GenerateTexttableMapping(
        const CMessageGenerateTexttableMapping* m);

    // Byte helpers: reads little-endian, writes big-endian, texts UTF-16LE.
    static int64_t ReadLong(const uint8_t* bytes, size_t offset);
    static void WriteLong(uint8_t* bytes, size_t offset, int64_t value);
    static std::u16string ReadString(const uint8_t* bytes, size_t offset, int64_t byteCount);
    static void WriteString(uint8_t* bytes, size_t offset, int64_t byteCount, const std::u16string& text);
    static int64_t GetByteLength(const std::u16string& text) { return int64_t(text.size()) * 2; }

private:
    template <class Exchange>
    auto Guarded(Exchange&& exchange) -> decltype(exchange());
    void Require(const void* message);
    // Records a failure of the outermost exchange and, by the owner's choice, closes.
    void AfterFailure(bool atAnswerStart);
    // Reads the rest of an answer of the data port whose id was read, and drops it.
    void SkipAnswer(int64_t id);
    void SendBytes(const std::vector<uint8_t>& bytes);
    // One read of an answer: exactly `count` bytes, else a time-out (see ReceiveExact).
    void Receive(uint8_t* out, size_t count);
    std::vector<uint8_t> ReceiveBytes(int64_t count, int64_t messageId);
    int64_t ReceiveLong();
    void ExpectId(int64_t id);
    static void CheckId(int64_t got, int64_t id);
    // A byte count the peer announced for a text of message `messageId`.
    int64_t CheckedCount(int64_t count, int64_t messageId) const;
    std::u16string ReceiveText(int64_t count, int64_t messageId);
    // The message codec's source of an answer's fields: this connection, each piece one read.
    auto AnswerFields();

    // Exactly `count` bytes, through the read-ahead: the first piece may take `timeoutSeconds`
    // (negative: no limit), each later one must follow within a second, all of them within
    // `timeoutSeconds`.
    bool ReceiveExact(uint8_t* out, size_t count, int timeoutSeconds);
    void DropReadAhead();

    std::unique_ptr<Zov::Socket::ISocket> socket_;
    std::atomic<int> timeout_{kDefaultTimeoutSeconds};
    bool closeOnFailure_ = true;
    bool failedSinceConnect_ = false;
    bool atAnswerStart_ = false;
    // The outermost exchange under way: how deep exchanges run in one another, whether a byte of
    // its answer (of the message now read, where an answer is several) came, and whether a
    // message of its request went out only in part.
    int depth_ = 0;
    bool answerBegun_ = false;
    bool requestCut_ = false;
    // Bytes received beyond the field being read: an answer's many small fields cost one read
    // each burst, not a wait and a read each. Dropped whenever the connection changes.
    std::vector<uint8_t> readAhead_;
    size_t readPos_ = 0;
};

}  // namespace Zov::DC
