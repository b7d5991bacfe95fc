#pragma once
// Periodic frames of one raw CAN channel: up to 16 frames, each sent at its own interval by a
// thread of the sender through the channel's second access object, so that periodic traffic
// never waits behind the channel's reads and writes.

#include "Zov/J2534/ZovCanDrvApi.h"

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>

class CZovPeriodicSender {
public:
    static constexpr uint32_t kSlots = 16;
    static constexpr uint32_t kMinIntervalMs = 5;
    static constexpr uint32_t kMaxIntervalMs = 65535;

    explicit CZovPeriodicSender(IZovCanDrvApi& can) : can_(can) {}
    // Stops the thread and waits for it; closes the periodic object when it was opened here.
    ~CZovPeriodicSender();
    CZovPeriodicSender(const CZovPeriodicSender&) = delete;
    CZovPeriodicSender& operator=(const CZovPeriodicSender&) = delete;

    // The channel's net, at every connect. The periodic object is opened on it without a bit rate
    // of its own: it sends at the rate the net runs at.
    void SetNet(uint32_t net);
    // 0 and the slot index in *id; 11 for an interval outside 5 to 65535 ms, 12 when all slots
    // are used, the driver's code when the periodic object cannot be opened (nothing stored).
    uint32_t Start(const CMSG& frame, uint32_t intervalMs, uint32_t* id);
    // 0, or 13 for an id that names no used slot.
    uint32_t Stop(uint32_t id);

private:
    using Clock = std::chrono::steady_clock;
    struct Entry {
        CMSG frame{};
        std::chrono::milliseconds interval{};
        std::optional<Clock::time_point> lastSent;
    };
    uint32_t EnsureRunning();  // under lock_
    uint32_t OpenOnNet();      // under lock_
    void Run();

    IZovCanDrvApi& can_;
    std::mutex lock_;
    std::condition_variable wake_;
    std::array<std::optional<Entry>, kSlots> entries_;
    uint32_t net_ = 0;
    bool opened_ = false;
    bool stopping_ = false;
    std::thread thread_;
};
