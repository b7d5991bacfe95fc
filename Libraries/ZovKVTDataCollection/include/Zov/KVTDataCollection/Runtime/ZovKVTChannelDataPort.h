#pragma once
// The data-port messages of one logical channel, bound to that channel's session: finds the
// session's control channel through the channel's manager and main object, runs the session's
// heartbeat around client ODX loads, and sends under the channel's send lock. The channel hands
// in what it owns (send and execute locks, engine, request data, error reports, filing of ODX
// files with the control channel) as hooks; a hook left empty falls back to a stand-in of this
// object's own (own locks, own engine, an empty request, the error report of a failed execution,
// no filing).
//
// The channel keeps this object as its last member, so that it goes first: its destructor ends
// the 703 and 150 workers while the channel's socket, locks and engine are still there.

#include <Zov/KVTDataCollection/Runtime/ZovKVTDataPortMessages.h>

#include <functional>
#include <memory>
#include <mutex>

class CZovKVTCommBase;

class CZovKVTChannelDataPort : public IZovKVTDataPortHost {
public:
    struct Hooks {
        // Runs the work under the channel's send lock / execute lock.
        std::function<void(const std::function<void()>&)> underSendLock;
        std::function<void(const std::function<void()>&)> underExecuteLock;
        std::function<CZovKVTService&()> engine;
        std::function<void(const StdServiceExMessage&, CZovKVTConfigFileEx&, CZovKVTDataStructure&)> buildRequestData;
        std::function<void(const CZovKVTError&)> reportError;
        std::function<void(CZovKVTControlChannel&, std::unique_ptr<CZovODXFile>, const std::u16string&)> addOdxFile;
        // A worker has nothing left to do.
        std::function<void()> workersIdle;
    };

    explicit CZovKVTChannelDataPort(CZovKVTCommBase& channel, Hooks hooks = {});
    ~CZovKVTChannelDataPort() override;

    CZovKVTDataPortMessages& Messages() { return m_messages; }

    CZovKVTControlChannel* FindControlChannel(bool& reachable) override;
    void SendLocked(const std::function<void(KVTComProtocoll&)>& write) override;
    std::u16string GetOdxDirectory() override;
    bool StopHeartbeatTimer() override;
    void StartHeartbeatTimer() override;
    void AddOdxFile(CZovKVTControlChannel& control, std::unique_ptr<CZovODXFile> file,
                    const std::u16string& name) override;
    void RunExclusive(const std::function<void()>& work) override;
    CZovKVTService& GetEngine() override;
    void BuildRequestData(const StdServiceExMessage& request, CZovKVTConfigFileEx& project,
                          CZovKVTDataStructure& structure) override;
    void ReportError(const CZovKVTError& error) override;
    void OnWorkersIdle() override;

private:
    CZovKVTCommBase& m_channel;
    Hooks m_hooks;
    std::mutex m_sendLock;
    std::mutex m_executeLock;
    std::unique_ptr<CZovKVTService> m_engine;
    // Last: destroyed first, while everything its workers use is still there.
    CZovKVTDataPortMessages m_messages;
};
