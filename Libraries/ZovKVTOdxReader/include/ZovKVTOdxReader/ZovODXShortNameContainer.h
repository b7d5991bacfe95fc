#pragma once
// Lets the XML loader hand a parsed SHORT-NAME to any element without knowing its class.

#include "ZovKVTOdxReader/ZovODXText.h"

class IZovODXShortNameContainer {
public:
    virtual ~IZovODXShortNameContainer() = default;
    virtual void setShortName(const CZovODXText& shortName) = 0;
};
