#pragma once
// The automation interfaces of the runtime client: the data collection object (one connection
// to a runtime) and its data collection channels (service execution on the runtime's data port).
//
// Start here when writing a client (with ServiceInterfaces.h for the services, ParamInterfaces.h
// for the values of a request and a response, Interfaces.h for IError). Every method returns
// S_OK, or E_POINTER for a missing out argument; a failure comes back as a new error object in
// the last argument (IError: GetErrorCode, GetExtendedInformation for the text, GetExtendedCode),
// which the caller releases; on success that argument stays null. Codes: E_COMM_TIMEOUT (0) a
// connection failed, timed out or closed; E_COMM_PROTOCOL (1) an unexpected answer; E_KVT_DC (3)
// the runtime reported an error (text "RT_ERROR_<name> (0x..)" or a family code's name);
// E_SERVICE_ABORT (14) the service could not be made known to the runtime, or (with a text) its
// cyclic run ended with a connection the channel left; E_COMM_DATA_COLLECTION_LOST (15) the
// heartbeat lost the runtime; E_COMM_DATA_COLLECTION_CLOSED (16) the channel is not connected. A
// failed exchange's text is its name ("Connect", "SessionStart", ...) and its extended code the
// exchange's message id (0 for "Connect"); an unexpected answer's text is that answer's message id
// in decimal, which is also its extended code. docs/clients.md, "Troubleshooting a connection",
// says what each means.

#include <Zov_DC/ServiceInterfaces.h>

