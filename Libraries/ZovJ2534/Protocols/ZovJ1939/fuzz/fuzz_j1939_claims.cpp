// Address claims and requests for them from the bus, as the receive threads of handles 1 to 3
// hand them on, while those handles hold, share or are still claiming addresses (SAE J1939-81
// contention), and claims that start, end their contention time or are given back between the
// frames, so that rival claims arrive while a handle is claiming: whatever the frames say, no
// address is held by two handles of the process unless they share it, a shared address has at
// most one handle answering for it, and the table of the net's nodes keeps one NAME per address
// and one address per NAME.
//
// Input: for each of handles 1 to 3 a record of 10 bytes: its claim state (bits 0-1: none,
// claiming, claimed, refused; bit 2: shared, bit 3: answers for the address, bit 4: claims
// before sending, bit 5: sends without claiming, bit 6: holds that NAME in the shared NAME
// table), its address and its NAME (8 bytes, least significant byte first); a handle whose
// address another handle already holds without sharing holds none. Then records of 13 bytes. A
// frame: a byte (bits 0-3 the length, bit 4 the echo of an own frame, bits 5-6 the receive
// thread: handle 1, 2, 3 or each of them in turn), the 29-bit identifier (4 bytes, MSB first) and
// 8 data bytes. With bit 7 of the first byte set, a step of the claim of the handle bits 5-6 name
// (3: handle 1) instead: the next byte chooses it (0: the handle starts claiming the address of
// the byte after it, shared when bit 0 of the next is set, with the NAME of the last 8 bytes; 1:
// the contention time is over; 2: the address is given back).

#include "AddressClaim.h"
#include "AddressTable.h"
#include "Channel.h"
#include "LibraryState.h"

#include "Zov/Platform/ByteCodec.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>

