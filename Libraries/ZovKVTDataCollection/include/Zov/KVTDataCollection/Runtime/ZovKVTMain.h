#pragma once
// The runtime object: one per host process. Started on a base port, it opens the six ports of
// the session server (control base+0, error +1, trace +2, data +3, status +4, ping +5), one
// connection manager each; stopping it ends every session and closes the ports.
//
// Start and stop run on a thread with a message loop that lives while the runtime is started
// (the listening sockets notify it); the host serialises them. CZovKVTMainSock serves TCP
// clients, CZovKVTMainNoSock in-process memory sockets.

#include <Zov/KVTDataCollection/Runtime/ZovKVTMainInterface.h>

#include <Zov/KVT/Communication/ISocketFactory.h>

#include <memory>
#include <string>

class CZovKVTManagerSet;

// Base of the runtime object (no state of its own).
class CZovKVTComponent {
public:
    virtual ~CZovKVTComponent() = default;
};

class CZovKVTMain : public CZovKVTComponent, public IZovKVTMain {
public:
    // Results of fn_StartDataCollection.
    static constexpr unsigned int kStarted = 0;
    static constexpr unsigned int kAlreadyStarted = 1;
    static constexpr unsigned int kStartFailed = 2;

    CZovKVTMain();
    // Stops, then destroys the socket factory.
    ~CZovKVTMain() override;
    CZovKVTMain(const CZovKVTMain&) = delete;
    CZovKVTMain& operator=(const CZovKVTMain&) = delete;

    // Does nothing; 0.
    virtual int fn_StopDiagnosis();
    // Opens the six ports from basePort. kAlreadyStarted when started (nothing changes, whatever
    // the arguments); kStartFailed when a port cannot be opened (nothing stays open, and
    // GetStartError names the port and the cause); else kStarted. The customer id and the version
    // are the identity that the status port reports; idleTime (ms, negative: none) is posted to
    // the host window when the runtime may have become idle.
    virtual unsigned int fn_StartDataCollection(unsigned int basePort, int customerId, const std::u16string& version,
                                                int idleTime);
    // Ends every session and closes the ports; 0.
    virtual int fn_StopDataCollection();
    // Control sessions; 0 when not started.
    virtual int GetConnectionCount();

    CZovKVTControlConnectionManager* GetControlConnectionManager() override;
    CZovKVTErrorConnectionManager* GetErrorConnectionManager() override;
    CZovKVTDataConnectionManager* GetDataConnectionManager() override;
    CZovKVTTraceConnectionManager* GetTraceConnectionManager() override;
    CZovKVTStatusConnectionManager* GetStatusConnectionManager() override;

    bool IsStarted() const { return m_started; }
    const std::string& GetStartError() const { return m_startError; }
    // True once a stop of this object gave up waiting for a channel thread that was still running
    // a service (ZovKVTRuntime::GetChannelStopTimeout): that thread runs on, inside the runtime and
    // the bus stack, until the service has ended. Nothing is torn down under it: a process that
    // ends meanwhile ends at once, with its exit status, without the process's clean-up (the
    // loaded libraries' static destructors would free what the thread still uses).
    bool HasLingeringThreads() const { return m_lingeringThreads; }

protected:
    // Made by the subclass constructor; null in a bare runtime object (which cannot listen).
    std::unique_ptr<Zov::KVT::Communication::ISocketFactory> m_pFactory;

private:
    void DestroyManagers();

    bool m_started = false;
    bool m_lingeringThreads = false;
    std::string m_startError;
    // The managers of the current start. Shared: a channel thread that outlives the stop keeps
    // them until it has ended (the managers reach each other through the set, not this object).
    std::shared_ptr<CZovKVTManagerSet> m_managers;
};

// The runtime over TCP (the launcher's).
class CZovKVTMainSock : public CZovKVTMain {
public:
    CZovKVTMainSock();
    ~CZovKVTMainSock() override;
};

// The runtime over in-process memory sockets (the in-process host's).
class CZovKVTMainNoSock : public CZovKVTMain {
public:
    CZovKVTMainNoSock();
    ~CZovKVTMainNoSock() override;
};
