/*
 * Runs one CAN connection with work split between callers and a receive thread. The thread reads
 * frames, sends address claims and fills the NAME table and the ring, from which Read and
 * ReadUntil take frames; Send waits for the claim, then picks the target from the table.
 * channelMutex_ serialises opening, closing, identity changes and sending, while mutex_ guards the
 * shared state. Where both are held, channelMutex_ is taken first. The receive thread takes only
 * mutex_, which lets CloseLocked join it while holding channelMutex_.
 */
#include "CanChannel.h"

#include "Zov/Platform/ByteCodec.h"

#include <algorithm>
#include <thread>

namespace Zov::UdsDownload {

namespace {

constexpr uint32_t kClaimPriority = 0x18000000u;  // priority 6, as SAE J1939 network management
// Parameter group 0xEE00, low byte first. ClaimRound sends these bytes and Process compares
// incoming requests with them.
constexpr uint8_t kClaimRequest[3] = {0x00, 0xEE, 0x00};  // request for the address-claimed message
constexpr const char* kClientName = "UDS Download DLL";
// Used twice in ReadRaw: a failed read shorter than this counts as immediate, and the pause that
// follows lasts this long.
constexpr auto kReadBackoff = std::chrono::milliseconds(1);

bool Aborted(const std::atomic<bool>* abort) { return abort && abort->load(); }

}  // namespace

CCanChannel::CCanChannel(const CanAccess& access, Timings timings) : access_(access), timings_(timings) {}

// receiver_ is declared before mutex_ and cv_ and so is destroyed after them; the thread must be
// joined here, while both still exist.
CCanChannel::~CCanChannel() { Close(); }

// channelMutex_ stays held through the claim round, 1300 ms by default, so a Send from another
// thread waits until other nodes have had time to answer. If Connect fails, the channel stays
// closed and no thread is started.
int CCanChannel::Open(uint32_t net, uint32_t baudRate) {
    std::lock_guard channelLock(channelMutex_);
    CloseLocked();
    if (int r = Connect(net, baudRate); r != 0) return r;
    {
        // Drops frames of an earlier connection before the new thread can add any. Filter,
        // identity and priority carry over.
        std::lock_guard lock(mutex_);
        acceptAll_ = false;
        ringCount_ = ringRead_ = ringWrite_ = 0;
    }
    // Must precede the start of the thread: ReceiveLoop runs only while open_ is true and would
    // otherwise end at once.
    open_ = true;
    receiver_.Start([this] { ReceiveLoop(); });
    ClaimRound();
    return 0;
}

int CCanChannel::Connect(uint32_t net, uint32_t baudRate) {
    if (access_.UsesCallbacks()) return access_.callbacks.open(&handle_, net, baudRate);
    const CanDriverApi* d = access_.driver;
    if (!d || !d->canOpen) return kNoCanAccess;
    int32_t h = 0;
    // No echo of own frames; queue lengths 10 and 10, which the driver takes as its own least.
    int32_t r = d->canOpen(net, 0, 0, 10, 10, kClientName, nullptr, nullptr, &h);
    if (r != 0) return r;
    if ((r = d->canSetBaudrateForce(h, BaudIndexFor(baudRate))) != 0 || (r = d->canSetFilterMode(h, 2)) != 0 ||
        (r = d->canClearBuffer(h)) != 0) {
        // This handle is not yet in handle_ and open_ is still false, so CloseLocked would not
        // release it.
        d->canClose(h);
        return r;
    }
    handle_ = uint32_t(h);
    return 0;
}

void CCanChannel::Close() {
    std::lock_guard channelLock(channelMutex_);
    CloseLocked();
}

// The caller holds channelMutex_. The handle is closed only after the join, because until then the
// thread may still read or write through it. A second call finds open_ false and does nothing.
void CCanChannel::CloseLocked() {
    if (!open_) return;
    open_ = false;
    // The receive thread sees it once its current read returns (the driver's read waits for
    // its own time-out).
    Wake();
    receiver_.Join();
    if (access_.UsesCallbacks())
        access_.callbacks.close(handle_);
    else
        access_.driver->canClose(int32_t(handle_));
}

// Empties the NAME table, asks every node to claim again and clears claimSent_, which makes
// ClaimIfDue send the own claim. The sleep gives the answers time to reach the table through
// Process; mutex_ must be free during it.
void CCanChannel::ClaimRound() {
    {
        std::lock_guard lock(mutex_);
        for (Entry& e : table_) e.present = false;
        SignalLocked();
    }
    if (WriteRaw(MakeId(kClaimPriority, kTypeRequest, kGlobalAddress, kNullAddress), kClaimRequest, 3) != 0) return;
    {
        std::lock_guard lock(mutex_);
        claimSent_ = false;
    }
    // The receive thread claims in its next round, after its current read.
    std::this_thread::sleep_for(timings_.claimRound);
}

void CCanChannel::ReceiveLoop() {
    while (open_) {
        ClaimIfDue();
        CMSG message{};
        if (!ReadRaw(message)) continue;
        if ((message.flags & 0x81) != 0x01) continue;  // echoes and 11-bit frames
        Process(message);
    }
}

// Copies NAME and address under the lock but writes after releasing it, so a slow write does not
// hold up waiters. With the null address nothing is sent, yet claimSent_ and claimTime_ are set,
// so the claim still completes after the settle time.
void CCanChannel::ClaimIfDue() {
    uint8_t data[8];
    uint8_t address = kNullAddress;
    {
        std::lock_guard lock(mutex_);
        const auto now = Clock::now();
        if (!claimSent_) {
            address = ownAddress_;
            Platform::StoreLE64(data, ownName_);
            claimSent_ = true;
            claimTime_ = now;
            SignalLocked();
        }
        // Checked in each round so that waiters are signalled even when none of them polls the
        // claim.
        ClaimDoneLocked(now);
    }
    if (address != kNullAddress)
        WriteRaw(MakeId(kClaimPriority, kTypeAddressClaim, kGlobalAddress, address), data, 8);
}

void CCanChannel::Process(const CMSG& m) {
    const uint8_t type = IdType(m.id);
    const uint8_t source = IdSource(m.id);
    const uint8_t length = m.len > 8 ? 8 : m.len;
    std::lock_guard lock(mutex_);
    const uint8_t target = IdTarget(m.id);
    if (target != kGlobalAddress && target != ownAddress_) return;
    switch (type) {
        case kTypeRequest:
            // Clearing claimSent_ makes the thread answer with its claim in the next round.
            // claimDone_ is left alone, so a finished claim does not hold up Send.
            if (length >= 3 && m.data[0] == kClaimRequest[0] && m.data[1] == kClaimRequest[1] &&
                m.data[2] == kClaimRequest[2])
                claimSent_ = false;
            return;
        case kTypeAddressClaim: {
            // A claim from the null address is a node that could not claim one: not addressable.
            if (length < 8 || source == kNullAddress || source == kGlobalAddress) return;
            const uint64_t name = Platform::LoadLE64(m.data);
            table_[source] = {true, name};
            // A NAME equal to the own one is no contender to decide against: it is our own claim
            // seen again or a configuration fault that neither side can settle by moving.
            if (claimSent_ && source == ownAddress_ && name != ownName_) {
                claimDone_ = KeepsAddress(ownName_, name);
                if (!claimDone_) ownAddress_ = NextAddress(ownAddress_);
                claimSent_ = false;  // claim again: the winner confirms, the loser takes the next address
            }
            SignalLocked();
            return;
        }
        case kTypePhysical:
        case kTypeFunctional: {
            // Accept-all keeps the frame without consulting the table or changing the resolved
            // ECU.
            bool keep = acceptAll_;
            if (!keep) {
                const Entry& sender = table_[source];
                // The sender must have claimed a NAME that matches the filter. Outside learn mode
                // it must also be the only match, since two matching nodes would leave the ECU
                // ambiguous.
                keep = sender.present && MatchesLocked(sender.name) && (learnMode_ || MatchCountLocked(nullptr) == 1);
                if (!keep) return;
                // The first matching sender ends learn mode. Its whole NAME becomes the filter,
                // with all mask bits set, so from then on only that NAME matches.
                if (learnMode_) {
                    learnMode_ = false;
                    filterValue_ = sender.name;
                    filterMask_ = learnMask_;
                }
                ecuAddress_ = source;
                ecuResolved_ = true;
            }
            // A full ring keeps the frames it holds: the newest one is lost.
            if (ringCount_ < kRingSize) {
                CanFrame& f = ring_[ringWrite_];
                f.id = m.id;
                f.length = length;
                std::copy(m.data, m.data + 8, f.data);
                ringWrite_ = (ringWrite_ + 1) % kRingSize;
                ++ringCount_;
            }
            SignalLocked();
            return;
        }
        default: return;
    }
}

bool CCanChannel::ReadRaw(CMSG& message) {
    const auto start = Clock::now();
    int32_t r;
    if (access_.UsesCallbacks()) {
        r = access_.callbacks.read(handle_, &message);
    } else {
        int32_t count = 1;
        r = access_.driver->canRead(int32_t(handle_), &message, &count);
        // Success with a count other than 1 means no frame was delivered, so it is treated like a
        // failed read.
        if (r == 0 && count != 1) r = -1;
    }
    if (r == 0) return true;
    // A source that answers at once without a frame must not turn this thread into a spin.
    if (Clock::now() - start < kReadBackoff) {
        std::unique_lock lock(mutex_);
        cv_.wait_for(lock, kReadBackoff, [this] { return !open_; });
    }
    return false;
}

// Copies length bytes into the 8-byte data field, so callers must pass at most 8. Called without
// mutex_ held.
int CCanChannel::WriteRaw(uint32_t id, const uint8_t* data, uint8_t length) {
    CMSG m{};
    m.id = id;
    m.len = length;
    m.flags = CanDrv::kCanMsgExtended;
    std::copy(data, data + length, m.data);
    if (access_.UsesCallbacks()) return access_.callbacks.write(handle_, &m);
    int32_t count = 1;
    const int32_t r = access_.driver->canSend(int32_t(handle_), &m, &count);
    return r != 0 ? r : (count == 1 ? 0 : -1);
}

// Holds channelMutex_ while waiting for the claim, so Close from another thread waits until this
// call ends. A write error is reported as kWriteFailed, without the driver's own code.
int CCanChannel::Send(const CanFrame& frame, Clock::time_point deadline, const std::atomic<bool>* abort) {
    std::lock_guard channelLock(channelMutex_);
    if (!open_) return kNotOpen;
    uint32_t id;
    {
        std::unique_lock lock(mutex_);
        while (!ClaimDoneLocked(Clock::now())) {
            const auto now = Clock::now();
            if (Aborted(abort) || now >= deadline || !open_) return kClaimPending;
            auto until = deadline;
            // ClaimDoneLocked needs strictly more than the settle time. For a claim at 1000 ms and
            // a settle time of 300 ms, waking at 1300 would be too early, so the wait runs to
            // 1301. Before the claim is sent, the signal from ClaimIfDue ends the wait.
            if (claimSent_) until = std::min(until, claimTime_ + timings_.claimSettle + std::chrono::milliseconds(1));
            cv_.wait_until(lock, until);
        }
        const uint8_t type = IdType(frame.id);
        uint8_t target = kGlobalAddress;
        if (type == kTypePhysical) {
            target = ecuAddress_;
            uint8_t match = 0;
            // A single match gives the target, so a resolved ECU is followed when it claims
            // another address. Without a single match, a resolved ECU is an error, while an
            // unresolved one is addressed through the preset ecuAddress_.
            if (MatchCountLocked(&match) == 1) {
                target = match;
                if (ecuResolved_) ecuAddress_ = match;
            } else if (ecuResolved_) {
                return kEcuNotResolved;
            }
        }
        id = MakeId(priority_, type, target, ownAddress_);
    }
    return WriteRaw(id, frame.data, std::min<uint8_t>(frame.length, 8)) == 0 ? kSent : kWriteFailed;
}

bool CCanChannel::Read(CanFrame& frame) {
    std::lock_guard lock(mutex_);
    if (ringCount_ == 0) return false;
    frame = ring_[ringRead_];
    ringRead_ = (ringRead_ + 1) % kRingSize;
    --ringCount_;
    return true;
}

// The order of the checks matters: abort wins over a waiting frame, and a waiting frame is
// returned even when the deadline has passed.
CCanChannel::Wait CCanChannel::ReadUntil(CanFrame& frame, Clock::time_point deadline,
                                         const std::atomic<bool>* abort) {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (Aborted(abort)) return Wait::kAborted;
        if (ringCount_ > 0) {
            frame = ring_[ringRead_];
            ringRead_ = (ringRead_ + 1) % kRingSize;
            --ringCount_;
            return Wait::kFrame;
        }
        if (Clock::now() >= deadline) return Wait::kTimeout;
        cv_.wait_until(lock, deadline);
    }
}