namespace {

using namespace Zov::J1939;

constexpr uint32_t kFuzzHandles = 3;
constexpr size_t kHandleBytes = 10;
constexpr size_t kClaimFrameBytes = 13;

// Claim lock held. Whether `address` may be entered for `handle` beside the entries so far.
bool FreeForLocked(uint32_t handle, uint8_t address, bool shared) {
    for (uint32_t h = 1; h < handle; ++h) {
        const HandleState* o = StateOf(h);
        if (o->claim.address != address) continue;
        if (!shared || !o->claim.shared) return false;
    }
    return true;
}

void SetUpHandles(const uint8_t* records) {
    std::lock_guard lock(ClaimLock());
    for (uint32_t h = 1; h <= kFuzzHandles; ++h) {
        const uint8_t* r = records + (h - 1) * kHandleBytes;
        HandleState* s = StateOf(h);
        static constexpr int kStates[] = {kClaimNone, kClaimClaiming, kClaimClaimed, kClaimRefused};
        s->claimState = kStates[r[0] & 3];
        const bool shared = (r[0] >> 2) & 1;
        const uint8_t address = r[1] < kNullAddress && FreeForLocked(h, r[1], shared) ? r[1] : kNullAddress;
        s->claim = ClaimEntry{address, 0, shared, ((r[0] >> 3) & 1) != 0};
        s->claimName = Zov::Platform::LoadLE64(r + 2);
        s->config = HandleConfig::Initial(h);
        s->config.claimSourceAddress = (r[0] >> 4) & 1;
        s->config.txWithoutAddressClaim = (r[0] >> 5) & 1;
        s->nameIndex = (r[0] >> 6) & 1 ? h : 0;
    }
    // At most one handle answers for a shared address.
    for (uint32_t h = 1; h <= kFuzzHandles; ++h)
        for (uint32_t o = 1; o < h; ++o)
            if (StateOf(o)->claim.owner && StateOf(o)->claim.address == StateOf(h)->claim.address)
                StateOf(h)->claim.owner = false;
}

void CheckHandles() {
    std::lock_guard lock(ClaimLock());
    std::map<uint8_t, int> owners;
    for (uint32_t h = 1; h <= kFuzzHandles; ++h) {
        const HandleState* s = StateOf(h);
        if (s->claim.address >= kNullAddress) continue;
        for (uint32_t o = h + 1; o <= kFuzzHandles; ++o) {
            const HandleState* other = StateOf(o);
            if (other->claim.address == s->claim.address && other->claim.net == s->claim.net &&
                !(s->claim.shared && other->claim.shared))
                std::abort();  // held twice without sharing
        }
        if (s->claim.shared && s->claim.owner && ++owners[s->claim.address] > 1) std::abort();
    }
}

void CheckTable(const AddressTable& table) {
    const std::vector<uint8_t> dump = table.Dump();
    if (dump.size() % 9) std::abort();
    std::set<uint8_t> addresses;
    for (size_t at = 0; at < dump.size(); at += 9) {
        const uint64_t name = Zov::Platform::LoadLE64(dump.data() + at + 1);
        if (!addresses.insert(dump[at]).second) std::abort();
        if (table.AddressOf(name) != dump[at] || table.NameOf(dump[at]) != name) std::abort();
    }
}

// A handle starts a claim as the library does before it sends the claim frame: the address
// entered for it unless another handle holds it (shared only beside sharers; a handle that
// joins sharers does not answer for the address), its NAME set and its state claiming.
void StartClaim(uint32_t handle, uint8_t address, bool shared, uint64_t name) {
    if (address >= kNullAddress) return;
    std::lock_guard lock(ClaimLock());
    HandleState* self = StateOf(handle);
    bool sharers = false;
    for (uint32_t h = 1; h <= kFuzzHandles; ++h) {
        const HandleState* o = StateOf(h);
        if (h == handle || o->claim.address != address || o->claim.net != 0) continue;
        if (!shared || !o->claim.shared) return;  // not entered: the claim fails before it is sent
        sharers = true;
    }
    self->claim = ClaimEntry{address, 0, shared, !sharers};
    self->claimName = name;
    self->claimState = kClaimClaiming;
}

// The contention time passed without a rival: a claim still running holds its address.
void EndContention(uint32_t handle) {
    std::lock_guard lock(ClaimLock());
    HandleState* s = StateOf(handle);
    if (s->claimState == kClaimClaiming) s->claimState = kClaimClaimed;
}

void HandOn(Channel& channel, const CMSG& frame, AddressTable& table) {
    const Header header = HeaderOfId(frame.id);
    const uint32_t group = header.pgn & 0x3FF00;
    if (group == kPgnAddressClaimed && header.destination == kGlobalAddress) {
        OnAddressClaimed(channel, frame, header);
        // What the net's table owner records of the claim.
        if (frame.len >= 8 && header.source != kNullAddress) table.Set(header.source, Zov::Platform::LoadLE64(frame.data));
    } else if (group == kPgnRequest) {
        OnRequest(channel, frame, header);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < kFuzzHandles * kHandleBytes) return 0;
    // Never started: their answers go to driver handles that are not open and are dropped; they
    // are on net 0, where the handles' entries are.
    static Channel channel1(1), channel2(2), channel3(3);
    Channel* const channels[] = {&channel1, &channel2, &channel3};
    SetUpHandles(data);
    for (Channel* c : channels) c->queue.Clear();
    AddressTable table;
    for (size_t at = kFuzzHandles * kHandleBytes; at + kClaimFrameBytes <= size; at += kClaimFrameBytes) {
        const uint8_t* r = data + at;
        const uint32_t selector = (r[0] >> 5) & 3;
        if (r[0] & 0x80) {
            const uint32_t handle = selector == 3 ? 1 : selector + 1;
            switch (r[1] % 3) {
                case 0: StartClaim(handle, r[2], r[3] & 1, Zov::Platform::LoadLE64(r + 5)); break;
                case 1: EndContention(handle); break;
                case 2: GiveBackAddress(handle); break;
            }
        } else {
            CMSG frame{};
            frame.id = (uint32_t(r[1]) << 24 | uint32_t(r[2]) << 16 | uint32_t(r[3]) << 8 | r[4]) & 0x1FFFFFFF;
            frame.flags = uint8_t(Zov::CanDrv::kCanMsgExtended | ((r[0] & 0x10) ? Zov::CanDrv::kCanMsgEcho : 0));
            frame.len = uint8_t(r[0] & 0x0F) > 8 ? 8 : uint8_t(r[0] & 0x0F);
            std::memcpy(frame.data, r + 5, 8);
            // As the receive threads hand them on.
            if (selector == 3)
                for (Channel* c : channels) HandOn(*c, frame, table);
            else
                HandOn(*channels[selector], frame, table);
        }
        CheckHandles();
        CheckTable(table);
        // Emptied without a timed wait (a wait of 0 still costs a system call).
        for (Channel* c : channels) {
            QueueItem item;
            bool overflowed = false;
            while (c->queue.Size() != 0 && c->queue.Take(std::chrono::milliseconds(0), item, overflowed)) {
            }
        }
    }
    for (uint32_t h = 1; h <= kFuzzHandles; ++h) ResetClaim(h);
    return 0;
}
