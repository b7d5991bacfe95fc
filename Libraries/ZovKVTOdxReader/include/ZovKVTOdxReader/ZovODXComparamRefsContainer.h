#pragma once
// Through this interface the loader hands a layer or a diag comm its COMPARAM-REFS list.

#include "Zov/Collection/ListSimple.h"
#include "Zov/Pointer/PtrOwn.h"

class CZovODXComparamRef;

class IZovODXComparamRefsContainer {
public:
    using ComparamRefList = Zov::Collection::CListSimple<Zov::Pointer::CPtrOwn<CZovODXComparamRef>>;
    virtual ~IZovODXComparamRefsContainer() = default;
    virtual void setComparamRefs(const ComparamRefList& refs) = 0;
};
