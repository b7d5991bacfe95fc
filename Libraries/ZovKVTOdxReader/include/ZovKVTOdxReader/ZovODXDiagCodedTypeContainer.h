#pragma once
// Through this interface the loader hands a DOP or a coded-value parameter its DIAG-CODED-TYPE
// without knowing the element's class.

#include "ZovKVTOdxReader/ZovODXDiagCodedType.h"

#include "Zov/Pointer/PtrOwn.h"

class IZovODXDiagCodedTypeContainer {
public:
    virtual ~IZovODXDiagCodedTypeContainer() = default;
    // Replaces the held coded type (the old one is released).
    virtual void setDiagCodedType(Zov::Pointer::CPtrOwn<CZovODXDiagCodedType> codedType) = 0;
};
