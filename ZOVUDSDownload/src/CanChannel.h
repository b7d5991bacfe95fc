#pragma once
// One session's connection to one CAN net: opens it through the CAN driver or the host's
// functions, claims a source address with the library's 64-bit NAME in the SAE J1939 manner,
// keeps the NAMEs other nodes claim (one entry per bus address), finds the ECU through a NAME
// filter, receives frames on a thread of its own into a ring for the ISO 15765-2 transport and
// sends frames with the bus addresses and the priority filled in.
//
// Waiting is event-driven: the receive thread signals every frame it keeps and every change of
// the NAME table or of the claim, and every wait takes a deadline and an abort flag; Wake()
// makes waiters look at their abort flag at once.

#include "CanDriverLibrary.h"
#include "CanFrame.h"
#include "WorkerThread.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace Zov::UdsDownload {

using Clock = std::chrono::steady_clock;

struct CanChannelTimings {
    // How long an address-claim round collects the other nodes' claims.
    std::chrono::milliseconds claimRound{1300};
    // How long after its claim the channel waits for a contender before it counts as claimed.
    std::chrono::milliseconds claimSettle{300};
};

class CCanChannel {
  public:
    // Send results.
    static constexpr int kSent = 0;
    static constexpr int kEcuNotResolved = 4;  // the filter no longer matches exactly one node
    static constexpr int kWriteFailed = 5;
    static constexpr int kNotOpen = 8;         // not open, or no frame
    static constexpr int kClaimPending = 9;    // the address claim did not finish before the deadline
    // Open result when there is neither a driver nor host functions.
    static constexpr int kNoCanAccess = 4;

    static constexpr size_t kRingSize = 256;
    static constexpr uint32_t kInitialPriority = 0x0C000000u;

    using Timings = CanChannelTimings;

    struct Node {
        uint8_t address;
        uint64_t name;
    };

    enum class Wait { kFrame, kTimeout, kAborted };

    explicit CCanChannel(const CanAccess& access, Timings timings = {});
    ~CCanChannel();
    CCanChannel(const CCanChannel&) = delete;
    CCanChannel& operator=(const CCanChannel&) = delete;

    // Closes first if open; connects, starts the receive thread and runs an address-claim round.
    // 0, or the driver's (or host's open function's) result.
    int Open(uint32_t net, uint32_t baudRate);
    void Close();
    bool IsOpen() const { return open_; }

    // Sends one frame of the transport (type byte in bits 16-23 of its identifier; the channel
    // fills priority and bus addresses). Waits for the address claim up to `deadline`.
    int Send(const CanFrame& frame, Clock::time_point deadline, const std::atomic<bool>* abort = nullptr);
    // Takes the oldest kept frame, without waiting.
    bool Read(CanFrame& frame);
    // Takes the oldest kept frame, waiting for one up to `deadline`.
    Wait ReadUntil(CanFrame& frame, Clock::time_point deadline, const std::atomic<bool>* abort);
    // Waits until `until`; false when the abort flag ended the wait.
    bool SleepUntil(Clock::time_point until, const std::atomic<bool>* abort);
    // Waits for the next signal (kept frame, table or claim change, Wake) after `seen`.
    uint64_t Signals() const;
    void WaitSignal(uint64_t seen, Clock::time_point deadline, const std::atomic<bool>* abort);
    // Waits until the address claim is done; false on the deadline or abort.
    bool WaitClaimDone(Clock::time_point deadline, const std::atomic<bool>* abort);
    // Makes every wait look at its abort flag.
    void Wake();

    bool ClaimDone();
    // The number of present nodes that match the filter; `address` gets the highest of them.
    int MatchCount(uint8_t* address = nullptr) const;
    // The present nodes in address order, at most `capacity`; false for no buffer or capacity 0.
    bool NodeList(Node* nodes, size_t capacity, size_t* count) const;

    void SetFilterValue(uint64_t value);
    void SetFilterMask(uint64_t mask);
    // Used as the ECU address while no ECU is resolved through the filter.
    void SetEcuAddressIfUnresolved(uint8_t address);
    // Each change (of the NAME, of the address) on an open channel runs an address-claim round.
    void SetOwnIdentity(uint64_t name, uint8_t address);
    void SetPriority(uint32_t identifierWithPriority);
    void StartLearnMode();
    void SetAcceptAll(bool on);
    // No ECU resolved any more, the ECU address 0xFE.
    void ForgetEcu();

    uint8_t OwnAddress() const;
    uint8_t EcuAddress() const;
    bool EcuResolved() const;
    uint64_t FilterValue() const;
    uint64_t FilterMask() const;

    // The arbitration of SAE J1939-81: the lower NAME keeps the address.
    static bool KeepsAddress(uint64_t ownName, uint64_t contenderName) { return ownName < contenderName; }
    // The address to try after losing one: the next, within 0x80 to 0xFD.
    static uint8_t NextAddress(uint8_t address);

  private:
    int Connect(uint32_t net, uint32_t baudRate);
    void CloseLocked();
    void ClaimRound();
    void ReceiveLoop();
    void ClaimIfDue();
    void Process(const CMSG& message);
    bool ReadRaw(CMSG& message);
    int WriteRaw(uint32_t id, const uint8_t* data, uint8_t length);

    bool ClaimDoneLocked(Clock::time_point now);
    bool MatchesLocked(uint64_t name) const;
    int MatchCountLocked(uint8_t* address) const;
    void SignalLocked();

    const CanAccess access_;
    const Timings timings_;
    CWorkerThread receiver_{"uds-can-rx"};

    std::mutex channelMutex_;  // open, close, send
    uint32_t handle_ = 0;
    std::atomic<bool> open_{false};

    // State below: guarded by mutex_, waited on through cv_.
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    uint64_t signals_ = 0;
    uint32_t priority_ = kInitialPriority;
    uint64_t ownName_ = 0;
    uint8_t ownAddress_ = kNullAddress;
    bool claimSent_ = false;
    bool claimDone_ = false;
    Clock::time_point claimTime_{};
    bool ecuResolved_ = false;
    bool learnMode_ = false;
    bool acceptAll_ = false;
    uint8_t ecuAddress_ = kNullAddress;
    uint64_t filterValue_ = 0;
    uint64_t filterMask_ = 0;
    uint64_t learnMask_ = ~uint64_t(0);
    uint64_t learnStartValue_ = 0;
    uint64_t learnStartMask_ = 0;
    struct Entry {
        bool present = false;
        uint64_t name = 0;
    };
    std::array<Entry, 256> table_{};
    std::array<CanFrame, kRingSize> ring_{};
    size_t ringCount_ = 0;
    size_t ringRead_ = 0;
    size_t ringWrite_ = 0;
};

}  // namespace Zov::UdsDownload
