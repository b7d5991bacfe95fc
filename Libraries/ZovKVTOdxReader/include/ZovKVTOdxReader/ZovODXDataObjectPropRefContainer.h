#pragma once
// Lets the XML loader hand a DATA-OBJECT-PROP-REF to whatever names a DOP that way (comparams,
// dynamic length and end-marker fields, switch keys) without knowing its class.

#include <cstdint>

class IZovODXDataObjectPropRefContainer {
public:
    virtual ~IZovODXDataObjectPropRefContainer() = default;
    // The numeric id of the referenced DOP while loading; the element resolves it in PostProcess.
    virtual void setDataObjectPropRef(uint32_t numericId) = 0;
};
