#pragma once
// Through this interface the loader hands an element its DIAG-COMM-SNREF (a diag comm's short
// name) without knowing the element's class.

#include <string>
#include "ZovKVTOdxReader/ZovODXText.h"

class IZovODXDiagCommSnrefContainer {
public:
    virtual ~IZovODXDiagCommSnrefContainer() = default;
    virtual void setDiagCommSnref(const CZovODXText& shortName) = 0;
};
