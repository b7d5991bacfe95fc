#pragma once
// The rule by which every PostProcess turns a stored numeric id into a reference of class T.

#include "ZovKVTOdxReader/ZovODXElementCast.h"
#include "ZovKVTOdxReader/ZovODXElementId.h"
#include "ZovKVTOdxReader/ZovODXElementIdNotFoundException.h"
#include "ZovKVTOdxReader/ZovODXElementTable.h"
#include "ZovKVTOdxReader/ZovODXObjectNotFoundException.h"

#include "Zov/Pointer/PtrUse.h"

#include <cstdint>

// Id 0 gives an empty reference. An element of another class raises
// CZovODXObjectNotFoundException; a missing element raises CZovODXElementIdNotFoundException when
// the referrer has an identity (naming it), else CZovODXObjectNotFoundException.
template <class T, class Referrer>
Zov::Pointer::CPtrUse<T> ResolveNumericRef(const CZovODXElementTable& elements, uint32_t numericId,
                                           const Referrer* referrer) {
    if (numericId == 0) return {};
    if (CZovODXElementId* const* found = elements.Find(numericId)) {
        T* target = ElementCast<T>(*found);
        if (!target) throw CZovODXObjectNotFoundException(numericId);
        return Zov::Pointer::CPtrUse<T>(target);
    }
    if (const auto* self = dynamic_cast<const CZovODXElementId*>(referrer))
        throw CZovODXElementIdNotFoundException(self->GetID(), self->GetName(), numericId);
    throw CZovODXObjectNotFoundException(numericId);
}
