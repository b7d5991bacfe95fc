#pragma once
// Through this interface the loader hands an element its DATA-OBJECT-PROP-REF without knowing the
// element's class. The reference arrives as the target's numeric id; PostProcess resolves it.

#include <cstdint>

class IZovODXDataObjectPropRefContainer {
public:
    virtual ~IZovODXDataObjectPropRefContainer() = default;
    virtual void setDataObjectPropRef(uint32_t numericId) = 0;
};
