#pragma once
// Lets the XML loader hand a CODED-VALUE text to a parameter that carries one.

#include <string>
#include "ZovKVTOdxReader/ZovODXText.h"

class IZovODXCodedValueContainer {
public:
    virtual ~IZovODXCodedValueContainer() = default;
    virtual void setCodedValue(const CZovODXText& codedValue) = 0;
};
