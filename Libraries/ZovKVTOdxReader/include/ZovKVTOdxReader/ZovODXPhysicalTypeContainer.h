#pragma once
// Through this interface the loader hands a DOP its PHYSICAL-TYPE.

#include "ZovKVTOdxReader/ZovODXPhysicalType.h"

#include "Zov/Pointer/PtrOwn.h"

class IZovODXPhysicalTypeContainer {
public:
    virtual ~IZovODXPhysicalTypeContainer() = default;
    // Replaces the held physical type (the old one is released).
    virtual void setPhysicalType(Zov::Pointer::CPtrOwn<CZovODXPhysicalType> physicalType) = 0;
};
