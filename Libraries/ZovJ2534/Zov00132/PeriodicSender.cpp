// The periodic sender of a raw CAN channel.

#include "PeriodicSender.h"

#include "Zov/J2534/PassThruCodes.h"

#include <algorithm>
#include <system_error>

using namespace Zov::J2534;

CZovPeriodicSender::~CZovPeriodicSender() {
    {
        std::lock_guard lock(lock_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
    if (opened_) can_.canClose();
}

void CZovPeriodicSender::SetNet(uint32_t net) {
    std::lock_guard lock(lock_);
    net_ = net;
    // A channel connected anew takes its periodic frames along to its net and rate.
    if (opened_) {
        opened_ = false;
        OpenOnNet();
    }
}

uint32_t CZovPeriodicSender::OpenOnNet() {
    // Receives nothing it needs; small queues.
    if (const uint32_t result = can_.canOpen(net_, 0, 0, 1000, 1000); result != 0) return result;
    opened_ = true;
    return 0;
}

uint32_t CZovPeriodicSender::EnsureRunning() {
    if (!opened_)
        if (const uint32_t result = OpenOnNet(); result != 0) return result;
    if (!thread_.joinable()) {
        try {
            thread_ = std::thread([this] { Run(); });
        } catch (const std::system_error&) {
            return ERR_FAILED;  // no thread to be had: the frame is refused
        }
    }
    return 0;
}

uint32_t CZovPeriodicSender::Start(const CMSG& frame, uint32_t intervalMs, uint32_t* id) {
    if (intervalMs < kMinIntervalMs || intervalMs > kMaxIntervalMs) return ERR_INVALID_TIME_INTERVAL;
    std::lock_guard lock(lock_);
    // A frame that could never be sent is refused rather than stored without effect.
    if (const uint32_t result = EnsureRunning(); result != 0) return result;
    for (uint32_t i = 0; i < kSlots; ++i) {
        if (entries_[i]) continue;
        entries_[i] = Entry{frame, std::chrono::milliseconds(intervalMs), std::nullopt};
        *id = i;
        wake_.notify_all();  // plan the new frame's first sending
        return 0;
    }
    return ERR_EXCEEDED_LIMIT;
}

uint32_t CZovPeriodicSender::Stop(uint32_t id) {
    std::lock_guard lock(lock_);
    if (id >= kSlots || !entries_[id]) return ERR_INVALID_MSG_ID;
    entries_[id].reset();
    return 0;
}

void CZovPeriodicSender::Run() {
    std::unique_lock lock(lock_);
    while (!stopping_) {
        const Clock::time_point now = Clock::now();
        Clock::time_point wakeAt = now + std::chrono::milliseconds(100);
        for (auto& slot : entries_) {
            if (!slot) continue;
            Entry& e = *slot;
            const Clock::time_point due = e.lastSent ? *e.lastSent + e.interval : now;
            if (now >= due) {
                CMSG frame = e.frame;
                int32_t n = 1;
                can_.canSend(&frame, &n);
                // The time the frame went out: the next one follows a whole interval later, also
                // after a late wake-up or a send that was held up, so that two frames never come
                // closer together than the interval.
                e.lastSent = Clock::now();
            }
            wakeAt = std::min(wakeAt, *e.lastSent + e.interval);
        }
        // Sending happens under the lock, so a stopped frame is never sent after Stop returns.
        // Start wakes the thread to plan again.
        wake_.wait_until(lock, wakeAt);
    }
}
