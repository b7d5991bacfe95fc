/*
 * Turns a diagnostic service or response from the ODX model into an automation object that clients
 * read and edit. A load fills the identity first, then the parameter structures, and reports
 * failure through the error object in *ppError while still returning S_OK, so callers must check
 * both. Creation flags have to be set before the load, because they are handed on while members
 * are being created. The accessors work under the object's lock and give out the held objects
 * themselves, so a client's change to a request or response structure is visible to the next
 * reader.
 */
#pragma once
// Services and responses: a service holds its request as a parameter structure, its positive
// and negative responses and its communication parameters; a configured service adds what the
// runtime client needs to execute it. Responses hold their parameter structure and a time stamp.

#include <Zov_DC/ParamStruct.h>
#include <Zov_DC/ServiceInterfaces.h>

#include <ZovKVTOdxReader/ZovODXPosResponse.h>
#include <ZovKVTOdxReader/ZovODXRequest.h>
#include <ZovKVTOdxReader/ZovODXResponse.h>
#include <ZovKVTOdxReader/ZovODXService.h>
#include <ZovKVTOdxReader/ZovODXStructure.h>

#include <string>
#include <unordered_map>
#include <vector>

namespace Zov::DC {

// A request or response seen as a structure, so that a parameter structure loads it like any
// other: the owner's ID (also as short name), long name and parameters (not owned). Lives only
// for the load that builds it.
template <class Owner>
class CZovODXStructureEx : public CZovODXStructure {
  public:
    // The ID doubles as the short name: an owner with ID "RQ_1" yields a structure whose ID and
    // short name are both "RQ_1". The identity is set here once, while parameters are asked of the
    // owner on every call.
    explicit CZovODXStructureEx(const Owner& owner) : m_owner(owner) {
        setID(owner.GetID());
        setShortName(owner.GetID());
        setLongName(owner.GetLongName());
    }
    // These two overrides are what make the wrapper work: the structure loader walks its source
    // through the parameter container's count and index, and both calls end at the owner without a
    // parameter being duplicated.
    uint32_t GetParamCount() const override { return m_owner.GetParamCount(); }
    Zov::Pointer::CPtrUse<CZovODXParam> GetParamByIndex(uint32_t index) const override {
        return m_owner.GetParamByIndex(index);
    }

  private:
    // A reference, so the owner must outlive the wrapper; keep the wrapper on the stack of the
    // load, as the response loader does.
    const Owner& m_owner;
};

// Responses or services in the order of adding, and a map from ID to the one added last.
template <class T>
using IdList = NamedList<T, &IElementID::GetID>;

// Shared by the general, positive and negative response classes, which differ only in interface
// and model type. All of their interfaces derive from IResponse, so a service can list them
// together.
template <class I, class Model>
class IResponseImpl : public IElementIDImpl<I, Model> {
    using Identity = IElementIDImpl<I, Model>;

  public:
    HRESULT GetParamResponse(IParamStruct** pp) override {
        if (!pp) return E_POINTER;
        std::lock_guard guard(this->m_lock);
        *pp = nullptr;
        return m_params.CopyTo(pp);
    }
    // Null is refused, so a structure can be replaced through this setter but not removed.
    HRESULT SetParamResponse(IParamStruct* p) override {
        if (!p) return E_POINTER;
        std::lock_guard guard(this->m_lock);
        m_params = ComPtr<IParamStruct>(p);
        return S_OK;
    }
    HRESULT GetTimestamp(int64_t* p) override {
        if (!p) return E_POINTER;
        std::lock_guard guard(this->m_lock);
        *p = m_timestamp;
        return S_OK;
    }
    HRESULT SetTimestamp(int64_t v) override {
        std::lock_guard guard(this->m_lock);
        m_timestamp = v;
        return S_OK;
    }

