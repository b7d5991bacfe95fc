#pragma once
// A list of parameters read by index: the parameters of a request, response or structure, and the
// comparams of a diag comm standing as parameters.

#include "Zov/Pointer/PtrUse.h"

#include <cstdint>

class CZovODXParam;

class CZovODXParamCollection {
public:
    CZovODXParamCollection() = default;
    CZovODXParamCollection(const CZovODXParamCollection&) = default;
    CZovODXParamCollection& operator=(const CZovODXParamCollection&) = default;
    virtual ~CZovODXParamCollection();

    virtual uint32_t GetParamCount() const = 0;
    // Empty at or past the count.
    virtual Zov::Pointer::CPtrUse<CZovODXParam> GetParamByIndex(uint32_t index) const = 0;
};
