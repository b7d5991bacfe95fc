/*
 * Puts one request on the bus as a single frame, a fast packet or a multi-packet transfer.
 * SendRequest settles the addresses from the header or the handle's configuration, claims a source
 * address where needed, then picks the form by size and settings. The transfer functions work from
 * one Transfer record and set the retrigger event as they progress. Without a raw header, a named
 * mutex per net and source address covers the whole transfer, so that senders taking it do not mix
 * their packets under one address.
 */
#include "Sender.h"

#include "AddressClaim.h"
#include "AddressTable.h"
#include "Channel.h"
#include "J1939Defs.h"
#include "LibraryState.h"
#include "MutexRounds.h"
#include "Trace.h"

#include "Zov/J2534/CanDrvApiCodes.h"
#include "Zov/Platform/ByteCodec.h"
#include "Zov/Platform/Event.h"
#include "Zov/Platform/NamedSync.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <map>
#include <thread>

namespace Zov::J1939 {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// What one multi-packet transfer needs. The data pointer is borrowed from the request, which must
// stay valid until the transfer returns; retrigger may be null.
struct Transfer {
    IZovCanDrvApi* can;
    uint8_t priority;
    uint8_t source;
    uint8_t destination;
    uint32_t pgn;
    const uint8_t* data;
    uint32_t size;
    uint32_t packets;
    uint8_t maxPerCts;
    ZovRetriggerEvent* retrigger;
};

// The length is both the frame's length and the number of bytes copied, so the source must hold
// that many.
CMSG Frame(uint32_t id, const uint8_t* bytes, uint8_t length) {
    CMSG f{};
    f.id = id;
    f.flags = Zov::CanDrv::kCanMsgExtended;
    f.len = length;
    std::memcpy(f.data, bytes, length);
    return f;
}

uint32_t SendFrame(IZovCanDrvApi* can, CMSG f, bool write = false) {
    int32_t n = 1;
    return write ? can->canWrite(&f, &n) : can->canSend(&f, &n);
}

// The receiver goes into bits 8 to 15 and the sender into the low byte: to 0x21 from 0xF9 gives
// 0x1CEC21F9.
uint32_t CmId(uint8_t to, uint8_t from) { return 0x1CEC0000u | uint32_t(to) << 8 | from; }
uint32_t DtId(uint8_t to, uint8_t from) { return 0x1CEB0000u | uint32_t(to) << 8 | from; }

// The last three bytes carry the PGN, low byte first; ReadCm finds the frames of its transfer by
// the same field.
uint32_t SendCm(const Transfer& t, uint8_t to, const uint8_t (&head)[5]) {
    uint8_t b[8] = {head[0], head[1], head[2], head[3], head[4], uint8_t(t.pgn), uint8_t(t.pgn >> 8),
                    uint8_t(t.pgn >> 16)};
    return SendFrame(t.can, Frame(CmId(to, t.source), b, 8));
}

// Packet numbers count from 1. Packet 3 of 20 bytes starts at offset 14 and copies 6 bytes, so the
// eighth byte keeps the 0xFF filler.
uint32_t SendPacket(const Transfer& t, uint8_t to, uint32_t number, bool write) {
    uint8_t b[8];
    std::memset(b, 0xFF, sizeof b);
    b[0] = uint8_t(number);
    const uint32_t at = (number - 1) * 7;
    std::memcpy(b + 1, t.data + at, std::min<uint32_t>(7, t.size - at));
    return SendFrame(t.can, Frame(DtId(to, t.source), b, 8), write);
}

// Announces size and packet count to the global address, then sends the packets without waiting
// for an answer; the transfer's destination is not used.
uint32_t Broadcast(const Transfer& t) {
    t.can->canClearBuffer();
    if (uint32_t r = SendCm(t, kGlobalAddress,
                            {kCmBam, uint8_t(t.size), uint8_t(t.size >> 8), uint8_t(t.packets), 0xFF}))
        return r;
    // J1939-21: 50 to 200 ms between the packets of a broadcast, so that receivers keep up.
    uint32_t result = 0;
    for (uint32_t n = 1; n <= t.packets; ++n) {
        std::this_thread::sleep_for(kBroadcastGap);
        result = SendPacket(t, kGlobalAddress, n, false);
        if (result) return result;
        if (t.retrigger) t.retrigger->Set();
    }
    return result;
}

// Reads one TP.CM frame of this transfer from the receiver within `time`: the first read is
// given the whole time; one that ends early (another frame, or the driver's wait cut short)
// goes on with what is left of it.
enum class Read { Frame, Timeout };
Read ReadCm(const Transfer& t, std::chrono::milliseconds time, CMSG& frame) {
    const auto deadline = Clock::now() + time;
    auto wait = time;
    for (;;) {
        t.can->canSetTimeout(0, int32_t(wait.count()));
        int32_t n = 1;
        t.can->canRead(&frame, &n);  // read errors while waiting are passed over
        // Echoes of sent frames and frames for another PGN do not count as the answer.
        if (n == 1 && frame.len >= 8 && !(frame.flags & Zov::CanDrv::kCanMsgEcho)) {
            const uint32_t pgn = Zov::Platform::LoadLE24(frame.data + 5);
            if (pgn == t.pgn) return Read::Frame;
        }
        const auto now = Clock::now();
        if (now >= deadline) return Read::Timeout;
        // Rounded up, so that a remainder below 1 ms does not become a wait of 0.
        wait = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
    }
}

uint32_t Abort(const Transfer& t) { return SendCm(t, t.destination, {kCmAbort, kAbortTimeout, 0xFF, 0xFF, 0xFF}); }

// Sends the data to one receiver at the pace it sets: a request to send, then the packets that
// each clear to send asks for, until an acknowledgment, an abort, an error or a time-out ends the
// transfer.
uint32_t RequestToSend(const Transfer& t) {
    IZovCanDrvApi* can = t.can;
    can->canDeleteFilterJ2534_2();
    if (uint32_t r = can->canSetFilterMode(3)) {
        Trace("\nZovJ1939.dll: canSetFilterMode failed! erg = 0x%08X", r);
        return r;
    }
    // The mask leaves out the priority bits, and the id is that of connection frames from the
    // destination to this source. The buffer is cleared after the filter is set, so that frames
    // received under the former filter are not read as answers.
    can->canSetFilterJ2534_2(1, 0xFFFFFF, 0, 0, 0xEC0000u | uint32_t(t.source) << 8 | t.destination, 0, 0);
    can->canClearBuffer();
    // Whatever the outcome, the transfer ends with the object's receive time-out at 0.
    auto finish = [can](uint32_t result) {
        can->canSetTimeout(0, 0);
        return result;
    };

    // The most packets the receiver may ask for at a time: 40 packets with a limit of 16 give 16,
    // with a limit of 0 they give 40.
    const uint8_t window = uint8_t(std::min<uint32_t>(t.packets, t.maxPerCts ? t.maxPerCts : 255));
    if (uint32_t r = SendCm(t, t.destination,
                            {kCmRts, uint8_t(t.size), uint8_t(t.size >> 8), uint8_t(t.packets), window}))
        return finish(r);

    // Kept per packet because the receiver names the range it wants and may ask for packets again
    // or skip some.
    std::vector<bool> sent(t.packets, false);
    auto wait = kClearToSendWait;
    for (;;) {
        CMSG frame;
        const Read got = ReadCm(t, wait, frame);
        if (got == Read::Timeout) {
            Abort(t);
            return finish(KVADRALIB_RX_TIMEOUT);
        }
        const uint8_t control = frame.data[0];
        if (control == kCmAbort) return finish(kCanceledByRemote);
        if (control == kCmEoma) {
            // An acknowledgment that comes before every packet has gone out is passed over, and
            // the wait starts anew.
            if (std::all_of(sent.begin(), sent.end(), [](bool b) { return b; })) return finish(0);
            continue;
        }
        if (control != kCmCts) continue;
        if (t.retrigger) t.retrigger->Set();
        uint32_t count = frame.data[1];
        uint32_t next = frame.data[2];
        // J1939-21: a clear to send of 0 packets holds the connection open (T4).
        while (count != 0) {
            if (next == 0 || next > t.packets) {
                Abort(t);
                return finish(kWrongSequenceNumber);
            }
            // The window is cut at the last packet: 5 packets from number 4 of 6 means 4 to 6.
            const uint32_t last = std::min(t.packets, next + count - 1);
            bool hold = false, restarted = false;
            for (uint32_t n = next; n <= last; ++n) {
                // True for packets 1, 33, 65 and so on, wherever the window starts; these go out
                // through canWrite, the others through canSend.
                const bool batchStart = (n - 1) % 32 == 0;
                if (batchStart) {
                    // An abort or clear to send of the receiver is seen before each batch: one
                    // read of at most 1 ms.
                    CMSG early;
                    t.can->canSetTimeout(0, 1);
                    int32_t k = 1;
                    if (t.can->canRead(&early, &k) == 0 && k == 1 && early.len == 8 &&
                        !(early.flags & Zov::CanDrv::kCanMsgEcho)) {
                        const uint32_t pgn = Zov::Platform::LoadLE24(early.data + 5);
                        if (pgn == t.pgn && early.data[0] == kCmAbort) return finish(kCanceledByRemote);
                        if (pgn == t.pgn && early.data[0] == kCmCts) {
                            if (early.data[1] == 0) {
                                hold = true;
                            } else {
                                // A new clear to send replaces the window in progress. Its range
                                // is checked at the top of the while loop like that of the first
                                // one.
                                count = early.data[1];
                                next = early.data[2];
                                restarted = true;
                            }
                            break;
                        }
                    }
                }
                if (uint32_t r = SendPacket(t, t.destination, n, batchStart)) return finish(r);
                sent[n - 1] = true;
            }
            // Skips the reset of count below, so that the loop goes round with the new window.
            if (restarted) continue;
            count = 0;
            // After a hold the rest of the window stays unsent until a further clear to send asks
            // for it.
            wait = hold ? kHoldWait : kClearToSendWait;
        }
        // For a clear to send that held from the start the while loop did not run, so the wait is
        // set here.
        if (control == kCmCts && frame.data[1] == 0) wait = kHoldWait;
    }
}

// The first frame carries the size and 6 bytes, each later one up to 7. For 15 bytes, 15 / 7 = 2
// frames follow, from offsets 6 and 13, the second with 2 bytes and filler. The last frame goes
// out through canWrite.
uint32_t FastPackets(IZovCanDrvApi* can, uint32_t id, const uint8_t* data, uint32_t size) {
    uint8_t b[8];
    std::memset(b, 0xFF, sizeof b);
    b[0] = 0x60;
    b[1] = uint8_t(size);
    std::memcpy(b + 2, data, std::min<uint32_t>(6, size));
    if (size <= 6) return SendFrame(can, Frame(id, b, 8), true);
    if (uint32_t r = SendFrame(can, Frame(id, b, 8))) return r;
    const uint32_t frames = size / 7;
    for (uint32_t k = 1; k <= frames; ++k) {
        std::memset(b, 0xFF, sizeof b);
        b[0] = uint8_t(0x60 + k);
        const uint32_t at = 6 + (k - 1) * 7;
        if (at < size) std::memcpy(b + 1, data + at, std::min<uint32_t>(7, size - at));
        if (uint32_t r = SendFrame(can, Frame(id, b, 8), k == frames)) return r;
    }
    return 0;
}

// The named mutex of a net and source address, made on first use and kept until unload.
std::mutex gSendMutexesLock;
// Holding the mutexes by pointer lets SendMutex hand one out after its lock is released: later
// insertions do not move it.
std::map<uint64_t, std::unique_ptr<Zov::Platform::NamedMutex>> gSendMutexes;

Zov::Platform::NamedMutex* SendMutex(uint32_t net, uint8_t source) {
    // Keeps all 32 bits of the net above the source byte: net 0x01000002 with source 0xF9 gives
    // 0x1000002F9.
    const uint64_t key = uint64_t(net >> 24) << 32 | uint32_t(net << 8 | source);
    std::lock_guard lock(gSendMutexesLock);
    auto& mutex = gSendMutexes[key];
    if (!mutex) {
        char name[96];
        std::snprintf(name, sizeof name, "ZOV_J1939_SYNC_6C923E01-8168-48b1-82C4-EE62A571D388_%" PRIx64, key);
        std::error_code error;
        mutex = Zov::Platform::NamedMutex::Open(name + NameSuffix(), error);
        if (!mutex) gSendMutexes.erase(key);
        if (!mutex) return nullptr;
    }
    return mutex.get();
}

}  // namespace

