#pragma once
// The automation interfaces of services, responses, the layer container and the diagnostic
// layers, the ODX file object and the encryptor.

#include <Zov_DC/ParamInterfaces.h>

namespace Zov::DC {

enum EServiceType : int32_t {
    E_SERVICE_TX = 0,   // the request is sent, no answer is awaited
    E_SERVICE_RX = 1,   // answers are received without a new request
    E_SERVICE_TRX = 2,  // request and answers
};

// One response of an executed service: GetID its ODX id (with the names flag of the execution),
// GetParamResponse its decoded parameters (null when they could not be decoded), GetTimestamp the
// runtime's time stamp. IResponseNeg marks a negative response of the ECU.
struct IResponse : IElementID {
    using Base = IElementID;
    static constexpr IID iid = MakeGuid("6b09b005-4e0b-458c-bd61-8ccbf0b79f5e");
    static const DispTable& DispatchTable();
    virtual HRESULT GetParamResponse(IParamStruct** ppParams) = 0;
    virtual HRESULT SetParamResponse(IParamStruct* pParams) = 0;
    virtual HRESULT GetTimestamp(int64_t* pnTimestamp) = 0;
    virtual HRESULT SetTimestamp(int64_t nTimestamp) = 0;
};

struct IResponsePos : IResponse {
    using Base = IResponse;
    static constexpr IID iid = MakeGuid("b7bbeac1-ed60-4dd6-b6ee-d46ba72ff9a2");
    static const DispTable& DispatchTable();
};

struct IResponseNeg : IResponse {
    using Base = IResponse;
    static constexpr IID iid = MakeGuid("44b88565-54b5-4182-9c73-a8fb2f306e6f");
    static const DispTable& DispatchTable();
};

struct IService : IElementID {
    using Base = IElementID;
    static constexpr IID iid = MakeGuid("27891a62-1287-481f-8d97-f2baa4cec883");
    static const DispTable& DispatchTable();
    virtual HRESULT GetNet(ULONG* pnNet) = 0;
    virtual HRESULT SetNet(ULONG nNet) = 0;
    virtual HRESULT GetParamRequest(IParamStruct** ppRequest) = 0;
    virtual HRESULT SetParamRequest(IParamStruct* pRequest) = 0;
    virtual HRESULT AddResponse(IResponse* pResponse) = 0;
    virtual HRESULT GetResponseCount(ULONG* pnCount) = 0;
    virtual HRESULT GetResponseByIndex(ULONG nIndex, IResponse** ppResponse) = 0;
    virtual HRESULT GetResponseByID(BSTR strId, IResponse** ppResponse) = 0;
    virtual HRESULT GetIsMultiResponse(VARIANT_BOOL* pbMulti) = 0;
};

// A service to execute (create it with CreateServiceConfiguredObject, Service.h): SetID the
// database's service ID ("BV_DemoEcu.DS_ReadVin"), SetOdxFileName the ODX file that holds it (a
// name in the runtime's ODX folder), SetNet the net it runs on, SetParamRequest the request values
// that differ from the database's. SetType: E_SERVICE_TRX (the default) sends and waits for the
// responses, E_SERVICE_TX only sends, E_SERVICE_RX only fetches. After an execution the responses
// are GetResponseCount / GetResponseByIndex / GetResponseByID.
struct IServiceConfigured : IService {
    using Base = IService;
    static constexpr IID iid = MakeGuid("eedb5972-0414-4ebb-9f6a-4c6b0f3852ee");
    static const DispTable& DispatchTable();
    virtual HRESULT GetOdxPath(BSTR* pstrPath) = 0;
    virtual HRESULT SetOdxPath(BSTR strPath) = 0;
    virtual HRESULT GetOdxFileName(BSTR* pstrFileName) = 0;
    virtual HRESULT SetOdxFileName(BSTR strFileName) = 0;
    virtual HRESULT GetType(EServiceType* peType) = 0;
    virtual HRESULT SetType(EServiceType eType) = 0;
};

struct IDiagLayer : IElementID {
    using Base = IElementID;
    static constexpr IID iid = MakeGuid("d6a18e17-9765-4b69-adc2-b7d67f42f535");
    static const DispTable& DispatchTable();
    virtual HRESULT AddService(IService* pService) = 0;
    virtual HRESULT GetServiceCount(ULONG* pnCount) = 0;
    virtual HRESULT GetServiceByIndex(ULONG nIndex, IService** ppService) = 0;
    virtual HRESULT GetServiceByID(BSTR strId, IService** ppService) = 0;
    virtual HRESULT IsServiceAvailable(IService* pService, VARIANT_BOOL* pbAvailable) = 0;
    virtual HRESULT GetInheritedService(IService* pServiceIn, IService** ppServiceOut) = 0;
    virtual HRESULT GetParentCount(ULONG* pnCount) = 0;
    virtual HRESULT GetParentByIndex(ULONG nIndex, IDiagLayer** ppParent) = 0;
    virtual HRESULT GetDataTypeByShortName(BSTR strShortName, IDataType** ppDataType) = 0;
};

// The five layer kinds add nothing to IDiagLayer but their identity.
#define ZOV_DC_LAYER_INTERFACE(Name, Iid)                  \
    struct Name : IDiagLayer {                              \
        using Base = IDiagLayer;                            \
        static constexpr IID iid = MakeGuid(Iid);           \
        static const DispTable& DispatchTable();            \
    };
ZOV_DC_LAYER_INTERFACE(IProtocol, "d99a8856-4102-42d6-a633-7f0058dde026")
ZOV_DC_LAYER_INTERFACE(IEcuSharedData, "4fb04e7a-5f27-41dd-bc48-f031fd4f0af8")
ZOV_DC_LAYER_INTERFACE(IFunctionalGroup, "2df0b263-74a6-426a-b1b9-f43d27974409")
ZOV_DC_LAYER_INTERFACE(IBaseVariant, "9a23f866-b620-4c84-bbd7-daf48eb248bb")
ZOV_DC_LAYER_INTERFACE(IEcuVariant, "6c9d6310-2df5-43f2-a0fd-c37f95f14447")
#undef ZOV_DC_LAYER_INTERFACE

struct IDiagLayerContainer : IElementID {
    using Base = IElementID;
    static constexpr IID iid = MakeGuid("f58caba9-c674-4ed6-8ad9-5c61961af935");
    static const DispTable& DispatchTable();
    virtual HRESULT AddDiagLayer(IDiagLayer* pLayer) = 0;
    virtual HRESULT GetDiagLayerCount(ULONG* pnCount) = 0;
    virtual HRESULT GetDiagLayerByIndex(ULONG nIndex, IDiagLayer** ppLayer) = 0;
};

struct IOdxFile : IOdxLoader {
    using Base = IOdxLoader;
    static constexpr IID iid = MakeGuid("7f2df3e8-9225-4c25-9f83-8e9d50ca6b88");
    static const DispTable& DispatchTable();
    virtual HRESULT GetDiagLayerContainer(IDiagLayerContainer** ppDiagLayerContainer) = 0;
    virtual HRESULT GetFileName(BSTR* pstrFileName) = 0;
    virtual HRESULT LoadFile(BSTR strFileName, IError** ppError) = 0;
    virtual HRESULT LoadFileEncrypted(BSTR strFileName, unsigned char* arrPassword, LONG nSize, IError** ppError) = 0;
    virtual HRESULT SetGenerateTexttableMapping(VARIANT_BOOL bGenerateTexttableMapping, IError** ppError) = 0;
};

struct ICipher : IDispatch {
    using Base = IDispatch;
    static constexpr IID iid = MakeGuid("d182cd37-4dc1-4264-9b08-4de2a46271f5");
    static const DispTable& DispatchTable();
    virtual HRESULT EncryptOdx(BSTR bstrFileName, BSTR bstrPassPhrase, IError** ppError) = 0;
};

}  // namespace Zov::DC
