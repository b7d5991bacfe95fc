/*
 * Gives the kinds of ODX layer one shared implementation, so that a service, data type or parent
 * is looked up the same way in each. A load first fills the identity part of a layer, then its
 * LayerState through LoadLayerState, which leaves placeholders as parents. ResolveParent has to
 * follow once the layers are in a LayerMap, since a parent may be a layer that is created later.
 * Methods that touch a layer's state take that object's lock, while LayerState and the free
 * functions working on it take none themselves.
 */
#pragma once
// The layer container and the diagnostic layers: each layer holds its services (by position, by
// ID and by the ID of the service it stands for), its data types by short name and its parents.
// The container creates one object per model layer and then links the parents among them.

#include <Zov_DC/DataTypes.h>
#include <Zov_DC/Service.h>

#include <ZovKVTOdxReader/ZovODXBaseVariant.h>
#include <ZovKVTOdxReader/ZovODXDiagLayer.h>
#include <ZovKVTOdxReader/ZovODXDiagLayerContainer.h>
#include <ZovKVTOdxReader/ZovODXEcuSharedData.h>
#include <ZovKVTOdxReader/ZovODXEcuVariant.h>
#include <ZovKVTOdxReader/ZovODXFunctionalGroup.h>
#include <ZovKVTOdxReader/ZovODXProtocol.h>

#include <string>
#include <unordered_map>
#include <vector>

namespace Zov::DC {

// Layers of one container by ID (the last of an ID wins).
using LayerMap = std::unordered_map<std::u16string, ComPtr<IDiagLayer>>;

// How the container completes a layer's parents once every layer exists.
class IResolveParent {
  public:
    virtual ~IResolveParent() = default;
    virtual void ResolveParent(const LayerMap& layers) = 0;
};

// Kept apart from the template so that LoadLayerState and ResolveLayerParents can work on it
// without knowing the interface or model type. It has no lock: whoever passes it on must hold the
// owning layer's.
struct LayerState {
    IdList<IService> services;
    std::unordered_map<std::u16string, ComPtr<IService>> servicesByServiceId;
    std::unordered_map<std::u16string, ComPtr<IDataType>> dataTypes;
    // Placeholders until ResolveLayerParents has run; one whose ID is not in the map stays in
    // place afterwards.
    std::vector<ComPtr<IDiagLayer>> parents;
    bool textTableMapping = false;

    // Drops what a load fills in, but keeps textTableMapping, which is a setting made from
    // outside.
    void Clear() {
        services.Clear();
        servicesByServiceId.clear();
        dataTypes.clear();
        parents.clear();
    }
};

// Fills `state` from the model layer: data types, services, parent placeholders.
void LoadLayerState(LayerState& state, const CZovODXDiagLayer* source, ContextValue contextValue,
                    COdxLoadContext* context, IError** ppError, bool* pbContextDependent);
// Replaces each parent placeholder whose ID names a layer of `layers` by that layer.
void ResolveLayerParents(LayerState& state, const LayerMap& layers);

template <class I, class Model>
class IDiagLayerImpl : public IElementIDImpl<I, Model>, public IResolveParent {
    using Identity = IElementIDImpl<I, Model>;

  public:
    // Enters the service in the IdList alone, not in servicesByServiceId, so GetInheritedService
    // does not find a service through this call.
    HRESULT AddService(IService* p) override {
        std::lock_guard guard(this->m_lock);
        return m_state.services.Add(p);
    }
    HRESULT GetServiceCount(ULONG* p) override {
        std::lock_guard guard(this->m_lock);
        return m_state.services.Count(p);
    }
    HRESULT GetServiceByIndex(ULONG index, IService** pp) override {
        std::lock_guard guard(this->m_lock);
        return m_state.services.ByIndex(index, pp);
    }
    HRESULT GetServiceByID(BSTR id, IService** pp) override {
        std::lock_guard guard(this->m_lock);
        return m_state.services.ByName(id, pp);
    }
    // Takes no lock here, as GetInheritedService takes it. A service whose ID cannot be read
    // counts as not available, still with S_OK. Callers should test the result for nonzero, since
    // VARIANT_TRUE is -1.
    HRESULT IsServiceAvailable(IService* service, VARIANT_BOOL* pbAvailable) override {
        if (!service || !pbAvailable) return E_POINTER;
        *pbAvailable = 0;
        ComPtr<IService> found;
        if (Succeeded(GetInheritedService(service, found.Out())) && found) *pbAvailable = 1;  // 1, not VARIANT_TRUE
        return S_OK;
    }
    HRESULT GetInheritedService(IService* service, IService** ppService) override {
        if (!service || !ppService) return E_POINTER;
        Bstr id;
        // The ID is read before the lock is taken, so the other object's code does not run while
        // this layer is locked. If it fails, *ppService is left as it was.
        const HRESULT hr = service->GetID(id.Out());
        if (Failed(hr)) return hr;
        std::lock_guard guard(this->m_lock);
        *ppService = nullptr;
        const auto found = m_state.servicesByServiceId.find(id.Str());
        // No match is not an error: the caller gets S_OK and null, so it must test the pointer as
        // well as the result.
        return found != m_state.servicesByServiceId.end() ? found->second.CopyTo(ppService) : S_OK;
    }
    HRESULT GetParentCount(ULONG* p) override {
        if (!p) return E_POINTER;
        std::lock_guard guard(this->m_lock);
        *p = static_cast<ULONG>(m_state.parents.size());
        return S_OK;
    }
    HRESULT GetParentByIndex(ULONG index, IDiagLayer** pp) override {
        if (!pp) return E_POINTER;
        std::lock_guard guard(this->m_lock);
        *pp = nullptr;
        // An index past the end gives null with S_OK: with two parents, index 2 passes the test 2
        // < 2 as false and leaves *pp null.
        return index < m_state.parents.size() ? m_state.parents[index].CopyTo(pp) : S_OK;
    }
    HRESULT GetDataTypeByShortName(BSTR name, IDataType** pp) override {
        if (!pp) return E_POINTER;
        std::lock_guard guard(this->m_lock);
        *pp = nullptr;
        const auto found = m_state.dataTypes.find(std::u16string(BstrView(name)));
        return found != m_state.dataTypes.end() ? found->second.CopyTo(pp) : S_OK;
    }

