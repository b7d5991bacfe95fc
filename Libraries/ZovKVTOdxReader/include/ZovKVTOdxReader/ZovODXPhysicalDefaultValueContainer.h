#pragma once
// Lets the XML loader hand a PHYSICAL-DEFAULT-VALUE text to VALUE parameters and comparams without
// knowing their class.

#include <string>

class IZovODXPhysicalDefaultValueContainer {
public:
    virtual ~IZovODXPhysicalDefaultValueContainer() = default;
    virtual void setPhysicalDefaultValue(const std::u16string& value) = 0;
};
