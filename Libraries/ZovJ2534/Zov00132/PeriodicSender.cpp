// The periodic sender of a raw CAN channel.

#include "PeriodicSender.h"

#include "PassThruCodes.h"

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
}

uint32_t CZovPeriodicSender::EnsureRunning() {
    if (!opened_) {
        // Receives nothing it needs; small queues.
        if (const uint32_t result = can_.canOpen(net_, 0, 0, 1000, 1000); result != 0) return result;
        opened_ = true;
    }
    if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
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
        wake_.notify_all();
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
        for (auto& slot : entries_) {
            if (!slot) continue;
            Entry& e = *slot;
            if (e.lastSent && now - *e.lastSent < e.interval) continue;
            CMSG frame = e.frame;
            int32_t n = 1;
            can_.canSend(&frame, &n);
            // Keep the period on its grid unless a whole interval was missed.
            e.lastSent = e.lastSent && now - *e.lastSent < 2 * e.interval ? *e.lastSent + e.interval : now;
        }
        // Sending happens under the lock, so a stopped frame is never sent after Stop returns.
        wake_.wait_for(lock, std::chrono::milliseconds(1), [this] { return stopping_; });
    }
}