    // A load failure shows in *ppError while the return value stays S_OK, so callers must look at
    // the error object. When the identity part fails, the layer's state is not touched.
    HRESULT LoadFromOdx(const Model* source, ContextValue contextValue, COdxLoadContext* context, IError** ppError,
                        bool* pbContextDependent) override {
        if (!ppError) return E_POINTER;
        Identity::LoadFromOdx(source, contextValue, context, ppError, pbContextDependent);
        if (*ppError) return S_OK;
        std::lock_guard guard(this->m_lock);
        // Runs under the lock, so other threads calling the getters never see a half-filled state.
        LoadLayerState(m_state, source, contextValue, context, ppError, pbContextDependent);
        return S_OK;
    }
    void ResolveParent(const LayerMap& layers) override {
        std::lock_guard guard(this->m_lock);
        ResolveLayerParents(m_state, layers);
    }

    // LoadLayerState gets the flag only inside the state, so it must be set before LoadFromOdx to
    // be there for that load.
    void SetGenerateTexttableMapping(bool on) {
        std::lock_guard guard(this->m_lock);
        m_state.textTableMapping = on;
    }

  protected:
    LayerState m_state;
};

// The layer classes differ only in interface and model: the CProtocol line, for example, becomes a
// class derived from IDiagLayerImpl<IProtocol, CZovODXProtocol>. The closing semicolon is part of
// the macro, so its uses have none.
#define ZOV_DC_LAYER_CLASS(Class, Interface, Model)              \
    class Class : public IDiagLayerImpl<Interface, Model> {      \
      public:                                                    \
        ZOV_COM_DISPATCH_METHODS(Interface)                      \
    };
ZOV_DC_LAYER_CLASS(CDiagLayer, IDiagLayer, CZovODXDiagLayer)
ZOV_DC_LAYER_CLASS(CProtocol, IProtocol, CZovODXProtocol)
ZOV_DC_LAYER_CLASS(CFunctionalGroup, IFunctionalGroup, CZovODXFunctionalGroup)
ZOV_DC_LAYER_CLASS(CEcuSharedData, IEcuSharedData, CZovODXEcuSharedData)
ZOV_DC_LAYER_CLASS(CBaseVariant, IBaseVariant, CZovODXBaseVariant)
ZOV_DC_LAYER_CLASS(CEcuVariant, IEcuVariant, CZovODXEcuVariant)
#undef ZOV_DC_LAYER_CLASS

template <class I>
class IDiagLayerContainerImpl : public IElementIDImpl<I, CZovODXDiagLayerContainer> {
    using Identity = IElementIDImpl<I, CZovODXDiagLayerContainer>;

  public:
    // Appends without checking for duplicates and without resolving parents; the order of the
    // calls is the index order of GetDiagLayerByIndex.
    HRESULT AddDiagLayer(IDiagLayer* p) override {
        if (!p) return E_POINTER;
        std::lock_guard guard(this->m_lock);
        m_layers.emplace_back(p);
        return S_OK;
    }
    HRESULT GetDiagLayerCount(ULONG* p) override {
        if (!p) return E_POINTER;
        std::lock_guard guard(this->m_lock);
        *p = static_cast<ULONG>(m_layers.size());
        return S_OK;
    }
    HRESULT GetDiagLayerByIndex(ULONG index, IDiagLayer** pp) override {
        if (!pp) return E_POINTER;
        std::lock_guard guard(this->m_lock);
        *pp = nullptr;
        return index < m_layers.size() ? m_layers[index].CopyTo(pp) : S_OK;
    }

    HRESULT LoadFromOdx(const CZovODXDiagLayerContainer* source, ContextValue contextValue, COdxLoadContext* context,
                        IError** ppError, bool* pbContextDependent) override;

    // Sets the container's own flag and does not pass it on to layers already in m_layers.
    void SetGenerateTexttableMapping(bool on) {
        std::lock_guard guard(this->m_lock);
        m_textTableMapping = on;
    }

  protected:
    std::vector<ComPtr<IDiagLayer>> m_layers;
    bool m_textTableMapping = false;
};

class CDiagLayerContainer : public IDiagLayerContainerImpl<IDiagLayerContainer> {
  public:
    ZOV_COM_DISPATCH_METHODS(IDiagLayerContainer)
};

CDiagLayerContainer* CreateDiagLayerContainerObject();
CDiagLayer* CreateDiagLayerObject();
CProtocol* CreateProtocolObject();
CFunctionalGroup* CreateFunctionalGroupObject();
CEcuSharedData* CreateEcuSharedDataObject();
CBaseVariant* CreateBaseVariantObject();
CEcuVariant* CreateEcuVariantObject();

}  // namespace Zov::DC
