#pragma once
// Lets the XML loader hand a DOP-REF to a parameter that carries one. References are numeric
// element ids until PostProcess resolves them.

#include <cstdint>

class IZovODXDopRefContainer {
public:
    virtual ~IZovODXDopRefContainer() = default;
    virtual void setDopRef(uint32_t numericId) = 0;
};