namespace Zov::DC {

// One logical channel of a connection (IDataCollection::GetNewDataCollectionChannel): executes
// services on the runtime's data port, one call at a time per channel; channels of the same
// connection run in parallel. Each call that needs the connection reports first a lost runtime
// (E_COMM_DATA_COLLECTION_LOST), then a channel that is not connected
// (E_COMM_DATA_COLLECTION_CLOSED: disconnected, or handed out after its connect failed), and
// then sends nothing.
struct IDataCollectionChannel : IDispatch {
    using Base = IDispatch;
    static constexpr IID iid = MakeGuid("9363451b-2473-4986-bcf6-f07934793013");
    static const DispTable& DispatchTable();
    // Ends the channel for good (later calls report E_COMM_DATA_COLLECTION_CLOSED). No error.
    virtual HRESULT Disconnect() = 0;
    // Executes the configured service once and waits for its responses, which replace those
    // the service object held (IServiceConfigured::GetResponseCount / GetResponseByIndex); a
    // negative response of the ECU is a response, not an error. nPriority: the runtime's queue
    // priority of the request (2 by default). nCacheTime: 0 executes on the
    // ECU; more than 0 lets the runtime answer from the session's response cache with responses
    // of the same request younger than that many milliseconds (and keep these that long).
    // bGetNames: VARIANT_TRUE (the default) gives the responses their ODX ids and the parameters
    // their short and long names; VARIANT_FALSE leaves them out (faster when only the values
    // count). A failed execution leaves the service without responses of this call; errors:
    // E_KVT_DC with the runtime's error (a service time-out, an invalid configuration ...),
    // E_COMM_TIMEOUT ("ServiceCount") when the runtime did not answer within the time-out.
    virtual HRESULT ExecuteService(IServiceConfigured** ppService, ULONG nPriority, ULONG nCacheTime,
                                   VARIANT_BOOL bGetNames, IError** ppError) = 0;
    // Starts repeated execution every nTimeInterval ms (100 by default) in the runtime, which
    // keeps the last nBufferSize responses until StopCyclic; GetCyclicResponse fetches them.
    // The service object's type becomes E_SERVICE_TX (send only). The run occupies the channel
    // on the runtime's side: another service executed on the channel waits until StopCyclic
    // (use a channel of its own). A call of the channel that fails part-way (a time-out, an
    // unexpected answer) ends the run: the channel leaves its connection for a new one and stops
    // the run first; Disconnect ends it too.
    virtual HRESULT ExecuteServiceCyclic(IServiceConfigured** ppService, ULONG nBufferSize, ULONG nTimeInterval,
                                         ULONG nCacheTime, VARIANT_BOOL bGetNames, IError** ppError) = 0;
    // Stops the cyclic execution of this channel. A run that a failed call ended reports
    // E_SERVICE_ABORT: "cyclic run ended: ..." once the runtime said so, "cyclic run not stopped
    // for sure: ..." where the channel could only reset the connection (the runtime then ends the
    // run as it drops the connection).
    virtual HRESULT StopCyclic(IError** ppError) = 0;
    // Up to nCount (-1: all) responses the cyclic execution buffered, into the service object
    // (whose type becomes E_SERVICE_RX). A failed execution of the run (the ECU did not answer)
    // is reported by the one fetch it answers (E_KVT_DC); the responses stay for the next. The
    // responses of a run that a failed call ended are gone: E_SERVICE_ABORT with the text
    // StopCyclic gives for it, until the service runs again or StopCyclic.
    virtual HRESULT GetCyclicResponse(IServiceConfigured** ppService, LONG nCount, IError** ppError) = 0;
    // Seconds every send and receive of this channel may take (180 by default).
    virtual HRESULT SetTimeout(ULONG nTimeout) = 0;
    virtual HRESULT GetTimeout(ULONG* pnTimeout) = 0;
    // ExecuteService for services that answer several times: *bFinished says whether the
    // runtime has delivered all; GetMultiResponse fetches the rest.
    virtual HRESULT ExecuteServiceMultiResponse(IServiceConfigured** ppService, VARIANT_BOOL* bFinished,
                                                ULONG nPriority, ULONG nCacheTime, VARIANT_BOOL bGetNames,
                                                IError** ppError) = 0;
    virtual HRESULT GetMultiResponse(IServiceConfigured** ppService, VARIANT_BOOL* pbFinished, LONG nCount,
                                     IError** ppError) = 0;
    // The ECU's variant (a base variant or ECU variant object with its ODX id), found by the
    // runtime with the service's variant identification; bForceDetection identifies it again
    // rather than using what the runtime knows. Errors as ExecuteService ("QueryECUVariant").
    virtual HRESULT GetCurrentEcuVariant(IServiceConfigured* pService, IDiagLayer** ppDiagLayer,
                                         VARIANT_BOOL bForceDetection, IError** ppError) = 0;
    // Switches the runtime's text-table mapping for this session on or off.
    virtual HRESULT SetGenerateTexttableMapping(VARIANT_BOOL bGenerateTexttableMapping, IError** ppError) = 0;
};

// One connection to a runtime (create it with CreateDataCollectionObject, DataCollection.h).
// nCustomerCode: the customer number the runtime's session runs for (its projects and settings
// are chosen by it); the broker and the in-process host get it without bit 7 (ANDed with 0xff7f).
struct IDataCollection : IDispatch {
    using Base = IDispatch;
    static constexpr IID iid = MakeGuid("b4751033-b31f-4abb-9151-e70ff42c15b8");
    static const DispTable& DispatchTable();
    // nBasePort 40000 (the default): asks the broker (ZOV_BROKER_PORT, 39999) for the newest
    // runtime of the customer, as ConnectEx with an empty version. 0: the runtime in this process
    // over memory sockets (strHost "localhost" or "127.0.0.1"; needs libZovDataCollectionProxy.so
    // beside libZov_DC.so). Any other: the runtime at that base port of strHost directly. Ends a
    // connection this object had first. Errors: "Connect" 0 (nothing listens, time-out,
    // in-process host library missing), "SessionStart" 600 / "StartDiagSessionEx" 205 (the port
    // is not a runtime's base port); a heartbeat that cannot connect reports its error ("Connect"
    // 0, "SessionStart" 606) while the object stays connected.
    virtual HRESULT Connect(BSTR strHost, LONG nCustomerCode, LONG nBasePort, IError** ppError) = 0;
    // Asks the broker at strHost:nBasePort (39999 by default) for the runtime of the customer and
    // strVersion ("" the newest, else as registered, e.g. "1.00.0000"), then connects to it;
    // nBasePort 0: the in-process runtime. Errors as Connect, and "RequestKVT_DC" 800 when the
    // broker does not answer; a broker without a runtime for them (it answers base port 0) gives
    // "Connect" 0.
    virtual HRESULT ConnectEx(BSTR strHost, LONG nCustomerCode, BSTR strVersion, LONG nBasePort,
                              IError** ppError) = 0;
    // Ends the session (its channels stop working). No error.
    virtual HRESULT Disconnect() = 0;
    virtual HRESULT GetIsConnected(VARIANT_BOOL* bConnected) = 0;
    // A new channel on the connection; null when not connected.
    virtual HRESULT GetNewDataCollectionChannel(IDataCollectionChannel** ppDataCollectionChannel) = 0;
    // Asks the runtime to load the ODX file strFileName (a name in its ODX folder) for this
    // session; a file loaded already is not loaded again. Errors: E_KVT_DC with
    // "RT_ERROR_ODXFILE_LOAD_ERROR (0x10): <file>: <why>" (no such file in the ODX folder, outside
    // it, does not load) when the runtime could not load it; E_COMM_TIMEOUT ("ServiceCount") when
    // not connected or the runtime did not answer. (A runtime whose answer carries no reason
    // cannot report a failed load: the call then succeeds and the file is not loaded.)
    virtual HRESULT LoadOdxFile(BSTR strFileName, IError** ppError) = 0;
    // Seconds every exchange on the control connection may take (180 by default).
    virtual HRESULT SetTimeout(ULONG nTimeout) = 0;
    virtual HRESULT GetTimeout(ULONG* pnTimeout) = 0;
};

}  // namespace Zov::DC
