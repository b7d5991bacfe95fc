#include "AddressClaim.h"

#include "AddressTable.h"
#include "Channel.h"
#include "LibraryState.h"
#include "MutexRounds.h"
#include "SharedNameTable.h"

#include "Zov/Platform/ByteCodec.h"
#include "Zov/Platform/Event.h"
#include "Zov/Platform/NamedSync.h"

#include <optional>
#include <thread>
#include <vector>

namespace Zov::J1939 {
namespace {

using namespace std::chrono_literals;

CMSG ClaimFrame(uint8_t address, uint64_t name) {
    CMSG f{};
    f.id = 0x18EEFF00u + address;
    f.flags = Zov::CanDrv::kCanMsgExtended;
    f.len = 8;
    Zov::Platform::StoreLE64(f.data, name);
    return f;
}

// Holds the claim mutex shared by the processes for a claim with sharing.
class SharedClaimGuard {
public:
    explicit SharedClaimGuard(ZovRetriggerEvent* retrigger) : mutex_(SharedClaimMutex()) {
        held_ = mutex_ && LockInRounds(*mutex_, retrigger, RoundSign::kAfterEveryRound);
    }
    ~SharedClaimGuard() {
        if (held_) mutex_->Unlock();
    }
    bool Held() const { return held_; }

private:
    Zov::Platform::NamedMutex* mutex_;
    bool held_ = false;
};

// Claim lock held. The slot of the process holding `address` on `net` for sharing, if any.
HandleState* SharingHolderLocked(uint8_t address, uint32_t net, uint32_t except = 0) {
    for (uint32_t h = 1; h <= kProtHandleTable; ++h) {
        HandleState* s = StateOf(h);
        if (h != except && s->claim.address == address && s->claim.net == net && s->claim.shared &&
            s->claim.address < kNullAddress)
            return s;
    }
    return nullptr;
}

// Claim lock held. Enters `address` for the handle; false when another handle of the process
// holds it without sharing.
bool EnterLocked(uint32_t handle, uint8_t address, uint32_t net, bool share) {
    HandleState* self = StateOf(handle);
    HandleState* holder = SharingHolderLocked(address, net, handle);
    for (uint32_t h = 1; h <= kProtHandleTable; ++h) {
        const HandleState* s = StateOf(h);
        if (h != handle && s->claim.address == address && s->claim.net == net && !s->claim.shared) return false;
    }
    if (share) {
        self->claim = ClaimEntry{address, net, true, holder == nullptr};
        return true;
    }
    if (holder) return false;
    self->claim = ClaimEntry{address, net, false, true};
    return true;
}

// Claim lock held.
void GiveBackLocked(uint32_t handle) {
    HandleState* self = StateOf(handle);
    if (self->claim.owner && self->claim.shared) {
        for (uint32_t h = 1; h <= kProtHandleTable; ++h) {
            HandleState* s = StateOf(h);
            if (h == handle || s->claim.address != self->claim.address || s->claim.net != self->claim.net) continue;
            s->claim.owner = true;
            s->claimName = self->claimName;
            s->claimState = kClaimClaimed;
            break;
        }
    }
    self->claim = ClaimEntry{kNullAddress, self->claim.net, true, false};
    self->claimState = kClaimNone;
}

uint32_t SendClaim(Channel& channel, uint8_t address, uint64_t name) {
    CMSG f = ClaimFrame(address, name);
    return channel.Send(&f, 1, true);
}

// How long a claim frame may take to come back from the bus as its echo before the claim counts
// as not sent: a loaded machine can hold the receive thread back well past the contention time.
constexpr auto kClaimEchoBound = 1000ms;

enum class ClaimWait { Claimed, Lost, NotSeen };

// Waits out the contention time (J1939-81: 250 ms) in 10 ms rounds, keeping the caller's
// time-out alive. The time counts from the claim's echo, as the bus sent it then: a contending
// claim arrives after it, however late the receive thread reads either. A time-out of 0 takes
// the claim at once.
ClaimWait WaitForClaim(uint32_t handle, uint32_t timeoutMs, ZovRetriggerEvent* retrigger) {
    HandleState* s = StateOf(handle);
    auto state = [s] {
        std::lock_guard lock(ClaimLock());
        return s->claimState;
    };
    if (timeoutMs == 0) {
        std::lock_guard lock(ClaimLock());
        if (s->claimState == kClaimClaiming) s->claimState = kClaimClaimed;
        return s->claimState == kClaimClaimed ? ClaimWait::Claimed : ClaimWait::Lost;
    }
    const auto contention = std::chrono::milliseconds(timeoutMs);
    auto start = std::chrono::steady_clock::now();
    const auto echoDeadline = start + contention + kClaimEchoBound;
    bool echoSeen = false;
    for (;;) {
        if (retrigger) retrigger->Set();
        std::this_thread::sleep_for(10ms);
        const int now = state();
        if (now != kClaimClaiming && now != kClaimClaimed) return ClaimWait::Lost;
        const auto time = std::chrono::steady_clock::now();
        if (!echoSeen && now == kClaimClaimed) {
            echoSeen = true;
            start = time;
        }
        if (echoSeen && time - start >= contention) break;
        if (!echoSeen && time >= echoDeadline) return ClaimWait::NotSeen;
    }
    return state() == kClaimClaimed ? ClaimWait::Claimed : ClaimWait::Lost;
}

// Claims `address` with `name`: entered, state 1, claim frame, wait. 0, or a send error, or
// kAddressLost; `sent` false when the claim frame never came back from the bus.
uint32_t TryAddress(uint32_t handle, Channel& channel, uint8_t address, uint64_t name, bool share,
                    uint32_t timeoutMs, ZovRetriggerEvent* retrigger, bool& entered, bool* sent = nullptr) {
    HandleState* s = StateOf(handle);
    {
        std::lock_guard lock(ClaimLock());
        entered = EnterLocked(handle, address, channel.Net(), share);
        if (!entered) return kAddressLost;
        s->claimName = name;
        s->claimState = kClaimClaiming;
    }
    if (uint32_t r = SendClaim(channel, address, name)) {
        std::lock_guard lock(ClaimLock());
        GiveBackLocked(handle);
        return r;
    }
    const ClaimWait result = WaitForClaim(handle, timeoutMs, retrigger);
    if (sent) *sent = result != ClaimWait::NotSeen;
    return result == ClaimWait::Claimed ? 0 : kAddressLost;
}

void SetSourceAddress(uint32_t handle, uint8_t address) {
    HandleState* s = StateOf(handle);
    std::lock_guard lock(s->lock);
    s->config.sourceAddress = address;
}

}  // namespace

OwnAddress OwnAddressOf(uint32_t handle) {
    HandleState* s = StateOf(handle);
    std::lock_guard lock(ClaimLock());
    return OwnAddress{s->claimState >= 2, s->claim.address, s->claim.owner};
}

int ClaimStateOf(uint32_t handle) {
    std::lock_guard lock(ClaimLock());
    return StateOf(handle)->claimState;
}

uint32_t Claim(uint32_t handle, ClaimMode mode, uint32_t timeoutMs, ZovRetriggerEvent* retrigger) {
    HandleState* s = StateOf(handle);
    std::shared_ptr<Channel> channel = ChannelOf(handle);
    if (!channel || !channel->Running()) return kNotSupportedNow;
    SharedNameTable* names = NameTable();
    if (!names) return kInvalidConfigCall;
    HandleConfig config = ConfigOf(handle);
    const uint32_t net = channel->Net();
    auto table = channel->Table();
    {
        std::lock_guard lock(s->lock);
        names->Free(s->nameIndex);
        s->nameIndex = 0;
    }
    if (mode == ClaimMode::Explicit) {
        const uint8_t address = config.sourceAddress;
        if (address >= kNullAddress) {
            std::lock_guard lock(ClaimLock());
            GiveBackLocked(handle);
            return 0;
        }
        const uint32_t index = names->Register(config.sourceName, net);
        if (!index) return kNameAlreadyUsed;
        {
            std::lock_guard lock(s->lock);
            s->nameIndex = index;
        }
        bool entered = false;
        return TryAddress(handle, *channel, address, config.sourceName, false, timeoutMs, nullptr, entered);
    }

    // Claims with sharing of all processes are serialised, as are closes: a handle joins an
    // address only while no other one is being claimed or given up.
    std::optional<SharedClaimGuard> guard;
    if (config.shareSa) {
        guard.emplace(retrigger);
        if (!guard->Held()) return kSendMutexError;
        std::lock_guard lock(ClaimLock());
        HandleState* holder = nullptr;
        if (config.claimPresetSaOnly) {
            for (uint32_t h = 1; h <= kProtHandleTable && !holder; ++h) {
                HandleState* o = StateOf(h);
                if (h != handle && o->claim.net == net && o->claim.shared && o->claim.owner &&
                    o->claim.address < kNullAddress && o->claimState == kClaimClaimed)
                    holder = o;
            }
        } else {
            HandleState* o = SharingHolderLocked(config.sourceAddress, net, handle);
            if (o && o->claim.owner && o->claimState == kClaimClaimed) holder = o;
        }
        if (holder) {
            s->claim = ClaimEntry{holder->claim.address, net, true, false};
            s->claimName = holder->claimName;
            s->claimState = kClaimClaimed;
            const uint8_t address = holder->claim.address;
            std::lock_guard configLock(s->lock);
            s->config.sourceAddress = address;
            return 0;
        }
    }

    uint64_t name = config.sourceName;
    uint32_t index = 0;
    if (config.dontUseTesterName) {
        if (config.findUniqueTesterName) {
            // The configured NAME while it is free; else byte 0 runs through its 256 values, and
            // when every one is in use the search ends.
            auto take = [&](uint64_t candidate) {
                if (table->HasName(candidate)) return false;
                index = names->Register(candidate, net);
                return index != 0;
            };
            bool found = take(name);
            for (uint32_t b = 0; b < 256 && !found; ++b) {
                const uint64_t candidate = (config.sourceName & ~uint64_t(0xFF)) | b;
                if (take(candidate)) {
                    name = candidate;
                    found = true;
                }
            }
            if (!found) return kNameAlreadyUsed;
        } else {
            if (table->HasName(name)) return kNameAlreadyUsed;
            index = names->Register(name, net);
            if (!index) return kNameAlreadyUsed;
        }
    } else {
        auto made = names->MakeTesterName(net);
        if (!made) return kNoNameAvailable;
        index = made->index;
        name = made->name;
    }
    {
        std::lock_guard lock(s->lock);
        s->nameIndex = index;
        s->config.sourceName = name;
    }

    const bool share = config.shareSa != 0;
    bool entered = false;
    // A claim that never came back from the bus was not sent: another address would fare no better.
    bool sent = true;
    if (!table->HasAddress(config.sourceAddress)) {
        const uint32_t r =
            TryAddress(handle, *channel, config.sourceAddress, name, share, timeoutMs, retrigger, entered, &sent);
        if (r == 0) return 0;
        if (entered && (r != kAddressLost || !sent)) return r;
    }
    if (config.claimPresetSaOnly) return kDesiredSaNotAvailable;
    for (int address = 248; address >= 128; --address) {
        if (table->HasAddress(uint8_t(address))) continue;
        SetSourceAddress(handle, uint8_t(address));
        const uint32_t r =
            TryAddress(handle, *channel, uint8_t(address), name, share, timeoutMs, retrigger, entered, &sent);
        if (r == 0) return 0;
        if (entered && (r != kAddressLost || !sent)) return r;
    }
    return kAddressLost;
}

void GiveBackAddress(uint32_t handle) {
    std::lock_guard lock(ClaimLock());
    GiveBackLocked(handle);
}

bool ReleaseAddress(uint32_t handle, uint8_t& address, uint32_t& net) {
    std::lock_guard lock(ClaimLock());
    HandleState* self = StateOf(handle);
    address = self->claim.address;
    net = self->claim.net;
    GiveBackLocked(handle);
    for (uint32_t h = 1; h <= kProtHandleTable; ++h) {
        const HandleState* s = StateOf(h);
        if (s->claim.address == address && s->claim.net == net) return false;
    }
    return address < kNullAddress;
}

void ResetClaim(uint32_t handle) {
    std::lock_guard lock(ClaimLock());
    HandleState* s = StateOf(handle);
    s->claim = ClaimEntry{};
    s->claimState = kClaimNone;
    s->claimName = 0;
}

void OnAddressClaimed(Channel& channel, const CMSG& frame, const Header& header) {
    if (frame.len < 8) return;
    const uint64_t name = Zov::Platform::LoadLE64(frame.data);
    const uint8_t source = header.source;
    const uint32_t handle = channel.Handle();
    const uint32_t net = channel.Net();
    const bool echo = (frame.flags & Zov::CanDrv::kCanMsgEcho) != 0;
    std::vector<CMSG> answers;
    bool lost = false;
    {
        std::lock_guard lock(ClaimLock());
        HandleState* s = StateOf(handle);
        const bool active = s->claimState == kClaimClaiming || s->claimState == kClaimClaimed;
        // A claim of this process's own (another handle holding the address with that NAME)
        // is no contention.
        bool fromProcess = false;
        for (uint32_t h = 1; h <= kProtHandleTable && !fromProcess; ++h) {
            const HandleState* o = StateOf(h);
            fromProcess = h != handle && o->claim.address == source && o->claim.net == net && o->claimName == name &&
                          o->claimState >= kClaimClaiming;
        }
        if (active && !fromProcess && s->claim.net == net && source == s->claim.address) {
            if (s->claimName < name) {
                if (s->claim.owner) answers.push_back(ClaimFrame(source, s->claimName));
                s->claimState = kClaimClaimed;
            } else if (s->claimName > name) {
                if (s->claim.owner) answers.push_back(ClaimFrame(kNullAddress, s->claimName));
                // Every handle of the process holding the address gives it up; the one whose
                // receive thread saw the claim tells its application.
                lost = true;
                for (uint32_t h = 1; h <= kProtHandleTable; ++h) {
                    HandleState* o = StateOf(h);
                    if (o->claim.address != source || o->claim.net != net) continue;
                    o->claim = ClaimEntry{kNullAddress, net, true, false};
                    o->claimState = kClaimNone;
                }
            } else {
                s->claimState = echo ? kClaimClaimed : kClaimRefused;
            }
        } else if (active && !fromProcess && source != s->claim.address && name == s->claimName &&
                   source < kNullAddress && echo) {
            // Our own claim seen at another address: the handle holds that one now.
            if (EnterLocked(handle, source, net, false)) s->claimState = kClaimClaimed;
        }
    }
    for (CMSG& f : answers) channel.Send(&f, 1);
    if (lost) channel.queue.AddError(kAddressLost);
    if (auto table = channel.Table(); table && table->IsOwner(handle) && source != kNullAddress)
        table->Set(source, name);
}

void OnRequest(Channel& channel, const CMSG& frame, const Header& header) {
    // A request of 3 bytes whose first two name the address claimed group (byte 2 is not read).
    if (frame.len != 3 || frame.data[0] != 0x00 || frame.data[1] != 0xEE) return;
    if (frame.flags & Zov::CanDrv::kCanMsgEcho) return;  // the handle's own request
    CMSG answer;
    {
        // Only the handle that answers for a claimed address does so; one without an address
        // stays silent.
        std::lock_guard lock(ClaimLock());
        const HandleState* s = StateOf(channel.Handle());
        if (s->claimState < 2 || !s->claim.owner || s->claim.net != channel.Net()) return;
        if (header.destination != kGlobalAddress && header.destination != s->claim.address) return;
        answer = ClaimFrame(s->claim.address, s->claimName);
    }
    channel.Send(&answer, 1);
}

uint32_t SendRequestForAddressClaimed(Channel& channel) {
    CMSG f{};
    f.id = 0x18EAFFFEu;
    f.flags = Zov::CanDrv::kCanMsgExtended;
    f.len = 3;
    f.data[0] = 0x00;
    f.data[1] = 0xEE;
    f.data[2] = 0x00;
    return channel.Send(&f, 1);
}

}  // namespace Zov::J1939
