#pragma once
// Lets the XML loader hand a parsed LONG-NAME to any element without knowing its class.

#include "ZovKVTOdxReader/ZovODXText.h"

class IZovODXLongNameContainer {
public:
    virtual ~IZovODXLongNameContainer() = default;
    virtual void setLongName(const CZovODXText& longName) = 0;
};
