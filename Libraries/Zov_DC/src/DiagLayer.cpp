// The layer container and the diagnostic layers loaded from the model.
#include <Zov_DC/DiagLayer.h>

#include <ZovKVTOdxReader/ZovODXCompuMethod.h>
#include <ZovKVTOdxReader/ZovODXDataObjectProp.h>
#include <ZovKVTOdxReader/ZovODXParentRef.h>

namespace Zov::DC {

// Turns the ODX model's diagnostic layers into COM objects and links each to its parents. The
// container creates the layers kind by kind through LoadLayers, and LoadLayerState fills a layer's
// state with data types, services and one placeholder per parent. Only when the layers of all
// kinds exist does ResolveLayerParents swap placeholders for the real objects, matched by ID.
// Failures travel through *ppError, which must be empty when a load step begins, because a set
// pointer is read as a failure of that step.
CDiagLayerContainer* CreateDiagLayerContainerObject() { return ComObject<CDiagLayerContainer>::CreatePlain(); }
CDiagLayer* CreateDiagLayerObject() { return ComObject<CDiagLayer>::CreatePlain(); }
CProtocol* CreateProtocolObject() { return ComObject<CProtocol>::CreatePlain(); }
CFunctionalGroup* CreateFunctionalGroupObject() { return ComObject<CFunctionalGroup>::CreatePlain(); }
CEcuSharedData* CreateEcuSharedDataObject() { return ComObject<CEcuSharedData>::CreatePlain(); }
CBaseVariant* CreateBaseVariantObject() { return ComObject<CBaseVariant>::CreatePlain(); }
CEcuVariant* CreateEcuVariantObject() { return ComObject<CEcuVariant>::CreatePlain(); }

namespace {

// The data type of one DOP (none for a DOP that is not a plain property); false when an error
// object ended the load.
bool LoadDataType(LayerState& state, const CZovODXDopBase* dop, ContextValue contextValue, COdxLoadContext* context,
                  IError** ppError, bool* pbContextDependent) {
    // The name is taken only when a type is stored, so a DOP that yields none leaves its short
    // name free for a later one.
    const std::u16string& key = dop->GetShortName();
    if (state.dataTypes.count(key)) return true;  // the first DOP of a short name wins
    const auto* property = dynamic_cast<const CZovODXDataObjectProp*>(dop);
    if (!property) return true;
    const CZovODXCompuMethod* method = property->GetCompuMethod().Get();
    if (!method) return true;
    ComPtr<IDataType> type;
    // Text tables get their own class; every other category, a linear one for instance, becomes a
    // simple type that carries its computation method.
    if (method->GetCategory() == COMPU_TEXTTABLE) {
        type = ComPtr<IDataType>::Attach(CreateFromOdx<CDataTypeTextTable>(
            property, property, contextValue, context, false, false, false, ppError, pbContextDependent,
            &CreateDataTypeTextTableObject, nullptr));
    } else {
        type = ComPtr<IDataType>::Attach(CreateFromOdx<CDataTypeSimple>(
            property, property, contextValue, context, false, true, false, ppError, pbContextDependent,
            &CreateDataTypeSimpleObject, nullptr));
    }
    // The error is tested before the type, so anything created along with an error is released
    // here and not stored. No type and no error simply skips the DOP.
    if (*ppError) return false;
    if (type) state.dataTypes.emplace(key, std::move(type));
    return true;
}

}  // namespace

// Reports failure only through *ppError and leaves the state as far as it got: if the third
// service fails, the data types and the first two services are in, and no parents are. The caller
// must therefore check *ppError before using the state.
void LoadLayerState(LayerState& state, const CZovODXDiagLayer* source, ContextValue contextValue,
                    COdxLoadContext* context, IError** ppError, bool* pbContextDependent) {
    auto* layer = const_cast<CZovODXDiagLayer*>(source);  // the model's getters are not const; only read here
    state.Clear();

    for (uint32_t i = 0; i < layer->GetDataObjectPropCount(); ++i) {
        const CZovODXDopBase* dop = layer->GetDataObjectPropByIndex(i).Get();
        if (!dop) continue;
        // The first failure ends the layer's load (the container then drops what it built).
        if (!LoadDataType(state, dop, contextValue, context, ppError, pbContextDependent)) return;
    }

    for (uint32_t i = 0; i < layer->GetServiceCount(); ++i) {
        const CZovODXService* model = layer->GetServiceByIndex(i).Get();
        if (!model) continue;
        ComPtr<CService> service = ComPtr<CService>::Attach(CreateFromOdx<CService>(
            model, model, contextValue, context, state.textTableMapping, false, false, ppError, pbContextDependent,
            &CreateServiceObject, nullptr));
        if (*ppError) return;
        if (!service) continue;
        state.services.Add(service.Get());
        // Both containers get the service, but the map holds one per service ID and a later one
        // replaces an earlier: with two services of ID 0x22, both are added to the list and the
        // map finds the second.
        state.servicesByServiceId[model->GetServiceId()] = ComPtr<IService>(service.Get());
    }

    for (uint32_t i = 0; i < layer->GetParentRefCount(); ++i) {
        const CZovODXParentRef* ref = layer->GetParentRefIdByIndex(i).Get();
        // A reference the reader could not resolve names no layer: there is no ID to stand for.
        const CZovODXDiagLayer* parent = ref ? ref->GetParent().Get() : nullptr;
        if (!parent) continue;
        // The parent's own object may not exist yet, so an object carrying just its ID stands in.
        // Its class says nothing about the parent's kind, as shared data is used for all of them.
        CEcuSharedData* placeholder = CreateEcuSharedDataObject();
        if (!placeholder) {
            RaiseError(ppError, E_ODX_LOAD_ERROR, u"out of memory");
            return;
        }
        placeholder->SetID(Bstr(parent->GetID()).Get());
        state.parents.push_back(ComPtr<IDiagLayer>::Attach(placeholder));
    }
}

// Replaces each placeholder by the layer of the same ID, in place, so the number and order of
// parents stay as the model gave them. A parent whose ID is not in the map keeps its placeholder.
// Running it again with the same map changes nothing.
void ResolveLayerParents(LayerState& state, const LayerMap& layers) {
    for (ComPtr<IDiagLayer>& parent : state.parents) {
        Bstr id;
        if (Failed(parent->GetID(id.Out()))) continue;
        const auto found = layers.find(id.Str());
        if (found == layers.end() || found->second.Get() == parent.Get()) continue;
        parent = found->second;
    }
}

namespace {

// Creates, loads and adds one layer object per model layer of one kind; false when an error
// object ended the load.
template <class Class, class Model>
bool LoadLayers(std::vector<ComPtr<IDiagLayer>>& layers, uint32_t count,
                const std::function<Zov::Pointer::CPtrUse<Model>(uint32_t)>& layerAt, Class* (*creator)(),
                bool textTableMapping, COdxLoadContext* context, IError** ppError, bool* pbContextDependent) {
    for (uint32_t i = 0; i < count; ++i) {
        const Model* model = layerAt(i).Get();
        if (!model) continue;
        ComPtr<Class> layer = ComPtr<Class>::Attach(creator());
        if (!layer) {
            RaiseError(ppError, E_ODX_LOAD_ERROR, u"out of memory");
            return false;
        }
        // Set ahead of the load, because services receive their mapping flag at the moment they
        // are created.
        layer->SetGenerateTexttableMapping(textTableMapping);
        // Everything below a layer is loaded for that layer: DOPs named by short name are its.
        const auto contextValue = reinterpret_cast<ContextValue>(static_cast<const CZovODXDiagLayer*>(model));
        layer->LoadFromOdx(model, contextValue, context, ppError, pbContextDependent);
        if (*ppError) return false;
        // Reached only after a load without error, so a layer that failed halfway never enters the
        // list.
        layers.emplace_back(layer.Get());
    }
    return true;
}

}  // namespace

// A null ppError is the one case answered with a failure code here; a load that fails returns S_OK
// with the error object set, so callers must look at both.
template <class I>
HRESULT IDiagLayerContainerImpl<I>::LoadFromOdx(const CZovODXDiagLayerContainer* source, ContextValue contextValue,
                                               COdxLoadContext* context, IError** ppError, bool* pbContextDependent) {
    if (!ppError) return E_POINTER;
    Identity::LoadFromOdx(source, contextValue, context, ppError, pbContextDependent);
    if (*ppError) return S_OK;
    std::lock_guard guard(this->m_lock);
    auto* dlc = const_cast<CZovODXDiagLayerContainer*>(source);
    const bool mapping = m_textTableMapping;
    using Zov::Pointer::CPtrUse;
    // The && chain stops at the first kind that fails, and it fixes the order of m_layers: one
    // protocol and two base variants, with nothing else, give index 0 for the protocol and 1 and 2
    // for the variants.
    const bool loaded =
        LoadLayers<CProtocol, CZovODXProtocol>(
            m_layers, dlc->GetProtocolCount(), [&](uint32_t i) { return dlc->GetProtocolByIndex(i); },
            &CreateProtocolObject, mapping, context, ppError, pbContextDependent) &&
        LoadLayers<CFunctionalGroup, CZovODXFunctionalGroup>(
            m_layers, dlc->GetFunctionalGroupCount(), [&](uint32_t i) { return dlc->GetFunctionalGroupByIndex(i); },
            &CreateFunctionalGroupObject, mapping, context, ppError, pbContextDependent) &&
        LoadLayers<CEcuSharedData, CZovODXEcuSharedData>(
            m_layers, dlc->GetEcuSharedDataCount(), [&](uint32_t i) { return dlc->GetEcuSharedDataByIndex(i); },
            &CreateEcuSharedDataObject, mapping, context, ppError, pbContextDependent) &&
        LoadLayers<CBaseVariant, CZovODXBaseVariant>(
            m_layers, dlc->GetBaseVariantCount(), [&](uint32_t i) { return dlc->GetBaseVariantByIndex(i); },
            &CreateBaseVariantObject, mapping, context, ppError, pbContextDependent) &&
        LoadLayers<CEcuVariant, CZovODXEcuVariant>(
            m_layers, dlc->GetEcuVariantCount(), [&](uint32_t i) { return dlc->GetEcuVariantByIndex(i); },
            &CreateEcuVariantObject, mapping, context, ppError, pbContextDependent);
    if (!loaded) return S_OK;

    LayerMap byId;
    // When two layers share an ID the later one wins, so an ECU variant would hide a protocol of
    // the same ID.
    for (const ComPtr<IDiagLayer>& layer : m_layers) {
        Bstr id;
        if (Succeeded(layer->GetID(id.Out()))) byId[id.Str()] = layer;
    }
    // Needs the complete map, hence a second pass: a parent may stand anywhere in the list, even
    // behind its child.
    for (const ComPtr<IDiagLayer>& layer : m_layers)
        if (auto* resolver = dynamic_cast<IResolveParent*>(layer.Get())) resolver->ResolveParent(byId);
    return S_OK;
}

// The member templates are defined in this source file, so other files can link only against the
// instance made here.
template class IDiagLayerContainerImpl<IDiagLayerContainer>;

}  // namespace Zov::DC
