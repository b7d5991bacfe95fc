#pragma once
// What the unfinished client messages of the process hold together. A connection keeps an
// incomplete message until the rest of it arrives, and one message may be long (see
// kDefaultMaxMessageSize): without a bound on the total, many connections each holding the start
// of a long message could take all the process's memory. Each connection's kept bytes draw on one
// process-wide budget beyond a small allowance of its own (a receive's room and every ordinary
// message), so ordinary traffic never touches the shared count.

#include <cstddef>

namespace Zov::KVT::CommLayer {

// Fifteen messages of the longest kind at once, and a small part of any address space the
// runtime or its in-process host lives in.
inline constexpr size_t kDefaultMaxPendingBytes = 256u * 1024u * 1024u;
inline constexpr size_t kLeastMaxPendingBytes = 64u * 1024u;
inline constexpr size_t kMostMaxPendingBytes = size_t(1) << 40;
// ZOV_KVT_MAX_PENDING_BYTES (decimal bytes, kLeastMaxPendingBytes to kMostMaxPendingBytes), else
// kDefaultMaxPendingBytes.
size_t MaxPendingBytesSetting();

// Bytes that the unfinished messages of every connection of the process hold now (beyond each
// connection's own allowance).
size_t PendingBytesHeld();

// One connection's part of the process-wide count. Not thread-safe by itself: its owner guards it.
class PendingBytesShare {
public:
    // `limit`: the process-wide total this share may help to reach.
    explicit PendingBytesShare(size_t limit) : m_limit(limit) {}
    // Returns what the share holds.
    ~PendingBytesShare();
    PendingBytesShare(const PendingBytesShare&) = delete;
    PendingBytesShare& operator=(const PendingBytesShare&) = delete;

    // Makes the share `bytes`. A share that grows takes the process's total past its limit never:
    // false, and the share as it was, when it would.
    bool Resize(size_t bytes);
    // Makes the share `bytes` whatever the total then is (what was allocated already has to be
    // counted).
    void Settle(size_t bytes);
    size_t Held() const { return m_held; }
    size_t Limit() const { return m_limit; }

private:
    size_t m_held = 0;
    const size_t m_limit;
};

}  // namespace Zov::KVT::CommLayer