// Signals for frames or claims wake the wait but do not end it; only the abort flag or the time
// does.
bool CCanChannel::SleepUntil(Clock::time_point until, const std::atomic<bool>* abort) {
    std::unique_lock lock(mutex_);
    return !cv_.wait_until(lock, until, [&] { return Aborted(abort); });
}

uint64_t CCanChannel::Signals() const {
    std::lock_guard lock(mutex_);
    return signals_;
}

// Take Signals() before examining the state to wait for. A change between that examination and
// this call then makes the counter differ from seen, and the wait returns at once.
void CCanChannel::WaitSignal(uint64_t seen, Clock::time_point deadline, const std::atomic<bool>* abort) {
    std::unique_lock lock(mutex_);
    cv_.wait_until(lock, deadline, [&] { return signals_ != seen || Aborted(abort); });
}

bool CCanChannel::WaitClaimDone(Clock::time_point deadline, const std::atomic<bool>* abort) {
    std::unique_lock lock(mutex_);
    for (;;) {
        const auto now = Clock::now();
        if (ClaimDoneLocked(now)) return true;
        if (Aborted(abort) || now >= deadline) return false;
        auto until = deadline;
        if (claimSent_) until = std::min(until, claimTime_ + timings_.claimSettle + std::chrono::milliseconds(1));
        cv_.wait_until(lock, until);
    }
}