    // An identity error returns before anything is reset, so a reloaded object then still holds
    // its earlier parameters. The time stamp is left alone by a load.
    HRESULT LoadFromOdx(const Model* source, ContextValue contextValue, COdxLoadContext* context, IError** ppError,
                        bool* pbContextDependent) override {
        if (!ppError) return E_POINTER;
        Identity::LoadFromOdx(source, contextValue, context, ppError, pbContextDependent);
        if (*ppError) return S_OK;
        std::lock_guard guard(this->m_lock);
        m_params.Reset();
        // The source must not be null here. A positive response is wrapped as its CZovODXResponse
        // base, so one wrapper type serves every response class.
        const CZovODXStructureEx<CZovODXResponse> wrapper(*source);
        CParamStruct* params = CreateParamStructObject();
        if (!params) {
            RaiseError(ppError, E_ODX_LOAD_ERROR, u"out of memory");
            return S_OK;
        }
        // Must come before the load below, which reads the flag to decide whether text-table
        // parameters are listed twice.
        params->SetCreationFlags(m_textTableMapping, false);
        // Attach takes over the reference the new object was created with; the raw pointer stays
        // usable below because m_params holds the object and the lock keeps a setter from
        // replacing it.
        m_params = ComPtr<IParamStruct>::Attach(params);
        // Kept even when its load fails: the caller releases the whole response then.
        params->LoadFromOdx(&wrapper, contextValue, context, ppError, pbContextDependent);
        return S_OK;
    }

    void SetCreationFlags(bool textTableMapping, bool) {
        std::lock_guard guard(this->m_lock);
        m_textTableMapping = textTableMapping;
    }

  protected:
    ComPtr<IParamStruct> m_params;
    bool m_textTableMapping = false;
    int64_t m_timestamp = 0;
};

class CResponse : public IResponseImpl<IResponse, CZovODXResponse> {
  public:
    ZOV_COM_DISPATCH_METHODS(IResponse)
};

class CResponsePos : public IResponseImpl<IResponsePos, CZovODXPosResponse> {
  public:
    ZOV_COM_DISPATCH_METHODS(IResponsePos)
};

class CResponseNeg : public IResponseImpl<IResponseNeg, CZovODXResponse> {
  public:
    ZOV_COM_DISPATCH_METHODS(IResponseNeg)
};

// What a service keeps besides its identity.
struct ServiceState {
    ULONG net = 0;
    ComPtr<IParamStruct> request;
    IdList<IResponse> responses;
    bool multiResponse = false;
    // Kept in the state rather than in the class so that LoadServiceState, which gets no flag
    // argument, can see it.
    bool textTableMapping = false;
};

// Fills `state` from the model service (request, responses, communication parameters).
void LoadServiceState(ServiceState& state, const CZovODXService* source, const std::u16string& serviceId,
                      ContextValue contextValue, COdxLoadContext* context, IError** ppError,
                      bool* pbContextDependent);

template <class I>
class IServiceImpl : public IElementIDImpl<I, CZovODXService> {
    using Identity = IElementIDImpl<I, CZovODXService>;

  public:
    HRESULT GetNet(ULONG* p) override {
        if (!p) return E_POINTER;
        std::lock_guard guard(this->m_lock);
        *p = m_state.net;
        return S_OK;
    }
    HRESULT SetNet(ULONG v) override {
        std::lock_guard guard(this->m_lock);
        m_state.net = v;
        return S_OK;
    }
    HRESULT GetParamRequest(IParamStruct** pp) override {
        if (!pp) return E_POINTER;
        std::lock_guard guard(this->m_lock);
        *pp = nullptr;
        return m_state.request.CopyTo(pp);
    }
    HRESULT SetParamRequest(IParamStruct* p) override {
        if (!p) return E_POINTER;
        std::lock_guard guard(this->m_lock);
        m_state.request = ComPtr<IParamStruct>(p);
        return S_OK;
    }
    HRESULT AddResponse(IResponse* p) override {
        std::lock_guard guard(this->m_lock);
        return m_state.responses.Add(p);
    }
    HRESULT GetResponseCount(ULONG* p) override {
        std::lock_guard guard(this->m_lock);
        return m_state.responses.Count(p);
    }
    HRESULT GetResponseByIndex(ULONG index, IResponse** pp) override {
        std::lock_guard guard(this->m_lock);
        return m_state.responses.ByIndex(index, pp);
    }
    // Takes the ID, not the short name. After adding responses with IDs A, B, A the count is 3,
    // index 0 gives the first A, and asking for A gives the third. An unknown ID yields null with
    // S_OK, so test the pointer.
    HRESULT GetResponseByID(BSTR id, IResponse** pp) override {
        std::lock_guard guard(this->m_lock);
        return m_state.responses.ByName(id, pp);
    }
    HRESULT GetIsMultiResponse(VARIANT_BOOL* p) override {
        if (!p) return E_POINTER;
        std::lock_guard guard(this->m_lock);
        *p = m_state.multiResponse ? 1 : 0;  // 1, not VARIANT_TRUE, as clients compare with 1
        return S_OK;
    }