// The handle must be in the range StateOf accepts, and the length at least that of the header,
// since the data size is an unsigned difference. The configuration is a copy, so a change made
// meanwhile does not affect this request.
uint32_t SendRequest(uint32_t handle, IZovCanDrvApi* can, const uint8_t* request, uint32_t length,
                     ZovRetriggerEvent* retrigger) {
    const HandleConfig config = ConfigOf(handle);
    const Header header = Header::Read(request);
    const uint8_t* data = request + kHeaderSize;
    const uint32_t size = length - uint32_t(kHeaderSize);
    std::shared_ptr<Channel> channel = ChannelOf(handle);
    auto table = channel ? channel->Table() : nullptr;
    uint8_t priority = header.priority, source = header.source, destination = header.destination;

    if (!config.rawHeader) {
        // A request for address claimed is answered from the net's address table.
        if ((header.pgn & 0x800000) && request[1] == 0xEA && size >= 3 && data[0] == 0x00 && data[1] == 0xEE &&
            data[2] == 0x00) {
            if (!channel || !table) return kNotSupportedNow;
            const std::vector<uint8_t> nodes = table->Dump();
            // The answer goes into the handle's own receive queue and nothing onto the bus. An
            // empty table still returns 0, without a message.
            if (!nodes.empty()) channel->queue.AddMessage(Header{kPgnAddressClaimed, 0, 0, 0}, nodes.data(), nodes.size());
            return 0;
        }
        if (config.sendingRefused) return kNotSupportedNow;
        if (config.destinationByName) {
            if (!channel || !table) return kNotSupportedNow;
            auto address = table->AddressOf(config.destinationName);
            if (!address) return kUnknownAddress;
            destination = *address;
        } else {
            destination = config.destinationAddress;
        }
        if (config.claimSourceAddress && !config.txWithoutAddressClaim) {
            // The claim must succeed before the address is read below; its error code ends the
            // request.
            if (ClaimStateOf(handle) != kClaimClaimed)
                if (uint32_t r = Claim(handle, ClaimMode::OnDemand, kClaimOnDemandMs, retrigger)) return r;
            source = OwnAddressOf(handle).address;
        } else {
            source = config.sourceAddress;
        }
        priority = config.priority;
    }

    if (source == kGlobalAddress) return kInvalidAddress;
    if (source < kNullAddress) {
        const int state = ClaimStateOf(handle);
        const OwnAddress own = OwnAddressOf(handle);
        const bool claimed = state != kClaimNone && own.address == source;
        // A source the handle does not hold passes for at most 8 bytes, and then just with a raw
        // header or txWithoutAddressClaim. The null address is not tested here.
        if (!claimed && (size > 8 || !(config.rawHeader || config.txWithoutAddressClaim))) return kInvalidAddress;
    }

    const uint32_t id = IdOf(priority, header.pgn, destination, source);
    // Tested before the single frame, so with this setting even short data goes out in fast-packet
    // form.
    if (config.fastPacketTx == 1 && size <= kMaxFastPacket) return FastPackets(can, id, data, size);
    if (size <= 8) return SendFrame(can, Frame(id, data, uint8_t(size)));

    // Sizes round up to whole packets: 20 bytes make (20 + 6) / 7 = 3. The PGN is cut to 18 bits,
    // because ReadCm compares it with the one in the receiver's frames.
    Transfer t{can, priority, source, destination, header.pgn & 0x3FFFF, data, size, (size + 6) / 7,
               config.maxPacketsPerCts, retrigger};
    // With a raw header the caller chooses a broadcast by bit 0x80 of the priority or by the
    // global destination, and the mutex is not taken.
    if (config.rawHeader) {
        if ((priority & 0x80) || destination == kGlobalAddress) return Broadcast(t);
        return RequestToSend(t);
    }
    Zov::Platform::NamedMutex* mutex = SendMutex(channel ? channel->Net() : 0, source);
    if (!mutex || !LockInRounds(*mutex, retrigger, RoundSign::kAfterTimedOutRounds)) return kSendMutexError;
    uint32_t result;
    // A request to send needs a single receiver to answer it, so the global address gets a
    // broadcast whatever the settings say.
    if (destination == kGlobalAddress)
        result = Broadcast(t);
    else if (IsPdu2(t.pgn))
        result = config.pdu2AsRts ? RequestToSend(t) : Broadcast(t);
    else
        result = config.pdu1AsRts ? RequestToSend(t) : Broadcast(t);
    // The transfer functions report failures as return values, so the mutex is released after a
    // failed transfer too.
    mutex->Unlock();
    return result;
}

}  // namespace Zov::J1939