// Call it after setting an abort flag. Taking mutex_ ensures that a waiter which has just checked
// its flag is already waiting when the notification comes.
void CCanChannel::Wake() {
    std::lock_guard lock(mutex_);
    SignalLocked();
}

void CCanChannel::SignalLocked() {
    ++signals_;
    cv_.notify_all();
}

// Completes the claim lazily, once the settle time has passed without a lost contest, and signals
// on that change only. The caller holds mutex_.
bool CCanChannel::ClaimDoneLocked(Clock::time_point now) {
    if (!claimDone_ && claimSent_ && now - claimTime_ > timings_.claimSettle) {
        claimDone_ = true;
        SignalLocked();
    }
    return claimDone_;
}

bool CCanChannel::ClaimDone() {
    std::lock_guard lock(mutex_);
    return ClaimDoneLocked(Clock::now());
}

// Only bits set in the mask count: with mask 0xFF00 and value 0x1234, NAME 0x12AB matches because
// both reduce to 0x1200. A zero mask matches every NAME.
bool CCanChannel::MatchesLocked(uint64_t name) const { return (name & filterMask_) == (filterValue_ & filterMask_); }

int CCanChannel::MatchCountLocked(uint8_t* address) const {
    int count = 0;
    for (size_t a = 0; a < table_.size(); ++a) {
        if (!table_[a].present || !MatchesLocked(table_[a].name)) continue;
        ++count;
        if (address) *address = uint8_t(a);
    }
    return count;
}

