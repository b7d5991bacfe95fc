#pragma once
// Lets the XML loader hand a DATA-OBJECT-PROP reference (switch keys, end-marker and dynamic
// length fields) as the target's numeric element id, resolved by PostProcess.

#include <cstdint>

class IZovODXDataObjectPropRefContainer {
public:
    virtual ~IZovODXDataObjectPropRefContainer() = default;
    virtual void setDataObjectPropRef(uint32_t numericId) = 0;
};
