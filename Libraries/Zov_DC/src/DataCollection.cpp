// The data collection object: connecting (directly, through the broker, in process), the
// heartbeat's failure, data collection channels and ODX loads on the control connection.
#include <Zov_DC/DataCollection.h>

#include <Zov_DC/InProcessHost.h>

#include <Zov_DC/Client/ErrorFromException.h>

#include <Zov/KVT/BrokerPort.h>
#include <Zov/KVT/CommLayer/RuntimePorts.h>
#include <Zov/ProtEC/TranslateDCError.h>

#include <algorithm>
#include <thread>

namespace Zov::DC {
namespace {

using namespace Zov::DC;

using Zov::KVT::CommLayer::PortOf;
using Zov::KVT::CommLayer::RuntimePort;

// The runtime's error number for an ODX file that was not loaded (RT_ERROR_ODXFILE_LOAD_ERROR).
constexpr int64_t kOdxFileLoadError = 16;
// The control connection's time-out while a heartbeat failure disconnects.
constexpr int kLossDisconnectTimeoutSeconds = 1;

void CloseQuietly(CCommunicationChannel& channel) {
    try {
        channel.Close();
    } catch (const CExceptionGeneric&) {
    }
}

}  // namespace

// What the heartbeat relay reaches the object through; cleared when the object goes.
struct IDataCollectionImpl::Link {
    std::mutex lock;
    IDataCollectionImpl* target = nullptr;
};

CDataCollection::~CDataCollection() = default;

CDataCollection* CreateDataCollectionObject() { return ComObject<CDataCollection>::CreatePlain(); }

IDataCollectionImpl::IDataCollectionImpl() : m_link(std::make_shared<Link>()) {
    m_link->target = this;
    std::weak_ptr<Link> link = m_link;
    m_relay = ComPtr<CHeartBeatFailRelay>::Attach(CHeartBeatFailRelay::Create([link] {
        const auto held = link.lock();
        if (!held) return;
        std::lock_guard guard(held->lock);
        if (held->target) held->target->OnHeartBeatFail();
    }));
}

IDataCollectionImpl::~IDataCollectionImpl() {
    {
        std::lock_guard guard(m_link->lock);
        m_link->target = nullptr;
    }
    std::lock_guard guard(m_lock);
    DisconnectLocked();
    ReleaseHeartBeat();
    m_dc2.Reset();
    ReleaseAttempt();
}

unsigned IDataCollectionImpl::GetBasePort() const {
    std::lock_guard guard(m_lock);
    return m_basePort;
}

void IDataCollectionImpl::SetHeartBeatTimings(std::chrono::milliseconds interval, int pingTimeoutSeconds) {
    std::lock_guard guard(m_lock);
    m_heartbeatInterval = interval;
    m_heartbeatTimeout = pingTimeoutSeconds;
}

// A reference unless the object is already going (its count reached 0).
bool IDataCollectionImpl::TryAddRef() {
    ULONG count = refs_.load();
    while (count != 0)
        if (refs_.compare_exchange_weak(count, count + 1)) return true;
    return false;
}

// --- Connection state -------------------------------------------------------------------------

void IDataCollectionImpl::ReleaseAttempt() {
    if (m_inProcess && m_runtimeStarted) InProcessHost::Stop();
    m_runtimeStarted = false;
    m_inProcess = false;
    m_socketsPrepared = false;
    m_control.UseSocketFactory(nullptr, true);
    m_factory.reset();
}

void IDataCollectionImpl::PrepareSockets() {
    if (m_socketsPrepared) return;
    m_control.UseSocketFactory(m_factory.get(), true);
    m_socketsPrepared = true;
}

void IDataCollectionImpl::ReleaseHeartBeat() {
    if (!m_heartbeat) return;
    m_heartbeat->RemoveFailHandler(m_relay.Get());
    m_heartbeat->Disconnect();
    m_heartbeat->Stop();
    m_heartbeat.Reset();
}

unsigned IDataCollectionImpl::AskBroker(const std::u16string& host, uint32_t customer, const std::u16string& version,
                                        unsigned brokerPort, IError** ppError) {
    CCommunicationChannel broker;  // the default time-out, whatever SetTimeout set
    broker.UseSocketFactory(m_factory.get(), true);
    try {
        broker.Connect(host, brokerPort);
    } catch (const CExceptionGeneric& exception) {
        RaiseErrorFromException(ppError, exception, u"Connect", 0);
        return 0;
    }
    try {
        CMessageRequestKVT_DC request;
        request.customerCode = int64_t(customer & kCustomerMask);
        request.version = version;
        const auto answer = broker.RequestKVT_DC(&request);
        CloseQuietly(broker);
        // The runtime's six ports must exist. A broker without a runtime answers 0; a port
        // outside that range is no place to connect to either: the connect to it fails as a
        // connect to a port where nothing listens does.
        if (answer->port <= 0 || answer->port > Zov::KVT::CommLayer::kHighestBasePort) {
            RaiseError(ppError, E_COMM_TIMEOUT, u"Connect", 0);
            return 0;
        }
        return unsigned(answer->port);
    } catch (const CExceptionGeneric& exception) {
        CloseQuietly(broker);
        RaiseErrorFromException(ppError, exception, u"RequestKVT_DC", 800);
        return 0;
    }
}

// --- Interface methods ------------------------------------------------------------------------

HRESULT IDataCollectionImpl::Connect(BSTR strHost, LONG nCustomerCode, LONG nBasePort, IError** ppError) {
    if (!ppError) return E_POINTER;
    if (nBasePort == kDefaultBasePort) {
        // The broker where the broker of this machine listens (ZOV_BROKER_PORT).
        std::string ignored;
        return ConnectEx(strHost, nCustomerCode, nullptr, LONG(Zov::KVT::ReadBrokerPort(ignored)), ppError);
    }
    *ppError = nullptr;
    return ConnectToRuntime(std::u16string(BstrView(strHost)), uint32_t(nCustomerCode), unsigned(nBasePort), ppError);
}

HRESULT IDataCollectionImpl::ConnectEx(BSTR strHost, LONG nCustomerCode, BSTR strVersion, LONG nBasePort,
                                       IError** ppError) {
    if (!ppError) return E_POINTER;
    *ppError = nullptr;
    const std::u16string host(BstrView(strHost));
    const uint32_t customer = uint32_t(nCustomerCode);
    unsigned runtimePort = 0;
    {
        std::lock_guard guard(m_lock);
        if (m_connected) DisconnectLocked();
        if (nBasePort < 0 || nBasePort > 65535) {
            RaiseError(ppError, E_COMM_TIMEOUT, u"Connect", 0);
            return S_OK;
        }
        if (!m_factory) {
            if (nBasePort == 0) {
                m_inProcess = true;
                m_factory = std::make_unique<CMemSocketFactory>();
                m_runtimeStarted = InProcessHost::Start(std::u16string(BstrView(strVersion)), customer & kCustomerMask,
                                                        InProcessHost::kBasePort);
                runtimePort = InProcessHost::kBasePort;
            } else {
                m_inProcess = false;
                m_factory = std::make_unique<CTcpSocketFactory>();
            }
        }
        if (nBasePort != 0) {
            PrepareSockets();
            runtimePort = AskBroker(host, customer, std::u16string(BstrView(strVersion)), unsigned(nBasePort), ppError);
            if (runtimePort == 0) {
                ReleaseAttempt();
                return S_OK;
            }
        }
    }
    return ConnectToRuntime(host, customer, runtimePort, ppError);
}

HRESULT IDataCollectionImpl::ConnectToRuntime(const std::u16string& host, uint32_t customer, unsigned basePort,
                                              IError** ppError) {
    if (!ppError) return E_POINTER;
    *ppError = nullptr;
    std::lock_guard guard(m_lock);
    if (m_connected) DisconnectLocked();
    if (!m_factory) {
        if (basePort != 0) {
            m_inProcess = false;
            m_factory = std::make_unique<CTcpSocketFactory>();
        } else {
            m_inProcess = true;
            m_factory = std::make_unique<CMemSocketFactory>();
            m_runtimeStarted = InProcessHost::Start(u"", customer & kCustomerMask, InProcessHost::kBasePort);
        }
    }
    if (m_inProcess) basePort = InProcessHost::kBasePort;
    m_host = host;
    PrepareSockets();

    try {
        m_control.Connect(host, basePort);
    } catch (const CExceptionGeneric& exception) {
        RaiseErrorFromException(ppError, exception, u"Connect", 0);
        ReleaseAttempt();
        return S_OK;
    }
    const auto fail = [&](const CExceptionGeneric& exception, std::u16string_view label, uint32_t code) {
        CloseQuietly(m_control);
        RaiseErrorFromException(ppError, exception, label, code);
        ReleaseAttempt();
    };
    try {
        m_session = m_control.ReceiveSessionStart()->session;
    } catch (const CExceptionGeneric& exception) {
        fail(exception, u"SessionStart", 600);
        return S_OK;
    }
    try {
        CMessageStartDiagSessionEx start;
        start.customerCode = int64_t(customer);  // the whole code, zero-extended
        m_control.StartDiagSessionEx(&start);
    } catch (const CExceptionGeneric& exception) {
        fail(exception, u"StartDiagSessionEx", 205);
        return S_OK;
    }

    m_basePort = basePort;
    m_dc2 = ComPtr<CDC2Support>::Attach(CreateDC2SupportObject());
    m_connected = true;

    ReleaseHeartBeat();
    m_heartbeat = ComPtr<CHeartBeatChannel>::Attach(CreateHeartBeatChannelObject());
    if (m_heartbeat) {
        m_heartbeat->UseSocketFactory(m_factory.get());
        m_heartbeat->SetTimings(m_heartbeatInterval, m_heartbeatTimeout);
        m_heartbeat->ConnectToRuntime(host, PortOf(basePort, RuntimePort::Ping), m_session, ppError);
        // A heartbeat that could not connect is reported while the connection stands.
        if (!*ppError) m_heartbeat->AddFailHandler(m_relay.Get());
    }
    return S_OK;
}

void IDataCollectionImpl::DisconnectLocked() {
    if (!m_connected) return;
    ReleaseHeartBeat();
    try {
        CMessageStopDiagSession stop;
        m_control.StopDiagSession(&stop);
    } catch (const CExceptionGeneric&) {
        // The runtime is gone or out of step; the connection is closed below all the same.
    }
    CloseQuietly(m_control);
    m_connected = false;
    m_basePort = 0;
    ReleaseAttempt();
}

HRESULT IDataCollectionImpl::Disconnect() {
    std::lock_guard guard(m_lock);
    DisconnectLocked();
    return S_OK;
}

HRESULT IDataCollectionImpl::GetIsConnected(VARIANT_BOOL* bConnected) {
    if (!bConnected) return E_POINTER;
    std::lock_guard guard(m_lock);
    *bConnected = m_connected ? 1 : 0;
    return S_OK;
}

HRESULT IDataCollectionImpl::GetNewDataCollectionChannel(IDataCollectionChannel** ppDataCollectionChannel) {
    if (!ppDataCollectionChannel) return E_POINTER;
    *ppDataCollectionChannel = nullptr;
    ComPtr<CDataCollectionChannel> channel;
    std::u16string host;
    unsigned port = 0;
    int64_t session = 0;
    {
        std::lock_guard guard(m_lock);
        if (!m_connected) return S_OK;
        channel = ComPtr<CDataCollectionChannel>::Attach(CreateDataCollectionChannelObject());
        if (!channel) return E_OUTOFMEMORY;
        channel->UseSocketFactory(m_factory.get());
        host = m_host;
        port = PortOf(m_basePort, RuntimePort::Data);
        session = m_session;
    }
    IError* error = nullptr;
    channel->ConnectToRuntime(host, port, session, &error);
    // A channel that could not connect is handed out all the same, unconnected: its calls say so.
    if (error) error->Release();
    {
        std::lock_guard guard(m_lock);
        if (m_dc2) channel->SetDC2Support(m_dc2.Get());
        if (m_heartbeat) channel->SetHeartBeat(m_heartbeat.Get());
    }
    *ppDataCollectionChannel = channel.Detach();
    return S_OK;
}

HRESULT IDataCollectionImpl::LoadOdxFile(BSTR strFileName, IError** ppError) {
    if (!ppError) return E_POINTER;
    *ppError = nullptr;
    std::lock_guard guard(m_lock);
    if (!m_connected) {
        // Reported, so that a caller does not take the file for loaded: the load exchange's label.
        RaiseError(ppError, E_COMM_TIMEOUT, u"ServiceCount", 100);
        return S_OK;
    }
    if (m_heartbeat) m_heartbeat->SyncNotification(false);
    try {
        CMessageLoadFile load;
        load.text = std::u16string(BstrView(strFileName));
        const auto answer = m_control.LoadFile(&load);
        // The runtime answers with an empty text when the file is loaded, else with why not.
        if (answer && !answer->text.empty()) {
            uint32_t code = 0;
            const std::u16string kind = TranslateDCError(0, kOdxFileLoadError, &code);
            RaiseError(ppError, E_KVT_DC, kind + u": " + answer->text, code);
        }
    } catch (const CExceptionGeneric& exception) {
        RaiseErrorFromException(ppError, exception, u"ServiceCount", 100);
    }
    if (m_heartbeat) m_heartbeat->SyncNotification(true);
    return S_OK;
}

HRESULT IDataCollectionImpl::SetTimeout(ULONG nTimeout) {
    std::lock_guard guard(m_lock);
    // Kept as given: from 2^31 seconds on, beyond any wait, the waits have no limit.
    m_control.SetTimeout(int(nTimeout));
    return S_OK;
}

HRESULT IDataCollectionImpl::GetTimeout(ULONG* pnTimeout) {
    if (!pnTimeout) return E_POINTER;
    std::lock_guard guard(m_lock);
    *pnTimeout = ULONG(m_control.GetTimeout());
    return S_OK;
}

// --- Heartbeat failure ------------------------------------------------------------------------

// Called on the heartbeat's thread under the link's lock: the disconnect runs on a thread of its
// own, which holds a reference so the object outlives it. The short time-out is set before the
// disconnect waits for the object: an exchange that holds the object on the lost connection
// ends at its next wait.
void IDataCollectionImpl::OnHeartBeatFail() {
    if (!TryAddRef()) return;
    IDataCollectionImpl* self = this;
    std::thread([self] {
        const int remembered = self->m_control.GetTimeout();
        self->m_control.SetTimeout(kLossDisconnectTimeoutSeconds);
        self->Disconnect();
        self->m_control.SetTimeout(remembered);
        static_cast<IDataCollection*>(self)->Release();
    }).detach();
}

// --- Dispatch ---------------------------------------------------------------------------------

const DispTable& IDataCollection::DispatchTable() {
    using I = IDataCollection;
    static constexpr DispDefault kConnectPort[] = {DispDefault::Int(IDataCollectionImpl::kDefaultBasePort)};
    static constexpr DispDefault kBrokerPort[] = {DispDefault::Int(IDataCollectionImpl::kBrokerPort)};
    static constexpr DispMember members[] = {
        DispEntry<&I::Connect>(u"Connect", 1, kConnectPort),
        DispEntry<&I::ConnectEx>(u"ConnectEx", 8, kBrokerPort),
        DispEntry<&I::Disconnect>(u"Disconnect", 2),
        DispEntry<&I::GetIsConnected>(u"GetIsConnected", 3),
        DispEntry<&I::GetNewDataCollectionChannel>(u"GetNewDataCollectionChannel", 4),
        DispEntry<&I::LoadOdxFile>(u"LoadOdxFile", 5),
        DispEntry<&I::SetTimeout>(u"SetTimeout", 6),
        DispEntry<&I::GetTimeout>(u"GetTimeout", 7),
    };
    static const DispTable table{nullptr, members};
    return table;
}

}  // namespace Zov::DC
