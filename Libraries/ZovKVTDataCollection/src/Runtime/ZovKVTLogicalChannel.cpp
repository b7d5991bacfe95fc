#include <Zov/KVTDataCollection/Runtime/ZovKVTLogicalChannel.h>

CZovKVTLogicalChannel::~CZovKVTLogicalChannel() = default;

void CZovKVTLogicalChannel::OnChannelStayOpen(const ChannelStayOpenMessage&) { m_stayOpen.store(true); }

void CZovKVTLogicalChannel::fn_SuspendServiceThread() {
    if (GetChannelPriority() >= kUnpausedPriority) return;
    m_suspendCount.fetch_add(1);
}

void CZovKVTLogicalChannel::fn_ResumeServiceThread() {
    if (GetChannelPriority() >= kUnpausedPriority) return;
    int count = m_suspendCount.load();
    while (count > 0 && !m_suspendCount.compare_exchange_weak(count, count - 1)) {
    }
}
