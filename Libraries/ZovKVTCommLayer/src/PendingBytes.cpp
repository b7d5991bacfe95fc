/*
 * Keeps one process-wide total of the bytes held by all shares. Each share remembers its own part
 * in m_held: Resize grows it only while the total fits the share's limit, Settle moves the total
 * by the difference without a check, and the destructor gives the rest back.
 */
#include <Zov/KVT/CommLayer/PendingBytes.h>

#include "SizeSetting.h"

#include <atomic>

namespace Zov::KVT::CommLayer {

namespace {

std::atomic<size_t> g_pendingBytes{0};

}  // namespace

size_t MaxPendingBytesSetting() {
    return Detail::SizeSetting("ZOV_KVT_MAX_PENDING_BYTES", kLeastMaxPendingBytes, kMostMaxPendingBytes,
                               kDefaultMaxPendingBytes);
}

size_t PendingBytesHeld() { return g_pendingBytes.load(); }

PendingBytesShare::~PendingBytesShare() { Settle(0); }

bool PendingBytesShare::Resize(size_t bytes) {
    if (bytes <= m_held) {
        Settle(bytes);
        return true;
    }
    const size_t more = bytes - m_held;
    size_t total = g_pendingBytes.load();
    do {
        // Comparing with the room left avoids an overflow in total + more; the first test keeps
        // that subtraction from wrapping. A failed exchange reloads total, so the limit is judged
        // again.
        if (total > m_limit || more > m_limit - total) return false;
    } while (!g_pendingBytes.compare_exchange_weak(total, total + more));
    m_held = bytes;
    return true;
}

void PendingBytesShare::Settle(size_t bytes) {
    if (bytes >= m_held)
        g_pendingBytes.fetch_add(bytes - m_held);
    else
        g_pendingBytes.fetch_sub(m_held - bytes);
    m_held = bytes;
}

}  // namespace Zov::KVT::CommLayer
