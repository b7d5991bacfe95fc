#pragma once
// Lets the XML loader hand a parsed BYTE-POSITION to whatever has one (parameters, switch keys,
// multiplexers, dynamic length fields) without knowing its class.

#include <cstdint>

class IZovODXBytePositionContainer {
public:
    virtual ~IZovODXBytePositionContainer() = default;
    virtual void setBytePosition(uint32_t bytePosition) = 0;
};
