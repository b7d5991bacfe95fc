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

void CZovKVTLogicalChannel::OnOdxStructureMessage(const OdxStructureMessage& message) {
    m_dataPort->Messages().OnOdxStructureMessage(message);
}

void CZovKVTLogicalChannel::OnRequestOdxStructureMessage(const RequestOdxStructureMessage& message) {
    m_dataPort->Messages().OnRequestOdxStructureMessage(message);
}

void CZovKVTLogicalChannel::OnSuggestOdxStructureMessage(SuggestOdxStructureMessage& message) {
    m_dataPort->Messages().OnSuggestOdxStructureMessage(message);
}

void CZovKVTLogicalChannel::OnQueryEcuVariant(const QueryEcuVariantMessage& message) {
    m_dataPort->Messages().OnQueryEcuVariant(message);
}

void CZovKVTLogicalChannel::OnGenerateTexttableMapping(const GenerateTexttableMappingMessage& message) {
    m_dataPort->Messages().OnGenerateTexttableMapping(message);
}
