#pragma once
// The receiving side of the J1939-21 transport protocol (broadcast announce and request to
// send / clear to send) and of NMEA 2000 fast packets, run by a handle's receive thread only.
// Sessions are keyed by source, destination and (fast packets) sequence counter. They have no
// time-out: each lives until its message is complete, an abort or a new announcement with the
// same key. One that cannot be completed is dropped without a word to the application.

#include "J1939Config.h"
#include "J1939Defs.h"

#include "Zov/CanDrv/ZovCanDrv.h"

#include <cstdint>
#include <map>
#include <vector>

namespace Zov::J1939 {

class Channel;

// What the receive side needs to know of the handle's own address.
struct OwnAddress {
    bool claimed = false;  // claim state 2 or more
    uint8_t address = kNullAddress;
    bool owner = false;    // this handle answers for the address
    bool AnswersFor(uint8_t destination) const { return claimed && owner && destination == address; }
    bool Is(uint8_t destination) const { return claimed && destination == address; }
};

class TransportReceiver {
public:
    void OnConnectionManagement(Channel& channel, const CMSG& frame, const Header& header, const OwnAddress& own,
                                const HandleConfig& config);
    void OnDataTransfer(Channel& channel, const CMSG& frame, const Header& header, const OwnAddress& own,
                        const HandleConfig& config);
    void OnFastPacket(Channel& channel, const CMSG& frame, const Header& header);
    void DropAll() { sessions_.clear(); }

private:
    enum class Kind : uint8_t { Rts, Broadcast, Fast };
    struct Session {
        Kind kind = Kind::Rts;
        Header header;
        uint32_t size = 0;
        uint32_t packets = 0;   // TP: packets; fast packet: last frame number
        uint32_t window = 0;    // packets per clear to send
        // Request to send to this handle's address: the packets the last clear to send asked
        // for, the highest one of them received so far (packets come in order, so one at or
        // below it is a duplicate), and the repeated requests for the same missing packet.
        uint32_t windowFirst = 1, windowLast = 0, windowSeen = 0;
        uint32_t retransmitFrom = 0, retransmits = 0;
        uint32_t expected = 1;  // fast packet: next frame number
        std::vector<bool> received;
        std::vector<uint8_t> data;
    };
    static uint32_t Key(Kind kind, uint8_t source, uint8_t destination, uint8_t sequence = 0) {
        return uint32_t(kind) << 24 | uint32_t(source) << 16 | uint32_t(destination) << 8 | sequence;
    }
    void SendCm(Channel& channel, const HandleConfig& config, uint8_t from, uint8_t to, const uint8_t (&bytes)[5],
                uint32_t pgn);
    // Grants the packets from `next` on (as many as the window allows) and waits for them.
    void Grant(Channel& channel, const HandleConfig& config, Session& s, uint32_t next, bool answering);
    // The window's last packet arrived: asks for the next packets or again for missing ones.
    // False when the session is to be dropped (a packet stayed missing).
    bool WindowDone(Channel& channel, const HandleConfig& config, Session& s, bool answering);
    bool Complete(const Session& s) const;

    std::map<uint32_t, Session> sessions_;
};

}  // namespace Zov::J1939
