// The data collection channel: service execution on one logical channel of the runtime.
#include <Zov_DC/DataCollectionChannel.h>

#include <Zov_DC/DiagLayer.h>
#include <Zov_DC/Service.h>

#include <Zov_DC/DC2Support.h>

#include <Zov_DC/Client/ErrorFromException.h>
#include <Zov/ProtEC/TranslateDCError.h>

#include <algorithm>
#include <string>
#include <vector>

namespace Zov::DC {
namespace {

using namespace Zov::DC;

constexpr std::u16string_view kServiceCountLabel = u"ServiceCount";
constexpr uint32_t kServiceCountCode = 100;

// Whether the exception left the connection closed (the protocol channel closes it on a
// time-out or an answer out of step); an error answer (400) does not.
bool ClosesConnection(const CExceptionGeneric& exception) {
    return dynamic_cast<const CExceptionTimeout*>(&exception) ||
           dynamic_cast<const CExceptionCommunicationProtocol*>(&exception);
}

void ClearServiceResponses(IServiceConfigured* service) {
    if (auto* own = dynamic_cast<IServiceImpl<IServiceConfigured>*>(service)) own->ClearResponses();
}

}  // namespace

CDataCollectionChannel::~CDataCollectionChannel() = default;

CDataCollectionChannel* CreateDataCollectionChannelObject() {
    return ComObject<CDataCollectionChannel>::CreatePlain();
}

IDataCollectionChannelImpl::IDataCollectionChannelImpl() : m_channel(std::make_unique<CCommunicationChannel>()) {
    m_channel->SetCloseOnFailure(false);  // LeaveAfterFailure ends the connection's runs first
}

IDataCollectionChannelImpl::~IDataCollectionChannelImpl() {
    std::lock_guard guard(m_lock);
    DisconnectLocked();
    if (m_heartbeat && m_relay) m_heartbeat->RemoveFailHandler(m_relay.Get());
    m_heartbeat.Reset();
    m_relay.Reset();
    m_dc2.Reset();
}

void IDataCollectionChannelImpl::ReplaceChannel(std::unique_ptr<CCommunicationChannel> channel) {
    std::lock_guard guard(m_lock);
    if (!channel) return;
    m_channel = std::move(channel);
    m_channel->SetCloseOnFailure(false);
}

void IDataCollectionChannelImpl::UseSocketFactory(ISocketFactory* factory) {
    std::lock_guard guard(m_lock);
    m_channel->UseSocketFactory(factory, false);
}

bool IDataCollectionChannelImpl::IsConnected() const {
    std::lock_guard guard(m_lock);
    return m_connected;
}

void IDataCollectionChannelImpl::OnHeartBeatFail() { m_lost->store(true); }

// --- Connection -----------------------------------------------------------------------------

bool IDataCollectionChannelImpl::Join(IError** ppError) {
    try {
        m_channel->Connect(m_host, m_port);
    } catch (const CExceptionGeneric& exception) {
        RaiseErrorFromException(ppError, exception, u"Connect", 0);
        return false;
    }
    try {
        CMessageStartDataSessionEx join;
        join.session = m_session;
        m_channel->StartDataSessionEx(&join);
    } catch (const CExceptionGeneric& exception) {
        try {
            m_channel->Close();
        } catch (const CExceptionGeneric&) {
        }
        RaiseErrorFromException(ppError, exception, u"SessionStart", 606);
        return false;
    }
    m_resync = false;
    return true;
}

HRESULT IDataCollectionChannelImpl::ConnectToRuntime(const std::u16string& host, unsigned port, int64_t session,
                                                     IError** ppError) {
    if (!ppError) return E_POINTER;
    *ppError = nullptr;
    std::lock_guard guard(m_lock);
    if (m_connected) DisconnectLocked();
    m_host = host;
    m_port = port;
    m_session = session;
    if (!Join(ppError)) return S_OK;
    m_connected = true;
    m_lost->store(false);
    return S_OK;
}

HRESULT IDataCollectionChannelImpl::SetDC2Support(CDC2Support* support) {
    if (!support) return E_POINTER;
    std::lock_guard guard(m_lock);
    m_dc2 = ComPtr<CDC2Support>(support);
    return S_OK;
}

void IDataCollectionChannelImpl::SetHeartBeat(CHeartBeatChannel* heartbeat) {
    std::lock_guard guard(m_lock);
    if (m_heartbeat && m_relay) m_heartbeat->RemoveFailHandler(m_relay.Get());
    m_heartbeat = ComPtr<CHeartBeatChannel>(heartbeat);
    if (!m_heartbeat) return;
    if (!m_relay) {
        std::weak_ptr<std::atomic<bool>> lost = m_lost;
        m_relay = ComPtr<CHeartBeatFailRelay>::Attach(CHeartBeatFailRelay::Create([lost] {
            if (auto flag = lost.lock()) flag->store(true);
        }));
    }
    m_heartbeat->AddFailHandler(m_relay.Get());
}

void IDataCollectionChannelImpl::DisconnectLocked() {
    if (!m_connected) return;
    if (m_heartbeat) m_heartbeat->SyncNotification(false);
    if (!m_resync) {
        // The runtime ends the channel, and with it the channel's runs, once it has answered the
        // 605 (and read it, should its answer not come in time).
        try {
            CMessageSocketClose bye;
            m_channel->SocketClose(&bye);
        } catch (const CExceptionGeneric&) {
        }
    }
    m_runs.clear();
    try {
        m_channel->Close();
    } catch (const CExceptionGeneric&) {
    }
    m_connected = false;
    m_resync = false;
    m_goneRuns.clear();
    if (m_heartbeat) {
        m_heartbeat->SyncNotification(true);
        if (m_relay) m_heartbeat->RemoveFailHandler(m_relay.Get());
    }
}

void IDataCollectionChannelImpl::LeaveAfterFailure() {
    if (m_resync) return;
    m_resync = true;
    if (m_runs.empty()) {
        try {
            m_channel->Close();
        } catch (const CExceptionGeneric&) {
        }
        return;
    }
    // A run goes on after its client left (over TCP the runtime serves a client that closed for as
    // long as a run lasts, and a run that keeps its responses lasts until a 110): ended first.
    // Where the connection is still in step a 110 ends it and its echo says so; otherwise the
    // reset drops the connection and its runs without a word back.
    // A runtime that the heartbeat has lost is not waited for a second time: reset at once.
    const bool ended = !m_lost->load() && m_channel->StopRunsAfterFailure();
    if (ended) {
        try {
            m_channel->Close();
        } catch (const CExceptionGeneric&) {
        }
    } else {
        m_channel->Reset();
    }
    for (const int64_t run : m_runs) m_goneRuns[run] = ended;
    m_runs.clear();
}

HRESULT IDataCollectionChannelImpl::Disconnect() {
    std::lock_guard guard(m_lock);
    DisconnectLocked();
    return S_OK;
}

bool IDataCollectionChannelImpl::Ready(IError** ppError) {
    if (m_lost->load()) {
        // The connection's heartbeat failed: the code alone says so, as the closed state's does.
        RaiseError(ppError, E_COMM_DATA_COLLECTION_LOST);
        return false;
    }
    if (!m_connected) {
        // Disconnected, or never connected: the connect's own failure went to its caller.
        RaiseError(ppError, E_COMM_DATA_COLLECTION_CLOSED);
        return false;
    }
    return !m_resync || Join(ppError);
}

void IDataCollectionChannelImpl::TranslateError(std::u16string& text, const CExceptionDCError& exception,
                                                uint32_t& code) {
    text = TranslateDCError(exception.GetErrorType(), exception.GetErrorCode(), &code);
}

void IDataCollectionChannelImpl::Report(IError** ppError, const CExceptionGeneric& exception,
                                        std::u16string_view label, uint32_t labelCode) {
    if (ClosesConnection(exception) || m_channel->FailedSinceConnect()) LeaveAfterFailure();
    if (const auto* answer = dynamic_cast<const CExceptionDCError*>(&exception)) {
        // The runtime's error answer: the text of the error-text table, nothing added.
        std::u16string text;
        uint32_t code = 0;
        TranslateError(text, *answer, code);
        RaiseError(ppError, E_KVT_DC, text, code);
        return;
    }
    RaiseErrorFromException(ppError, exception, label, labelCode);
}

// --- Execution --------------------------------------------------------------------------------

void IDataCollectionChannelImpl::Exchange(IServiceConfigured* service, const ServiceCount& request,
                                          std::optional<bool> decodeNames, VARIANT_BOOL* finished, IError** ppError) {
    auto message = m_dc2 ? m_dc2->ExecuteServiceCore(service, request.count, request.priority, request.interval,
                                                     request.cacheTime, m_channel.get(), request.fetch, true,
                                                     m_heartbeat.Get())
                         : nullptr;
    if (!message) {
        // An announcement that failed part-way leaves the connection; a conversion that sent
        // nothing, or a suggestion the runtime refused, leaves it as it is.
        if (m_channel->FailedSinceConnect()) LeaveAfterFailure();
        RaiseError(ppError, E_SERVICE_ABORT);
        return;
    }
    const int64_t serviceId = message->services.empty() ? 0 : message->services.front().serviceId;
    if (const auto gone = m_goneRuns.find(serviceId); request.fetch && gone != m_goneRuns.end()) {
        // Its run, and the responses it buffered, went with the connection the channel left.
        RaiseError(ppError, E_SERVICE_ABORT, gone->second ? kRunEndedText : kRunNotStoppedText);
        return;
    }
    if (request.run) {
        // Counted from before it is sent: a request that goes out in part may start it all the same.
        m_goneRuns.erase(serviceId);
        m_runs.insert(serviceId);
    }
    try {
        const auto end = m_channel->SendServiceCount(message.get(), m_dc2.Get());
        if (!end || !decodeNames) return;
        *finished = end->finished ? 1 : 0;
        ClearServiceResponses(service);
        const DecodeReport report = m_dc2->DecodeResponses(service, end.get(), *decodeNames, m_channel.get());
        // A structure the decoder asked for (701) whose answer failed part-way leaves the connection
        // out of step as any failed exchange does: its late answer is not to be read as the next call's.
        if (m_channel->FailedSinceConnect()) LeaveAfterFailure();
        if (report.Failed()) RaiseError(ppError, E_COMM_PROTOCOL, report.Describe(), 200);
    } catch (const CExceptionGeneric& exception) {
        // No response of a failed exchange reaches the service: those it holds stay.
        Report(ppError, exception, kServiceCountLabel, kServiceCountCode);
    }
}

HRESULT IDataCollectionChannelImpl::ExecuteServiceMultiResponse(IServiceConfigured** ppService,
                                                                VARIANT_BOOL* bFinished, ULONG nPriority,
                                                                ULONG nCacheTime, VARIANT_BOOL bGetNames,
                                                                IError** ppError) {
    if (!ppService || !*ppService || !bFinished || !ppError) return E_POINTER;
    std::lock_guard guard(m_lock);
    if (!Ready(ppError)) return S_OK;
    Exchange(*ppService, ServiceCount{1, nPriority, 0, nCacheTime, false}, bGetNames != 0, bFinished, ppError);
    return S_OK;
}

HRESULT IDataCollectionChannelImpl::ExecuteService(IServiceConfigured** ppService, ULONG nPriority, ULONG nCacheTime,
                                                   VARIANT_BOOL bGetNames, IError** ppError) {
    VARIANT_BOOL finished = 0;
    return ExecuteServiceMultiResponse(ppService, &finished, nPriority, nCacheTime, bGetNames, ppError);
}

HRESULT IDataCollectionChannelImpl::ExecuteServiceCyclic(IServiceConfigured** ppService, ULONG nBufferSize,
                                                         ULONG nTimeInterval, ULONG nCacheTime,
                                                         VARIANT_BOOL bGetNames, IError** ppError) {
    if (!ppService || !*ppService || !ppError) return E_POINTER;
    std::lock_guard guard(m_lock);
    if (!Ready(ppError)) return S_OK;
    m_names = bGetNames != 0;
    IServiceConfigured* service = *ppService;
    service->SetType(E_SERVICE_TX);
    Exchange(service, ServiceCount{nBufferSize, 0, nTimeInterval, nCacheTime, false, true}, std::nullopt, nullptr,
             ppError);
    return S_OK;
}

HRESULT IDataCollectionChannelImpl::GetMultiResponse(IServiceConfigured** ppService, VARIANT_BOOL* pbFinished,
                                                     LONG nCount, IError** ppError) {
    if (!ppService || !*ppService || !pbFinished || !ppError) return E_POINTER;
    std::lock_guard guard(m_lock);
    if (!Ready(ppError)) return S_OK;
    IServiceConfigured* service = *ppService;
    service->SetType(E_SERVICE_RX);
    // The count travels zero-extended: the default -1 asks for everything buffered.
    Exchange(service, ServiceCount{uint32_t(nCount), 0, 0, 0, true}, m_names, pbFinished, ppError);
    return S_OK;
}

HRESULT IDataCollectionChannelImpl::GetCyclicResponse(IServiceConfigured** ppService, LONG nCount, IError** ppError) {
    VARIANT_BOOL finished = 0;
    return GetMultiResponse(ppService, &finished, nCount, ppError);
}

HRESULT IDataCollectionChannelImpl::StopCyclic(IError** ppError) {
    if (!ppError) return E_POINTER;
    std::lock_guard guard(m_lock);
    if (!Ready(ppError)) return S_OK;
    try {
        CMessageServiceStopCyclic stop;
        m_channel->ServiceStopCyclic(&stop);
        m_runs.clear();
    } catch (const CExceptionGeneric& exception) {
        Report(ppError, exception, kServiceCountLabel, kServiceCountCode);
        return S_OK;
    }
    if (!m_goneRuns.empty()) {
        // The runs of a connection the channel left were not stopped here: say what became of them.
        const bool ended =
            std::all_of(m_goneRuns.begin(), m_goneRuns.end(), [](const auto& run) { return run.second; });
        RaiseError(ppError, E_SERVICE_ABORT, ended ? kRunEndedText : kRunNotStoppedText);
        m_goneRuns.clear();
    }
    return S_OK;
}

HRESULT IDataCollectionChannelImpl::SetTimeout(ULONG nTimeout) {
    std::lock_guard guard(m_lock);
    // Kept as given: from 2^31 seconds on, beyond any wait, the waits have no limit.
    m_channel->SetTimeout(int(nTimeout));
    return S_OK;
}

HRESULT IDataCollectionChannelImpl::GetTimeout(ULONG* pnTimeout) {
    if (!pnTimeout) return E_POINTER;
    std::lock_guard guard(m_lock);
    *pnTimeout = ULONG(m_channel->GetTimeout());
    return S_OK;
}

HRESULT IDataCollectionChannelImpl::GetCurrentEcuVariant(IServiceConfigured* pService, IDiagLayer** ppDiagLayer,
                                                         VARIANT_BOOL bForceDetection, IError** ppError) {
    if (!pService || !ppDiagLayer || !ppError) return E_POINTER;
    std::lock_guard guard(m_lock);
    if (!Ready(ppError)) return S_OK;
    auto message = m_dc2 ? m_dc2->ExecuteServiceCore(pService, 1, 0, 0, 0, m_channel.get(), false, false,
                                                     m_heartbeat.Get())
                         : nullptr;
    if (!message || message->services.empty()) {
        if (!message && m_channel->FailedSinceConnect()) LeaveAfterFailure();
        RaiseError(ppError, E_SERVICE_ABORT);
        return S_OK;
    }
    try {
        CMessageQueryECUVariant query;
        query.forceDetection = bForceDetection != 0 ? 1 : 0;
        query.service = message->services.front();
        const auto answer = m_channel->QueryECUVariant(&query);
        // A base variant (4) or an ECU variant (5); any other kind names no layer: null, and no error.
        ComPtr<IDiagLayer> layer;
        if (answer->layerKind == 4)
            layer = ComPtr<IDiagLayer>::Attach(CreateBaseVariantObject());
        else if (answer->layerKind == 5)
            layer = ComPtr<IDiagLayer>::Attach(CreateEcuVariantObject());
        if (layer) layer->SetID(Bstr(answer->layerName).Get());
        if (*ppDiagLayer) (*ppDiagLayer)->Release();
        *ppDiagLayer = layer.Detach();
    } catch (const CExceptionGeneric& exception) {
        Report(ppError, exception, u"QueryECUVariant", 150);
    }
    return S_OK;
}

HRESULT IDataCollectionChannelImpl::SetGenerateTexttableMapping(VARIANT_BOOL bGenerateTexttableMapping,
                                                                IError** ppError) {
    if (!ppError) return E_POINTER;
    std::lock_guard guard(m_lock);
    if (!Ready(ppError)) return S_OK;
    try {
        CMessageGenerateTexttableMapping mapping;
        mapping.flag = bGenerateTexttableMapping != 0;
        m_channel->GenerateTexttableMapping(&mapping);
    } catch (const CExceptionGeneric& exception) {
        Report(ppError, exception, kServiceCountLabel, kServiceCountCode);
    }
    return S_OK;
}

// --- Dispatch ---------------------------------------------------------------------------------
// The members that take the configured service in and out have invokers of their own: the
// generic ones treat a pointer to an interface pointer as a plain [out] argument.

namespace {

// The configured service of an [in,out] argument: the same object goes in and comes back, so
// only its reference is read (through a by-reference argument or a plain one).
HRESULT ServiceArgument(const VARIANT* arg, ComPtr<IServiceConfigured>& out) {
    if (!arg) return DISP_E_PARAMNOTFOUND;
    VARIANT plain{};
    if ((arg->vt & VT_BYREF) && arg->byref) {
        const VARTYPE target = arg->vt & VT_TYPEMASK;
        if (target == VT_VARIANT) return ServiceArgument(arg->pvarVal, out);
        if (target != VT_DISPATCH && target != VT_UNKNOWN) return DISP_E_TYPEMISMATCH;
        plain.vt = target;
        plain.punkVal = target == VT_DISPATCH ? static_cast<IUnknown*>(*arg->ppdispVal) : *arg->ppunkVal;
        arg = &plain;
    }
    DispDetail::In<IServiceConfigured*> in;
    const HRESULT hr = in.Load(*arg);
    if (Failed(hr)) return hr;
    out = ComPtr<IServiceConfigured>(in.Get());
    return S_OK;
}

// Reads the [in] argument k into `slot`, telling the caller which argument was refused.
template <class Slot>
HRESULT LoadArgument(const DispCall& call, uint32_t k, Slot& slot) {
    const VARIANT* arg = k < call.argCount ? call.args[k] : nullptr;
    const HRESULT hr = arg ? slot.Load(*arg) : DISP_E_PARAMNOTFOUND;
    if (Failed(hr) && call.argError) *call.argError = call.callerArgCount - 1 - k;
    return hr;
}

// The error object as the call's result.
HRESULT ErrorResult(const DispCall& call, HRESULT hr, IError* error) {
    if (call.result && Succeeded(hr)) {
        VariantClear(call.result);
        call.result->vt = VT_DISPATCH;
        call.result->pdispVal = error;
    } else if (error) {
        error->Release();
    }
    return hr;
}

IDataCollectionChannel* ChannelOf(IDispatch* self) { return static_cast<IDataCollectionChannel*>(self); }

HRESULT InvokeExecuteService(IDispatch* self, const DispCall& call) {
    ComPtr<IServiceConfigured> service;
    DispDetail::In<uint32_t> priority, cacheTime;
    DispDetail::In<VARIANT_BOOL> names;
    HRESULT hr = ServiceArgument(call.argCount > 0 ? call.args[0] : nullptr, service);
    if (Succeeded(hr)) hr = LoadArgument(call, 1, priority);
    if (Succeeded(hr)) hr = LoadArgument(call, 2, cacheTime);
    if (Succeeded(hr)) hr = LoadArgument(call, 3, names);
    if (Failed(hr)) return hr;
    IServiceConfigured* s = service.Get();
    IError* error = nullptr;
    hr = ChannelOf(self)->ExecuteService(&s, priority.Get(), cacheTime.Get(), names.Get(), &error);
    return ErrorResult(call, hr, error);
}

HRESULT InvokeExecuteServiceCyclic(IDispatch* self, const DispCall& call) {
    ComPtr<IServiceConfigured> service;
    DispDetail::In<uint32_t> bufferSize, interval, cacheTime;
    DispDetail::In<VARIANT_BOOL> names;
    HRESULT hr = ServiceArgument(call.argCount > 0 ? call.args[0] : nullptr, service);
    if (Succeeded(hr)) hr = LoadArgument(call, 1, bufferSize);
    if (Succeeded(hr)) hr = LoadArgument(call, 2, interval);
    if (Succeeded(hr)) hr = LoadArgument(call, 3, cacheTime);
    if (Succeeded(hr)) hr = LoadArgument(call, 4, names);
    if (Failed(hr)) return hr;
    IServiceConfigured* s = service.Get();
    IError* error = nullptr;
    hr = ChannelOf(self)->ExecuteServiceCyclic(&s, bufferSize.Get(), interval.Get(), cacheTime.Get(), names.Get(),
                                               &error);
    return ErrorResult(call, hr, error);
}

HRESULT InvokeGetCyclicResponse(IDispatch* self, const DispCall& call) {
    ComPtr<IServiceConfigured> service;
    DispDetail::In<int32_t> count;
    HRESULT hr = ServiceArgument(call.argCount > 0 ? call.args[0] : nullptr, service);
    if (Succeeded(hr)) hr = LoadArgument(call, 1, count);
    if (Failed(hr)) return hr;
    IServiceConfigured* s = service.Get();
    IError* error = nullptr;
    hr = ChannelOf(self)->GetCyclicResponse(&s, count.Get(), &error);
    return ErrorResult(call, hr, error);
}

// The finished flag goes back through its by-reference argument (k = 1).
HRESULT CheckFinished(const DispCall& call) {
    const VARIANT* arg = call.argCount > 1 ? call.args[1] : nullptr;
    const HRESULT hr = arg ? DispDetail::Out<VARIANT_BOOL>::CheckByRef(*arg) : DISP_E_PARAMNOTFOUND;
    if (Failed(hr) && call.argError) *call.argError = call.callerArgCount - 2;
    return hr;
}

HRESULT InvokeExecuteServiceMultiResponse(IDispatch* self, const DispCall& call) {
    ComPtr<IServiceConfigured> service;
    DispDetail::Out<VARIANT_BOOL> finished;
    DispDetail::In<uint32_t> priority, cacheTime;
    DispDetail::In<VARIANT_BOOL> names;
    HRESULT hr = ServiceArgument(call.argCount > 0 ? call.args[0] : nullptr, service);
    if (Succeeded(hr)) hr = CheckFinished(call);
    if (Succeeded(hr)) hr = LoadArgument(call, 2, priority);
    if (Succeeded(hr)) hr = LoadArgument(call, 3, cacheTime);
    if (Succeeded(hr)) hr = LoadArgument(call, 4, names);
    if (Failed(hr)) return hr;
    IServiceConfigured* s = service.Get();
    IError* error = nullptr;
    hr = ChannelOf(self)->ExecuteServiceMultiResponse(&s, finished.Get(), priority.Get(), cacheTime.Get(), names.Get(),
                                                      &error);
    if (Succeeded(hr)) finished.StoreByRef(*call.args[1]);
    return ErrorResult(call, hr, error);
}

HRESULT InvokeGetMultiResponse(IDispatch* self, const DispCall& call) {
    ComPtr<IServiceConfigured> service;
    DispDetail::Out<VARIANT_BOOL> finished;
    DispDetail::In<int32_t> count;
    HRESULT hr = ServiceArgument(call.argCount > 0 ? call.args[0] : nullptr, service);
    if (Succeeded(hr)) hr = CheckFinished(call);
    if (Succeeded(hr)) hr = LoadArgument(call, 2, count);
    if (Failed(hr)) return hr;
    IServiceConfigured* s = service.Get();
    IError* error = nullptr;
    hr = ChannelOf(self)->GetMultiResponse(&s, finished.Get(), count.Get(), &error);
    if (Succeeded(hr)) finished.StoreByRef(*call.args[1]);
    return ErrorResult(call, hr, error);
}

constexpr DispDefault kExecuteDefaults[] = {DispDefault::Int(2), DispDefault::Int(0), DispDefault::Int(-1)};
constexpr DispDefault kCyclicDefaults[] = {DispDefault::Int(100), DispDefault::Int(0), DispDefault::Int(-1)};
constexpr DispDefault kCountDefault[] = {DispDefault::Int(-1)};
constexpr DispDefault kForceDefault[] = {DispDefault::Int(0)};

}  // namespace

const DispTable& IDataCollectionChannel::DispatchTable() {
    using I = IDataCollectionChannel;
    static constexpr DispMember members[] = {
        DispEntry<&I::Disconnect>(u"Disconnect", 1),
        DispMember{u"ExecuteService", 2, &InvokeExecuteService, 4, kExecuteDefaults},
        DispMember{u"ExecuteServiceCyclic", 3, &InvokeExecuteServiceCyclic, 5, kCyclicDefaults},
        DispEntry<&I::StopCyclic>(u"StopCyclic", 4),
        DispMember{u"GetCyclicResponse", 5, &InvokeGetCyclicResponse, 2, kCountDefault},
        DispEntry<&I::SetTimeout>(u"SetTimeout", 6),
        DispEntry<&I::GetTimeout>(u"GetTimeout", 7),
        DispMember{u"ExecuteServiceMultiResponse", 8, &InvokeExecuteServiceMultiResponse, 5, kExecuteDefaults},
        DispMember{u"GetMultiResponse", 9, &InvokeGetMultiResponse, 3, kCountDefault},
        DispEntry<&I::GetCurrentEcuVariant>(u"GetCurrentEcuVariant", 10, kForceDefault),
        DispEntry<&I::SetGenerateTexttableMapping>(u"SetGenerateTexttableMapping", 11),
    };
    static const DispTable table{nullptr, members};
    return table;
}

}  // namespace Zov::DC
