#pragma once
// Through this interface the loader hands an element its PHYSICAL-DEFAULT-VALUE text without
// knowing the element's class.

#include <string>

class IZovODXPhysicalDefaultValueContainer {
public:
    virtual ~IZovODXPhysicalDefaultValueContainer() = default;
    virtual void setPhysicalDefaultValue(const std::u16string& value) = 0;
};
