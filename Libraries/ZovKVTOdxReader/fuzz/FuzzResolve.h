#pragma once
// What the fuzz targets do after a load pass: resolve the built objects' references the way the
// loading driver does. A dangling reference ends in the model's not-found exceptions, which are
// expected here; anything else must not escape.

#include "ZovKVTOdxReader/Sax/ZovHandlerOdxLoad.h"
#include "ZovKVTOdxReader/ZovODXElementId.h"
#include "ZovKVTOdxReader/ZovODXElementIdNotFoundException.h"
#include "ZovKVTOdxReader/ZovODXElementTable.h"
#include "ZovKVTOdxReader/ZovODXObjectNotFoundException.h"
#include "ZovKVTOdxReader/ZovODXPostProcessable.h"

#include <cstdint>

inline void ResolveCreatedObjects(const CZovHandlerOdxLoad& handler) {
    CZovODXElementTable elements(ZOV_ODX_ELEMENT_TABLE_BUCKETS);
    for (const auto& object : handler.GetCreatedObjects())
        if (auto* element = dynamic_cast<CZovODXElementId*>(object.Get())) element->ResolveNumericId(elements);
    uint32_t failure = 0;
    try {
        for (const auto& object : handler.GetCreatedObjects())
            if (auto* processable = dynamic_cast<IZovODXPostProcessable*>(object.Get()))
                processable->PostProcess(elements, failure);
    } catch (const CZovODXElementIdNotFoundException&) {
    } catch (const CZovODXObjectNotFoundException&) {
    }
}
