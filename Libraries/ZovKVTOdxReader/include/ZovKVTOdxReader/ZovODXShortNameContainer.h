#pragma once
// Lets the XML loader hand a parsed SHORT-NAME to any element without knowing its class.

#include <string>

class IZovODXShortNameContainer {
public:
    virtual ~IZovODXShortNameContainer() = default;
    virtual void setShortName(const std::u16string& shortName) = 0;
};
