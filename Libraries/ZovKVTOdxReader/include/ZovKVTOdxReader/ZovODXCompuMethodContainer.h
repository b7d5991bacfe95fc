#pragma once
// Through this interface the loader hands a DOP its COMPU-METHOD.

#include "ZovKVTOdxReader/ZovODXCompuMethod.h"

#include "Zov/Pointer/PtrOwn.h"

class IZovODXCompuMethodContainer {
public:
    virtual ~IZovODXCompuMethodContainer() = default;
    // Replaces the held computation method (the old one is released).
    virtual void setCompuMethod(Zov::Pointer::CPtrOwn<CZovODXCompuMethod> compuMethod) = 0;
};
