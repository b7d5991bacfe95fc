#pragma once
// A connection of the data port. So far it carries what the data manager needs of it: its
// priority, the stay-open request (607) and the pause of its service work by channels of
// priority 5. The service queue and the service thread build on it.

#include <Zov/KVTDataCollection/Runtime/ZovKVTChannelDataPort.h>
#include <Zov/KVTDataCollection/Runtime/ZovKVTCommBase.h>

#include <atomic>
#include <memory>

class CZovKVTLogicalChannel : public CZovKVTCommBase {
public:
    // Channels of this priority or more are not paused by SuspendAllChannels.
    static constexpr unsigned int kUnpausedPriority = 4;

    using CZovKVTCommBase::CZovKVTCommBase;
    ~CZovKVTLogicalChannel() override;

    virtual void SetChannelPriority(unsigned int priority) { m_priority.store(priority); }
    unsigned int GetChannelPriority() const { return m_priority.load(); }
    // 607: the channel survives page changes.
    void OnChannelStayOpen(const ChannelStayOpenMessage& message) override;
    bool GetStayOpen() const { return m_stayOpen.load(); }

    // Pauses and resumes the channel's service work (nested); channels of priority 4 or more
    // ignore it.
    virtual void fn_SuspendServiceThread();
    virtual void fn_ResumeServiceThread();
    bool IsSuspended() const { return m_suspendCount.load() > 0; }

    // 700 to 704, 150 and 152: the channel's data-port messages.
    void OnOdxStructureMessage(const OdxStructureMessage& message) override;
    void OnRequestOdxStructureMessage(const RequestOdxStructureMessage& message) override;
    void OnSuggestOdxStructureMessage(SuggestOdxStructureMessage& message) override;
    void OnQueryEcuVariant(const QueryEcuVariantMessage& message) override;
    void OnGenerateTexttableMapping(const GenerateTexttableMappingMessage& message) override;

private:
    std::atomic<unsigned int> m_priority{2};
    std::atomic<bool> m_stayOpen{false};
    std::atomic<int> m_suspendCount{0};
    // Last member: goes first, ending its workers while the channel is whole.
    std::unique_ptr<CZovKVTChannelDataPort> m_dataPort = std::make_unique<CZovKVTChannelDataPort>(*this);
};
