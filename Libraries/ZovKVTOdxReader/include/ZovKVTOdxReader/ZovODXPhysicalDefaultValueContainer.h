#pragma once
// Lets the XML loader hand a PHYSICAL-DEFAULT-VALUE text to a parameter that carries one.

#include <string>
#include "ZovKVTOdxReader/ZovODXText.h"

class IZovODXPhysicalDefaultValueContainer {
public:
    virtual ~IZovODXPhysicalDefaultValueContainer() = default;
    virtual void setPhysicalDefaultValue(const CZovODXText& value) = 0;
};
