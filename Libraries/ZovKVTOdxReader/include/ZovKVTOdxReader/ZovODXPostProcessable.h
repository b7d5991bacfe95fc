#pragma once
// Implemented by every class that keeps references as numeric ids while it is read; after loading
// it resolves them against the element table and frees what it kept only for resolving.

#include "ZovKVTOdxReader/ZovODXElementTable.h"

#include <cstdint>

class IZovODXPostProcessable {
public:
    virtual ~IZovODXPostProcessable() = default;
    // `failure` starts at 0 at the binary loader, which tests it afterwards.
    virtual void PostProcess(const CZovODXElementTable& elements, uint32_t& failure) = 0;
};