int CCanChannel::MatchCount(uint8_t* address) const {
    std::lock_guard lock(mutex_);
    return MatchCountLocked(address);
}

// When capacity is reached the list is cut short and count gives the entries written. On false,
// count is left untouched.
bool CCanChannel::NodeList(Node* nodes, size_t capacity, size_t* count) const {
    if (!nodes || capacity == 0) return false;
    std::lock_guard lock(mutex_);
    size_t n = 0;
    for (size_t a = 0; a < table_.size() && n < capacity; ++a)
        if (table_[a].present) nodes[n++] = {uint8_t(a), table_[a].name};
    if (count) *count = n;
    return true;
}

// An unchanged value keeps the resolved ECU. A new one resets the ECU address too, so
// SetEcuAddressIfUnresolved has to follow the filter setters.
void CCanChannel::SetFilterValue(uint64_t value) {
    std::lock_guard lock(mutex_);
    if (value == filterValue_) return;
    filterValue_ = value;
    ecuResolved_ = false;
    ecuAddress_ = kNullAddress;
}

void CCanChannel::SetFilterMask(uint64_t mask) {
    std::lock_guard lock(mutex_);
    if (mask == filterMask_) return;
    filterMask_ = mask;
    ecuResolved_ = false;
    ecuAddress_ = kNullAddress;
}

