#pragma once
// The automation interfaces of the runtime client: the data collection object (one connection
// to a runtime) and its data collection channels (service execution on the runtime's data port).

#include <Zov_DC/ServiceInterfaces.h>

namespace Zov::DC {

struct IDataCollectionChannel : IDispatch {
    using Base = IDispatch;
    static constexpr IID iid = MakeGuid("9363451b-2473-4986-bcf6-f07934793013");
    static const DispTable& DispatchTable();
    virtual HRESULT Disconnect() = 0;
    virtual HRESULT ExecuteService(IServiceConfigured** ppService, ULONG nPriority, ULONG nCacheTime,
                                   VARIANT_BOOL bGetNames, IError** ppError) = 0;
    virtual HRESULT ExecuteServiceCyclic(IServiceConfigured** ppService, ULONG nBufferSize, ULONG nTimeInterval,
                                         ULONG nCacheTime, VARIANT_BOOL bGetNames, IError** ppError) = 0;
    virtual HRESULT StopCyclic(IError** ppError) = 0;
    virtual HRESULT GetCyclicResponse(IServiceConfigured** ppService, LONG nCount, IError** ppError) = 0;
    virtual HRESULT SetTimeout(ULONG nTimeout) = 0;
    virtual HRESULT GetTimeout(ULONG* pnTimeout) = 0;
    virtual HRESULT ExecuteServiceMultiResponse(IServiceConfigured** ppService, VARIANT_BOOL* bFinished,
                                                ULONG nPriority, ULONG nCacheTime, VARIANT_BOOL bGetNames,
                                                IError** ppError) = 0;
    virtual HRESULT GetMultiResponse(IServiceConfigured** ppService, VARIANT_BOOL* pbFinished, LONG nCount,
                                     IError** ppError) = 0;
    virtual HRESULT GetCurrentEcuVariant(IServiceConfigured* pService, IDiagLayer** ppDiagLayer,
                                         VARIANT_BOOL bForceDetection, IError** ppError) = 0;
    virtual HRESULT SetGenerateTexttableMapping(VARIANT_BOOL bGenerateTexttableMapping, IError** ppError) = 0;
};

struct IDataCollection : IDispatch {
    using Base = IDispatch;
    static constexpr IID iid = MakeGuid("b4751033-b31f-4abb-9151-e70ff42c15b8");
    static const DispTable& DispatchTable();
    virtual HRESULT Connect(BSTR strHost, LONG nCustomerCode, LONG nBasePort, IError** ppError) = 0;
    virtual HRESULT ConnectEx(BSTR strHost, LONG nCustomerCode, BSTR strVersion, LONG nBasePort,
                              IError** ppError) = 0;
    virtual HRESULT Disconnect() = 0;
    virtual HRESULT GetIsConnected(VARIANT_BOOL* bConnected) = 0;
    virtual HRESULT GetNewDataCollectionChannel(IDataCollectionChannel** ppDataCollectionChannel) = 0;
    virtual HRESULT LoadOdxFile(BSTR strFileName, IError** ppError) = 0;
    virtual HRESULT SetTimeout(ULONG nTimeout) = 0;
    virtual HRESULT GetTimeout(ULONG* pnTimeout) = 0;
};

}  // namespace Zov::DC
