#pragma once
// Lets the XML loader hand a parsed LONG-NAME to any element without knowing its class.

#include <string>

class IZovODXLongNameContainer {
public:
    virtual ~IZovODXLongNameContainer() = default;
    virtual void setLongName(const std::u16string& longName) = 0;
};
