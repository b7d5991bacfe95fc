/*
 * Reassembles messages that span several CAN frames and hands each whole one to Channel::Deliver.
 * Connection management frames open, finish or abort sessions in sessions_; data frames find their
 * session by the same key and copy up to seven bytes into its buffer. A transfer to the handle's
 * own address also runs window by window: Grant opens a window, and its last packet leads either
 * to delivery or to WindowDone, which asks for more. Transfers between other nodes are followed
 * without sending anything and end at the receiver's acknowledgment. Fast packets take a path of
 * their own, opened by frame 0 without an announcement.
 */
#include "TransportReceiver.h"

#include "Channel.h"

#include "Zov/Platform/ByteCodec.h"

#include <algorithm>
#include <cstring>

namespace Zov::J1939 {
namespace {

// Packets per clear to send as this library allows them (a configured 0 would hold forever).
uint32_t Window(const HandleConfig& config, uint32_t senderMax, uint32_t remaining) {
    const uint32_t ours = config.maxPacketsPerCts ? config.maxPacketsPerCts : 255;
    // A sender limit of 0 counts as 255 too. With 16 configured, a sender limit of 5 and 20
    // packets, the window is 5.
    return std::min({ours, senderMax ? senderMax : 255u, remaining});
}

// A packet that did not come is asked for twice; a sender that still leaves it out would be
// asked for ever, so the session is dropped then.
constexpr uint32_t kMaxRetransmits = 2;

}  // namespace

void TransportReceiver::SendCm(Channel& channel, const HandleConfig& config, uint8_t from, uint8_t to,
                               const uint8_t (&bytes)[5], uint32_t pgn) {
    CMSG f{};
    // The destination takes the low byte of the PGN field, which is zero in the PGN of a
    // destination-specific message.
    f.id = (uint32_t(config.cmPriority & 7) << 26) | (kPgnTpCm << 8) | uint32_t(to) << 8 | from;
    f.flags = Zov::CanDrv::kCanMsgExtended;
    f.len = 8;
    std::memcpy(f.data, bytes, 5);
    f.data[5] = uint8_t(pgn);
    f.data[6] = uint8_t(pgn >> 8);
    f.data[7] = uint8_t(pgn >> 16);
    channel.Send(&f, 1);
}

void TransportReceiver::Grant(Channel& channel, const HandleConfig& config, Session& s, uint32_t next,
                              bool answering) {
    // Packets count from 1, so packets - next + 1 are left: of 20 packets with a window of 8, next
    // = 17 grants the four packets 17 to 20.
    const uint32_t count = std::min(s.window, s.packets - next + 1);
    s.windowFirst = next;
    s.windowLast = next + count - 1;
    s.windowSeen = next - 1;
    // A handle that shares the address without answering for it keeps the same window state but
    // stays silent, so the sender gets one answer.
    if (answering)
        SendCm(channel, config, s.header.destination, s.header.source,
               {kCmCts, uint8_t(count), uint8_t(next), 0xFF, 0xFF}, s.header.pgn);
}

// Must not be called on a complete session: the first missing packet would be packets + 1 and the
// grant would ask for zero packets.
bool TransportReceiver::WindowDone(Channel& channel, const HandleConfig& config, Session& s, bool answering) {
    // Every packet before the window has arrived, so the first missing one is where to go on:
    // inside the window it is asked for again, else it starts the next window.
    const uint32_t first =
        uint32_t(std::find(s.received.begin(), s.received.end(), false) - s.received.begin()) + 1;
    if (first <= s.windowLast) {
        // The count starts again when another packet is the first missing one. Packet 5 missing
        // gives 1, then 2; at 3 the session is dropped.
        s.retransmits = first == s.retransmitFrom ? s.retransmits + 1 : 1;
        s.retransmitFrom = first;
        if (s.retransmits > kMaxRetransmits) return false;
    }
    Grant(channel, config, s, first, answering);
    return true;
}

bool TransportReceiver::Complete(const Session& s) const {
    return std::all_of(s.received.begin(), s.received.end(), [](bool b) { return b; });
}

void TransportReceiver::OnConnectionManagement(Channel& channel, const CMSG& frame, const Header& header,
                                               const OwnAddress& own, const HandleConfig& config) {
    if (frame.len < 8) return;
    const uint8_t* d = frame.data;
    const uint32_t pgn = Zov::Platform::LoadLE24(d + 5);
    const uint8_t src = header.source, dst = header.destination;
    switch (d[0]) {
        case kCmRts:
        case kCmBam: {
            const bool bam = d[0] == kCmBam;
            const uint32_t size = Zov::Platform::LoadLE16(d + 1);
            // The packet count must be the size divided by 7, rounded up: 20 bytes need (20 + 6) /
            // 7 = 3 packets.
            const uint32_t packets = d[3];
            // Announcements that cannot be a transfer are ignored: nothing is allocated for them.
            if (size <= 8 || size > kMaxTransport || packets != (size + 6) / 7) return;
            Session s;
            s.kind = bam ? Kind::Broadcast : Kind::Rts;
            s.header.pgn = pgn;
            // Bit 7 of the priority byte marks a message that came by broadcast; the priority
            // itself needs three bits.
            s.header.priority = uint8_t(frame.id >> 26) | (bam ? 0x80 : 0);
            s.header.source = src;
            s.header.destination = bam ? kGlobalAddress : dst;
            s.size = size;
            s.packets = packets;
            s.received.assign(packets, false);
            s.data.assign(size, 0);
            s.window = bam ? packets : Window(config, d[4], packets);
            s.windowLast = s.window;
            // Stored before the grant, because Grant must set the window fields of the session in
            // the map, not of the moved-from local.
            Session& kept = sessions_[Key(s.kind, src, s.header.destination)] = std::move(s);
            if (!bam && own.Is(dst)) Grant(channel, config, kept, 1, own.AnswersFor(dst));
            return;
        }
        case kCmCts:
            return;  // changes none of the sessions received here
        case kCmEoma: {
            // The acknowledgment comes from the receiver of the data, so source and destination
            // are swapped against the session's key. A session with gaps is erased undelivered.
            auto it = sessions_.find(Key(Kind::Rts, dst, src));
            if (it == sessions_.end()) return;
            if (Complete(it->second)) channel.Deliver(it->second.header, it->second.data.data(), it->second.size);
            sessions_.erase(it);
            return;
        }
        case kCmAbort:
            // Either side may abort.
            sessions_.erase(Key(Kind::Rts, src, dst));
            sessions_.erase(Key(Kind::Rts, dst, src));
            if (dst == kGlobalAddress) sessions_.erase(Key(Kind::Broadcast, src, kGlobalAddress));
            return;
        default:
            return;
    }
}

void TransportReceiver::OnDataTransfer(Channel& channel, const CMSG& frame, const Header& header,
                                       const OwnAddress& own, const HandleConfig& config) {
    if (frame.len < 8 || frame.data[0] == 0) return;
    const uint8_t src = header.source;
    // With bamForAnyDestination the packet's own destination is ignored and it counts towards its
    // source's broadcast.
    auto it = config.bamForAnyDestination ? sessions_.find(Key(Kind::Broadcast, src, kGlobalAddress))
                                          : sessions_.find(Key(Kind::Rts, src, header.destination));
    if (it == sessions_.end() && header.destination == kGlobalAddress)
        it = sessions_.find(Key(Kind::Broadcast, src, kGlobalAddress));
    if (it == sessions_.end()) return;
    Session& s = it->second;
    const uint32_t n = frame.data[0];
    if (n > s.packets) return;
    // A broadcast cannot be asked for again, so one whose first packet was missed is dropped at
    // once.
    if (s.kind == Kind::Broadcast && n != 1 && !s.received[0]) {
        sessions_.erase(it);
        return;
    }
    const bool ours = s.kind == Kind::Rts && own.Is(s.header.destination);
    const bool answering = ours && own.AnswersFor(s.header.destination);
    if (ours) {
        // Only the packets of the granted window count, each once: a packet received twice
        // must not move the window on while its last packet is still coming.
        if (n < s.windowFirst || n > s.windowLast || n <= s.windowSeen) return;
        // A skipped packet that comes late is refused as well: after 3 and 5, packet 4 is ignored
        // and asked for again at the end of the window.
        s.windowSeen = n;
    }
    // For packet 3 of 20 bytes this is 14, and 6 bytes are copied, so padding is left out. As n is
    // at most the packet count, the offset stays below the size.
    const uint32_t at = (n - 1) * 7;
    std::memcpy(s.data.data() + at, frame.data + 1, std::min<uint32_t>(7, s.size - at));
    s.received[n - 1] = true;

    if (ours) {
        if (n != s.windowLast) return;
        if (Complete(s)) {
            if (answering)
                SendCm(channel, config, s.header.destination, s.header.source,
                       {kCmEoma, uint8_t(s.size), uint8_t(s.size >> 8), uint8_t(s.packets), 0xFF}, s.header.pgn);
            channel.Deliver(s.header, s.data.data(), s.size);
            sessions_.erase(it);
        } else if (!WindowDone(channel, config, s, answering)) {
            sessions_.erase(it);
        }
        return;
    }
    // The last packet ends a broadcast: with a gap it is dropped here instead of delivered.
    if (n != s.packets) return;
    if (s.kind == Kind::Rts) return;  // another node's transfer ends with its acknowledgment
    if (Complete(s)) channel.Deliver(s.header, s.data.data(), s.size);
    sessions_.erase(it);
}

void TransportReceiver::OnFastPacket(Channel& channel, const CMSG& frame, const Header& header) {
    if (frame.len < 8) return;
    const uint8_t frameNumber = frame.data[0] & 0x1F;
    // A first byte of 0x62 is sequence 3, frame 2. The sequence is part of the key, so messages of
    // one source with different counters do not mix.
    const uint8_t sequence = frame.data[0] >> 5;
    const uint32_t key = Key(Kind::Fast, header.source, header.destination, sequence);
    if (frameNumber == 0) {
        const uint32_t total = frame.data[1];
        if (total > kMaxFastPacket) return;
        if (total <= 6) {
            channel.Deliver(header, frame.data + 2, total);
            return;
        }
        Session s;
        s.kind = Kind::Fast;
        s.header = header;
        s.size = total;
        // Frame 0 carries 6 bytes and each later one 7, so total / 7 is the last frame number: 20
        // bytes end with frame 2, 21 bytes need frame 3.
        s.packets = total / 7;
        s.expected = 1;
        s.data.assign(total, 0);
        std::memcpy(s.data.data(), frame.data + 2, 6);
        sessions_[key] = std::move(s);
        return;
    }
    auto it = sessions_.find(key);
    if (it == sessions_.end()) return;
    Session& s = it->second;
    // Frames must come strictly in order; a repeated frame ends the session just as a lost one
    // does, and the application gets an error item.
    if (frameNumber != s.expected) {
        sessions_.erase(it);
        channel.queue.AddError(kWrongSequenceNumber);
        return;
    }
    const uint32_t at = 6 + (frameNumber - 1) * 7;
    if (at < s.size) std::memcpy(s.data.data() + at, frame.data + 1, std::min<uint32_t>(7, s.size - at));
    if (frameNumber == s.packets) {
        channel.Deliver(s.header, s.data.data(), s.size);
        sessions_.erase(it);
        return;
    }
    ++s.expected;
}

}  // namespace Zov::J1939
