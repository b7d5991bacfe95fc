#pragma once
// The data collection object: one connection to a runtime, reached directly over TCP at a base
// port, through the broker, or hosted in this process. It holds the control connection, the
// heartbeat and the connection's structure mirror, and hands out data collection channels.
//
// A failed connection attempt leaves nothing behind (socket factory, hosted runtime, flags), so
// the next attempt starts as on a new object. A heartbeat failure disconnects on a thread of its
// own that holds a reference to the object.

#include <Zov_DC/ClientInterfaces.h>
#include <Zov_DC/DC2Support.h>
#include <Zov_DC/DataCollectionChannel.h>
#include <Zov_DC/HeartBeatChannel.h>
#include <Zov_DC/HeartBeatFailRelay.h>

#include <Zov_DC/Client/CommunicationChannel.h>
#include <Zov_DC/Client/SocketFactory.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace Zov::DC {

class IDataCollectionImpl : public DcObjectRoot, public IDataCollection {
  public:
    using DefaultInterface = IDataCollection;
    static constexpr LONG kDefaultBasePort = 40000;
    static constexpr LONG kBrokerPort = 39999;
    // What the broker and the hosted runtime get of the customer code.
    static constexpr uint32_t kCustomerMask = 0xff7f;

    IDataCollectionImpl();
    virtual ~IDataCollectionImpl();

    HRESULT Connect(BSTR strHost, LONG nCustomerCode, LONG nBasePort, IError** ppError) override;
    HRESULT ConnectEx(BSTR strHost, LONG nCustomerCode, BSTR strVersion, LONG nBasePort, IError** ppError) override;
    HRESULT Disconnect() override;
    HRESULT GetIsConnected(VARIANT_BOOL* bConnected) override;
    HRESULT GetNewDataCollectionChannel(IDataCollectionChannel** ppDataCollectionChannel) override;
    HRESULT LoadOdxFile(BSTR strFileName, IError** ppError) override;
    HRESULT SetTimeout(ULONG nTimeout) override;
    HRESULT GetTimeout(ULONG* pnTimeout) override;

    virtual HRESULT ConnectToRuntime(const std::u16string& host, uint32_t customer, unsigned basePort,
                                     IError** ppError);

    // The connection's heartbeat lost the runtime (this object is the heartbeat's fail handler):
    // a thread of its own shortens the control connection's time-out to a second, disconnects
    // and sets the time-out back.
    void OnHeartBeatFail();

    // For tests and the benchmark: the runtime's base port of the connection (0 when none), the
    // heartbeat's round interval and Ping time-out for connections made from now on, and the
    // control connection's time-out as it is this moment (read without waiting for the object).
    unsigned GetBasePort() const;
    void SetHeartBeatTimings(std::chrono::milliseconds interval, int pingTimeoutSeconds);
    int ControlTimeoutNow() const { return m_control.GetTimeout(); }

  private:
    struct Link;
    void DisconnectLocked();
    void ReleaseAttempt();
    void PrepareSockets();
    void ReleaseHeartBeat();
    bool TryAddRef();
    // The broker's answer: the base port of the runtime, 0 on a failure (then in *ppError).
    unsigned AskBroker(const std::u16string& host, uint32_t customer, const std::u16string& version,
                       unsigned brokerPort, IError** ppError);

    mutable std::recursive_mutex m_lock;
    bool m_connected = false;
    int64_t m_session = 0;
    Zov::DC::CCommunicationChannel m_control;
    std::u16string m_host;
    unsigned m_basePort = 0;
    ComPtr<CDC2Support> m_dc2;
    ComPtr<CHeartBeatChannel> m_heartbeat;
    bool m_socketsPrepared = false;
    bool m_inProcess = false;
    bool m_runtimeStarted = false;  // this object counts as a user of the hosted runtime
    std::unique_ptr<Zov::DC::ISocketFactory> m_factory;
    std::shared_ptr<Link> m_link;
    ComPtr<CHeartBeatFailRelay> m_relay;
    std::chrono::milliseconds m_heartbeatInterval = IHeartBeatChannelImpl::kPingInterval;
    int m_heartbeatTimeout = IHeartBeatChannelImpl::kPingTimeoutSeconds;
};

class CDataCollection : public IDataCollectionImpl {
  public:
    ~CDataCollection() override;
    ZOV_COM_DISPATCH_METHODS(IDataCollection)
};

// A new data collection object with one reference for the caller (null when memory is short).
CDataCollection* CreateDataCollectionObject();

}  // namespace Zov::DC
