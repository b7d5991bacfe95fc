#pragma once
// Lets the XML loader hand a DOP-SNREF (a DOP named by short name, looked up when used) to a
// parameter that carries one.

#include <string>
#include "ZovKVTOdxReader/ZovODXText.h"

class IZovODXDopSnrefContainer {
public:
    virtual ~IZovODXDopSnrefContainer() = default;
    virtual void setDopSnref(const CZovODXText& shortName) = 0;
};
