#pragma once
// Lets the XML loader hand a LOWER-LIMIT or UPPER-LIMIT to whatever holds limits (compu scales,
// internal and scale constraints, multiplexer cases) without knowing its class.

#include "Zov/Pointer/PtrOwn.h"

class CZovODXLimit;

class IZovODXLimitContainer {
public:
    virtual ~IZovODXLimitContainer() = default;
    // Each replaces the limit held (the old one is released).
    virtual void setLowerLimit(Zov::Pointer::CPtrOwn<CZovODXLimit> limit) = 0;
    virtual void setUpperLimit(Zov::Pointer::CPtrOwn<CZovODXLimit> limit) = 0;
};
