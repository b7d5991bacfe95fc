#pragma once
// A data collection channel: one logical channel of a connection on the runtime's data port,
// through which a client executes configured services (once, cyclically, with several
// responses), fetches buffered responses and asks for the ECU variant. Every method runs its
// exchanges synchronously under the object's lock and reports a failure as an error object.
//
// An exchange that fails part-way (time-out, closed connection, unexpected answer) makes the
// channel leave its connection, so a late answer is never read as the next exchange's; the next
// method first connects the channel again to the same session (a new logical channel) and goes
// on. A cyclic run of the connection left is ended first (a 110 whose echo is awaited past the
// answers still owed, else a reset of the connection); fetching its responses, and StopCyclic,
// then report it as ended (E_SERVICE_ABORT) rather than as a run with nothing buffered.

#include <Zov_DC/ClientInterfaces.h>
#include <Zov_DC/DC2Support.h>
#include <Zov_DC/HeartBeatChannel.h>
#include <Zov_DC/HeartBeatFailRelay.h>

#include <Zov_DC/Client/CommunicationChannel.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace Zov::DC {

class IDataCollectionChannelImpl : public DcObjectRoot, public IDataCollectionChannel {
  public:
    using DefaultInterface = IDataCollectionChannel;

    // What E_SERVICE_ABORT says of a cyclic run of a connection the channel left after a failed
    // exchange: the runtime ended it (its buffered responses with it), or the connection was reset
    // (the runtime ends the run as it drops the connection, unconfirmed).
    static constexpr std::u16string_view kRunEndedText =
        u"cyclic run ended: its connection was left after a failed exchange";
    static constexpr std::u16string_view kRunNotStoppedText =
        u"cyclic run not stopped for sure: its connection was reset after a failed exchange";

    IDataCollectionChannelImpl();
    virtual ~IDataCollectionChannelImpl();

    HRESULT Disconnect() override;
    HRESULT ExecuteService(IServiceConfigured** ppService, ULONG nPriority, ULONG nCacheTime, VARIANT_BOOL bGetNames,
                           IError** ppError) override;
    HRESULT ExecuteServiceCyclic(IServiceConfigured** ppService, ULONG nBufferSize, ULONG nTimeInterval,
                                 ULONG nCacheTime, VARIANT_BOOL bGetNames, IError** ppError) override;
    HRESULT StopCyclic(IError** ppError) override;
    HRESULT GetCyclicResponse(IServiceConfigured** ppService, LONG nCount, IError** ppError) override;
    HRESULT SetTimeout(ULONG nTimeout) override;
    HRESULT GetTimeout(ULONG* pnTimeout) override;
    HRESULT ExecuteServiceMultiResponse(IServiceConfigured** ppService, VARIANT_BOOL* bFinished, ULONG nPriority,
                                        ULONG nCacheTime, VARIANT_BOOL bGetNames, IError** ppError) override;
    HRESULT GetMultiResponse(IServiceConfigured** ppService, VARIANT_BOOL* pbFinished, LONG nCount,
                             IError** ppError) override;
    HRESULT GetCurrentEcuVariant(IServiceConfigured* pService, IDiagLayer** ppDiagLayer, VARIANT_BOOL bForceDetection,
                                 IError** ppError) override;
    HRESULT SetGenerateTexttableMapping(VARIANT_BOOL bGenerateTexttableMapping, IError** ppError) override;

    // Connects to the data port and joins the session. A failure leaves a new error object in
    // *ppError and the channel unconnected: its methods then report E_COMM_DATA_COLLECTION_CLOSED.
    virtual HRESULT ConnectToRuntime(const std::u16string& host, unsigned port, int64_t session, IError** ppError);
    virtual HRESULT SetDC2Support(CDC2Support* support);
    // The error text of a runtime's error answer and, through `code`, its extended code.
    virtual void TranslateError(std::u16string& text, const Zov::DC::CExceptionDCError& exception, uint32_t& code);
    // Null lets go of the held heartbeat.
    virtual void SetHeartBeat(CHeartBeatChannel* heartbeat);
    // The kind of socket the channel connects with (kept when it has one already).
    void UseSocketFactory(Zov::DC::ISocketFactory* factory);

    // The heartbeat went unanswered: every later exchanging method reports the loss. The
    // channel registers a relay that holds only the flag, so it is told without being held.
    void OnHeartBeatFail();

    bool IsConnected() const;

  protected:
    // For tests: the protocol channel the object exchanges on.
    Zov::DC::CCommunicationChannel& Channel() { return *m_channel; }
    void ReplaceChannel(std::unique_ptr<Zov::DC::CCommunicationChannel> channel);

  private:
    // Lost, closed or unconnected: the error object, and false. Reconnects a channel whose
    // connection a failed exchange closed.
    bool Ready(IError** ppError);
    void DisconnectLocked();
    // After an exchange failed part-way: ends the connection's runs and leaves the connection.
    void LeaveAfterFailure();
    // Connects to the kept host and port and joins the kept session; a failure is an error
    // object and false.
    bool Join(IError** ppError);
    // A client exception of an exchange as an error object; a time-out or protocol fault closed
    // the connection, which the next method opens again.
    void Report(IError** ppError, const Zov::DC::CExceptionGeneric& exception, std::u16string_view label,
                uint32_t labelCode);
    // What one service count message asks of the runtime.
    struct ServiceCount {
        uint32_t count = 1;
        ULONG priority = 0;
        ULONG interval = 0;
        ULONG cacheTime = 0;
        bool fetch = false;  // buffered responses only, nothing executed
        bool run = false;    // starts a run that only a 110 ends
    };
    // Sends the service's service count message; with `decodeNames`, the answer becomes the
    // service's responses (names fetched when true) and `finished` tells whether more follow.
    void Exchange(IServiceConfigured* service, const ServiceCount& request, std::optional<bool> decodeNames,
                  VARIANT_BOOL* finished, IError** ppError);

    mutable std::recursive_mutex m_lock;
    std::shared_ptr<std::atomic<bool>> m_lost = std::make_shared<std::atomic<bool>>(false);
    ComPtr<CHeartBeatFailRelay> m_relay;
    bool m_connected = false;
    bool m_resync = false;  // the channel left its connection after a failed exchange
    // Service ids of the cyclic runs started on the connection and not stopped since; and those
    // of a connection left after a failed exchange, with whether the runtime said they ended.
    std::set<int64_t> m_runs;
    std::map<int64_t, bool> m_goneRuns;
    std::unique_ptr<Zov::DC::CCommunicationChannel> m_channel;
    ComPtr<CDC2Support> m_dc2;
    ComPtr<CHeartBeatChannel> m_heartbeat;
    bool m_names = true;
    std::u16string m_host;
    unsigned m_port = 0;
    int64_t m_session = 0;
};

class CDataCollectionChannel : public IDataCollectionChannelImpl {
  public:
    ~CDataCollectionChannel() override;
    ZOV_COM_DISPATCH_METHODS(IDataCollectionChannel)
};

// A new channel with one reference for the caller (null when memory is short).
CDataCollectionChannel* CreateDataCollectionChannelObject();

}  // namespace Zov::DC
