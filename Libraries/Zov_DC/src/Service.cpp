// Services and responses loaded from the model.
#include <Zov_DC/ParamValue.h>
#include <Zov_DC/Service.h>

#include <ZovKVTOdxReader/ZovODXComparamCollection.h>
#include <ZovKVTOdxReader/ZovODXValue.h>

namespace Zov::DC {

// Callers take over the returned pointer with Attach. It can be null, which LoadServiceState
// reports as out of memory.
CService* CreateServiceObject() { return ComObject<CService>::CreatePlain(); }
CServiceConfigured* CreateServiceConfiguredObject() { return ComObject<CServiceConfigured>::CreatePlain(); }
CResponse* CreateResponseObject() { return ComObject<CResponse>::CreatePlain(); }
CResponsePos* CreateResponsePosObject() { return ComObject<CResponsePos>::CreatePlain(); }
CResponseNeg* CreateResponseNegObject() { return ComObject<CResponseNeg>::CreatePlain(); }

namespace {

// Creates a response of class `Class` for `response` and adds it; false when an error object
// ended the load.
template <class Class, class Model>
bool AddLoadedResponse(ServiceState& state, const Model* response, ContextValue contextValue,
                       COdxLoadContext* context, IError** ppError, bool* pbContextDependent, Class* (*creator)()) {
    ComPtr<Class> object = ComPtr<Class>::Attach(CreateFromOdx<Class>(response, response, contextValue, context,
                                                                      state.textTableMapping, false, false, ppError,
                                                                      pbContextDependent, creator, nullptr));
    // The error is checked before the object. No object and no error is not a failure: the
    // response is left out and the load goes on.
    if (*ppError) return false;
    if (object) state.responses.Add(object.Get());
    return true;
}

}  // namespace

// Loads the request, then the positive and negative responses, then the communication parameters,
// and stops at the first error. `ppError` must not be null and must point to a null pointer on
// entry, because any error found there ends the load. After an error the state keeps what was
// loaded up to then.
void LoadServiceState(ServiceState& state, const CZovODXService* source, const std::u16string& serviceId,
                      ContextValue contextValue, COdxLoadContext* context, IError** ppError,
                      bool* pbContextDependent) {
    // The model's getters are not const; the model is only read here.
    auto* service = const_cast<CZovODXService*>(source);
    // Cleared first, so loading into a used state does not add to the earlier responses or keep
    // the earlier request.
    state.request.Reset();
    state.responses.Clear();

    // Responses and parameters come through the load's context: a response that several services
    // of the database share is one object, held by each of them.
    if (const CZovODXRequest* request = service->GetRequest().Get()) {
        CParamStruct* structure = CreateParamStructObject();
        if (!structure) {
            RaiseError(ppError, E_ODX_LOAD_ERROR, u"out of memory");
            return;
        }
        // Takes ownership before LoadFromOdx, so the early return on an error releases the
        // structure. The raw pointer stays in use because LoadFromOdx is called on the concrete
        // class.
        ComPtr<IParamStruct> held = ComPtr<IParamStruct>::Attach(structure);
        const CZovODXStructureEx<CZovODXRequest> wrapper(*request);
        structure->LoadFromOdx(&wrapper, contextValue, context, ppError, pbContextDependent);
        if (*ppError) return;
        // Stored only after a load without error, so the state never holds a half-loaded request.
        state.request = held;
    }

    for (uint32_t i = 0; i < service->GetPosResponseCount(); ++i) {
        const CZovODXPosResponse* response = service->GetPosResponseByIndex(i).Get();
        if (!response) continue;
        if (!AddLoadedResponse(state, response, contextValue, context, ppError, pbContextDependent, &CreateResponsePosObject)) return;
    }
    // The service's own negative responses, then the global ones of its layer.
    for (uint32_t i = 0; i < service->GetNegResponseCount(); ++i) {
        const CZovODXResponse* response = service->GetNegResponseByIndex(i).Get();
        if (!response) continue;
        if (!AddLoadedResponse(state, response, contextValue, context, ppError, pbContextDependent, &CreateResponseNegObject)) return;
    }

    if (const CZovODXComparamCollection* comparams = service->GetComparamCollection().Get()) {
        for (uint32_t i = 0; i < comparams->GetParamCount(); ++i) {
            const CZovODXParam* param = comparams->GetParamByIndex(i).Get();
            const auto* value = dynamic_cast<const CZovODXValue*>(param);
            // Anything other than a plain value, a null entry included, ends the whole load rather
            // than being skipped, so a service is not loaded with some of its communication
            // parameters silently left out.
            if (!value) {
                RaiseError(ppError, E_ODX_LOAD_NOT_SUPPORTED);
                return;
            }
            ComPtr<CParamCom> com = ComPtr<CParamCom>::Attach(CreateFromOdx<CParamCom>(
                value, value, contextValue, context, false, false, false, ppError, pbContextDependent, &CreateParamComObject,
                nullptr));
            if (*ppError) return;
            // Communication parameters are kept in the request. A service without one gets an
            // empty structure, made once at the first such parameter and identified by the service
            // id.
            if (!state.request) {
                CParamStruct* structure = CreateParamStructObject();
                if (!structure) {
                    RaiseError(ppError, E_ODX_LOAD_ERROR, u"out of memory");
                    return;
                }
                state.request = ComPtr<IParamStruct>::Attach(structure);
                structure->SetID(Bstr(serviceId).Get());
            }
            // Appended after the parameters the request already has, so the indexes of those do
            // not shift.
            state.request->AddParam(com.Get());
        }
    }

    // Reached only when nothing failed; after an aborted load the flag still has its earlier
    // value.
    state.multiResponse = source->GetIsMultiple();
}

}  // namespace Zov::DC
