// After the passes of an XML load: the objects they built are numbered, resolve their references,
// the layers build their inheritance kind by kind and everything is finished.

#include "ZovKVTOdxReader/ZovODXFile.h"

#include "ZovKVTOdxReader/ZovHandlerIdRef.h"
#include "ZovKVTOdxReader/ZovODXComparamSpec.h"
#include "ZovKVTOdxReader/ZovODXDiagLayer.h"
#include "ZovKVTOdxReader/ZovODXDiagLayerContainer.h"
#include "ZovKVTOdxReader/ZovODXElementId.h"
#include "ZovKVTOdxReader/ZovODXElementTable.h"
#include "ZovKVTOdxReader/ZovODXFinalizable.h"
#include "ZovKVTOdxReader/ZovODXPostProcessable.h"
#include "ZovKVTOdxReader/ZovODXReaderErrorInfo.h"
#include "ZovKVTOdxReader/ZovODXReferenceFailure.h"

#include <algorithm>

uint32_t CZovODXFile::finishDocument(CZovHandlerIdRef& ids, const ComparamSpecList& specs,
                                     const Zov::Pointer::CPtrOwn<CZovODXCategory>& document, ObjectList& objects) {
    const auto container = Zov::Pointer::DynamicPtrCast<CZovODXDiagLayerContainer>(document);
    if (container) container->setComparamSpecs(specs, ids);

    // Numeric IDs are dense, so a small load's table needs no more buckets than it has objects.
    CZovODXElementTable elements(
        uint32_t(std::clamp<size_t>(objects.size(), Zov::Collection::BucketCount::LayerKind, ZOV_ODX_ELEMENT_TABLE_BUCKETS)));
    for (const auto& object : objects)
        if (CZovODXElementId* element = object->AsElementId()) element->ResolveNumericId(elements);

    // Every object gets its chance, so the detail text names the last reference that failed.
    uint32_t failures = 0;
    for (const auto& object : objects) {
        IZovODXPostProcessable* const processable = object->AsPostProcessable();
        if (!processable) continue;
        try {
            processable->PostProcess(elements, failures);
        } catch (const CZovODXElementIdNotFoundException& e) {
            CZovODXReaderErrorInfo::SetErrorInfo(FormatReferenceFailure(e, ids));
            ++failures;
        } catch (const CZovODXObjectNotFoundException& e) {
            if (std::u16string text = FormatReferenceFailure(e, ids); !text.empty())
                CZovODXReaderErrorInfo::SetErrorInfo(std::move(text));
            ++failures;
        }
    }
    if (failures != 0) return ODX_E_UNRESOLVED_REFERENCES;
    if (!container) return 0;

    // The layer-local copies the inheritance step makes are finished after the objects read.
    CZovODXDiagLayer::CreatedObjects copies;
    for (const auto* kind : {&ids.GetEcuSharedDataIds(), &ids.GetProtocolIds(), &ids.GetFunctionalGroupIds(),
                             &ids.GetBaseVariantIds(), &ids.GetEcuVariantIds()}) {
        for (const uint32_t id : *kind) {
            CZovODXElementId* const* found = elements.Find(id);
            auto* layer = found ? dynamic_cast<CZovODXDiagLayer*>(*found) : nullptr;
            if (!layer) continue;
            if (const uint32_t result =
                    layer->BuildInheritanceRelation(container, ids, copies, container->GetComparamManager().Get()))
                return result;
        }
    }

    const auto finalize = [](const auto& list) {
        for (const auto& object : list)
            if (IZovODXFinalizable* finalizable = object->AsFinalizable()) finalizable->Finalize();
    };
    finalize(objects);
    finalize(copies);
    // Like every object of the load, the copies stay referenced until the load ends.
    objects.reserve(objects.size() + size_t(copies.GetCount()));
    for (const auto& copy : copies) objects.push_back(copy);
    return 0;
}