void CCanChannel::SetEcuAddressIfUnresolved(uint8_t address) {
    std::lock_guard lock(mutex_);
    if (!ecuResolved_) ecuAddress_ = address;
}

// On an open channel, changing both values takes two claim rounds, about 2.6 s by default, with
// Send blocked throughout. On a closed one the values are only stored for the next Open.
void CCanChannel::SetOwnIdentity(uint64_t name, uint8_t address) {
    std::lock_guard channelLock(channelMutex_);
    // The NAME first, then the address: each change on an open channel runs a round of its own.
    for (const bool nameStep : {true, false}) {
        {
            std::lock_guard lock(mutex_);
            if (nameStep ? name == ownName_ : address == ownAddress_) continue;
            if (nameStep)
                ownName_ = name;
            else
                ownAddress_ = address;
        }
        if (open_) ClaimRound();
    }
}

void CCanChannel::SetPriority(uint32_t identifierWithPriority) {
    std::lock_guard lock(mutex_);
    priority_ = identifierWithPriority & kPriorityMask;
}

// The start value and mask are zero, so any node that has claimed a NAME can be learned, and
// Process takes the first one that sends a transport frame.
void CCanChannel::StartLearnMode() {
    std::lock_guard lock(mutex_);
    learnMode_ = true;
    ecuResolved_ = false;
    ecuAddress_ = kNullAddress;
    filterValue_ = learnStartValue_;
    filterMask_ = learnStartMask_;
}

void CCanChannel::SetAcceptAll(bool on) {
    std::lock_guard lock(mutex_);
    acceptAll_ = on;
}

void CCanChannel::ForgetEcu() {
    std::lock_guard lock(mutex_);
    ecuResolved_ = false;
    ecuAddress_ = kNullAddress;
}

uint8_t CCanChannel::OwnAddress() const {
    std::lock_guard lock(mutex_);
    return ownAddress_;
}
uint8_t CCanChannel::EcuAddress() const {
    std::lock_guard lock(mutex_);
    return ecuAddress_;
}
bool CCanChannel::EcuResolved() const {
    std::lock_guard lock(mutex_);
    return ecuResolved_;
}
uint64_t CCanChannel::FilterValue() const {
    std::lock_guard lock(mutex_);
    return filterValue_;
}
uint64_t CCanChannel::FilterMask() const {
    std::lock_guard lock(mutex_);
    return filterMask_;
}

// 0x80 gives 0x81, while 0xFD wraps to 0x80. An address below the range, such as 0x20, also moves
// to 0x80.
uint8_t CCanChannel::NextAddress(uint8_t address) {
    const unsigned next = unsigned(address) + 1;
    return (next < 0x80 || next > 0xFD) ? 0x80 : uint8_t(next);
}

}  // namespace Zov::UdsDownload