    // The identity goes first since its ID is passed on to the state loader; if it fails, the
    // request and responses of an earlier load stay untouched.
    HRESULT LoadFromOdx(const CZovODXService* source, ContextValue contextValue, COdxLoadContext* context,
                        IError** ppError, bool* pbContextDependent) override {
        if (!ppError) return E_POINTER;
        Identity::LoadFromOdx(source, contextValue, context, ppError, pbContextDependent);
        if (*ppError) return S_OK;
        std::lock_guard guard(this->m_lock);
        LoadServiceState(m_state, source, this->m_id, contextValue, context, ppError, pbContextDependent);
        return S_OK;
    }
    // Empties both the ordered list and the ID map; the request, net and multi-response flag
    // remain.
    virtual void ClearResponses() {
        std::lock_guard guard(this->m_lock);
        m_state.responses.Clear();
    }
    void SetCreationFlags(bool textTableMapping, bool) {
        std::lock_guard guard(this->m_lock);
        m_state.textTableMapping = textTableMapping;
    }

  protected:
    ServiceState m_state;
};

class CService : public IServiceImpl<IService> {
  public:
    ZOV_COM_DISPATCH_METHODS(IService)
};

// Adds no load of its own, so the path, file name and type set by a client survive LoadFromOdx and
// ClearResponses.
template <class I>
class IServiceConfiguredImpl : public IServiceImpl<I> {
  public:
    HRESULT GetOdxPath(BSTR* p) override {
        std::lock_guard guard(this->m_lock);
        return Detail::CopyOut(m_odxPath, p);
    }
    HRESULT SetOdxPath(BSTR v) override {
        std::lock_guard guard(this->m_lock);
        m_odxPath = BstrView(v);
        return S_OK;
    }
    HRESULT GetOdxFileName(BSTR* p) override {
        std::lock_guard guard(this->m_lock);
        return Detail::CopyOut(m_odxFileName, p);
    }
    HRESULT SetOdxFileName(BSTR v) override {
        std::lock_guard guard(this->m_lock);
        m_odxFileName = BstrView(v);
        return S_OK;
    }
    HRESULT GetType(EServiceType* p) override {
        if (!p) return E_POINTER;
        std::lock_guard guard(this->m_lock);
        *p = m_type;
        return S_OK;
    }
    HRESULT SetType(EServiceType v) override {
        std::lock_guard guard(this->m_lock);
        m_type = v;
        return S_OK;
    }

  protected:
    std::u16string m_odxPath;
    std::u16string m_odxFileName;
    // A service whose type is never set both sends its request and waits for answers.
    EServiceType m_type = E_SERVICE_TRX;
};

class CServiceConfigured : public IServiceConfiguredImpl<IServiceConfigured> {
  public:
    ZOV_COM_DISPATCH_METHODS(IServiceConfigured)
};

CService* CreateServiceObject();
CServiceConfigured* CreateServiceConfiguredObject();
CResponse* CreateResponseObject();
CResponsePos* CreateResponsePosObject();
CResponseNeg* CreateResponseNegObject();

}  // namespace Zov::DC
