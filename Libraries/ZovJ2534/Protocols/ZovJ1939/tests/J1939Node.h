#pragma once
// A J1939 node on a virtual CAN net for the library's tests: it claims an address, answers
// requests for parameter groups (single frames, broadcast or request-to-send transfers to the
// requester), receives single frames and both kinds of transfers, and misbehaves on demand:
// clear to send late, clear to send with 0 packets (hold), abort, silence, or a transfer of
// its own that stops half-way, aborts, sends packets twice or leaves them out; as a strict
// originator it aborts when a clear to send comes while a window is still being sent.

#include "Zov/J2534/ZovCanDrvApi.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace J1939Sim {

using Bytes = std::vector<uint8_t>;

struct NodeOptions {
    uint32_t net = 1;
    uint32_t baudIndex = 3;
    uint8_t address = 0x00;
    uint64_t name = 0x0000000000001234ull;
    bool claimAtStart = true;
    uint32_t claimAnswerDelayMs = 0;  // before answering a request for address claimed

    // Receiving a request-to-send transfer.
    enum class OnRts { Accept, Abort, Silent } onRts = OnRts::Accept;
    uint8_t window = 16;           // packets per clear to send
    // As J1939-21 has a receiver do it: also at most the number the sender's request to send
    // allows (its byte 4; 255 no limit).
    bool keepsSendersLimit = false;
    uint32_t firstCtsPacket = 1;   // the packet number the first clear to send names
    uint32_t holds = 0;            // clears to send with 0 packets before the first real one
    uint32_t holdGapMs = 20;
    uint32_t ctsDelayMs = 0;       // before each clear to send
    bool echoTransfers = false;    // sends every message received by transfer back to its sender
    uint32_t holdAtPacket = 0;     // a clear to send of 0 packets when this packet arrives; the
                                   // packets after it are dropped until it asks for them again

    // Sending.
    uint32_t bamGapMs = 2;
    uint32_t ctsTimeoutMs = 1250;  // T3 of the node's own transfers
    uint32_t stopAfterPackets = 0; // 0: whole transfers; else the node falls silent after n packets
    uint32_t abortAfterPackets = 0;  // else the node aborts its transfer (reason 2) after n packets
    std::vector<uint32_t> duplicatePackets;  // sent twice in a row (the first time they are sent)
    std::vector<uint32_t> dropPackets;       // left out the first time they are due
    std::vector<uint32_t> neverPackets;      // never sent
    uint32_t packetGapMs = 0;      // before each packet of a request-to-send transfer
    // As J1939-21 has it for an originator: a clear to send that comes while the packets of
    // the last one are still being sent ends the transfer with abort reason 4.
    bool strictCts = false;
};

struct Message {
    uint32_t pgn = 0;
    uint8_t priority = 0;
    uint8_t source = 0;
    uint8_t destination = 0;
    Bytes data;
    bool byTransfer = false;
};

class Node {
public:
    explicit Node(NodeOptions options);
    ~Node();

    bool Start(std::string& error);
    void Stop();

    // Answers a request for `pgn` with `data` (by broadcast when `broadcast`, else to the
    // requester; long ones by transfer).
    void Answer(uint32_t pgn, Bytes data, bool broadcast = false);

    // Sends on the bus from the caller's thread: 0 done, 1 the receiver aborted, 2 no clear to
    // send (or acknowledgment) in time, 3 send error.
    int SendSingle(uint32_t pgn, uint8_t destination, const Bytes& data, uint8_t priority = 6);
    int SendBroadcast(uint32_t pgn, const Bytes& data);
    int SendToPeer(uint32_t pgn, uint8_t destination, const Bytes& data);

    // The next message received (single frame or completed transfer) within `timeout`.
    bool NextMessage(Message& out, std::chrono::milliseconds timeout);
    // Connection management frames the node received (all of them, in order).
    std::vector<Bytes> ControlFrames() const;
    // The packet numbers of the clears to send the node received, in order.
    std::vector<uint32_t> ClearToSendNext() const;
    // Data transfer frames the node received: packet number and time stamp (100 us units).
    std::vector<std::pair<uint8_t, uint32_t>> DataPackets() const;
    // Sent once the node gave up its address to a node with a smaller NAME.
    bool LostAddress() const { return lost_.load(); }
    // Address claimed frames seen (cannot-claim frames included), by source address.
    std::vector<std::pair<uint8_t, uint64_t>> Claims() const;
    // Requests for address claimed received, and the node's answers to them put on the bus.
    uint32_t ClaimRequests() const { return claimRequests_.load(); }
    uint32_t ClaimAnswers() const { return claimAnswers_.load(); }
    uint8_t Address() const { return options_.address; }
    NodeOptions& Options() { return options_; }

private:
    struct Incoming {
        Message message;
        uint32_t size = 0, packets = 0, got = 0, inWindow = 0, window = 0;
        bool broadcast = false;
    };
    void Run();
    void OnFrame(const CMSG& f);
    void Post(std::function<void()> job);
    void Worker();
    uint32_t Write(uint32_t id, const uint8_t* data, uint8_t length);
    void SendCm(uint8_t to, std::initializer_list<uint8_t> head, uint32_t pgn);
    void SendCts(Incoming& in, uint32_t next);
    void Received(Message m);
    void SendClaim();

    NodeOptions options_;
    std::unique_ptr<CZovCanDrvApi> can_;
    std::mutex sendLock_;
    std::thread reader_, worker_;
    std::atomic<bool> running_{false};
    std::atomic<bool> lost_{false};
    std::atomic<bool> holding_{false};
    std::atomic<uint32_t> claimRequests_{0};
    std::atomic<uint32_t> claimAnswers_{0};

    mutable std::mutex lock_;
    std::condition_variable changed_;
    std::deque<Message> messages_;
    std::vector<Bytes> control_;
    std::vector<std::pair<uint8_t, uint32_t>> packets_;
    std::vector<std::pair<uint8_t, uint64_t>> claims_;
    std::deque<Bytes> forSender_;   // TP.CM frames for the node's own transfer
    std::map<uint32_t, std::pair<Bytes, bool>> answers_;
    std::map<uint32_t, Incoming> incoming_;  // by source << 8 | destination
    std::deque<std::function<void()>> jobs_;
};

}  // namespace J1939Sim
