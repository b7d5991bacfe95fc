#pragma once
// Lets the XML loader add an SDG to its parent group or to the top-level list of an SDGS without
// knowing which of the two it is.

#include "Zov/Pointer/PtrOwn.h"

class CZovODXSdg;

class IZovODXSdgContainer {
public:
    virtual ~IZovODXSdgContainer() = default;
    virtual void addSdg(Zov::Pointer::CPtrOwn<CZovODXSdg> sdg) = 0;
    // Moves what was added into place when the element ends.
    virtual void finalizeLoading() = 0;
};
