#pragma once
// Lets the XML loader hand a STRUCTURE-REF (multiplexer cases, table rows) as the target's numeric
// element id, resolved by PostProcess.

#include <cstdint>

class IZovODXStructureRefContainer {
public:
    virtual ~IZovODXStructureRefContainer() = default;
    virtual void setStructureRef(uint32_t numericId) = 0;
};
