#pragma once
// Lets the XML loader hand a parsed BIT-POSITION to whatever has one without knowing its class.

#include <cstdint>

class IZovODXBitPositionContainer {
public:
    virtual ~IZovODXBitPositionContainer() = default;
    virtual void setBitPosition(uint32_t bitPosition) = 0;
};
