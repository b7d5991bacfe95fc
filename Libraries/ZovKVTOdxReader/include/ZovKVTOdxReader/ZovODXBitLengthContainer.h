#pragma once
// Lets the XML loader hand a parsed BIT-LENGTH to any element that has one (standard and leading
// length coded types, RESERVED parameters) without knowing its class.

#include <cstdint>

class IZovODXBitLengthContainer {
public:
    virtual ~IZovODXBitLengthContainer() = default;
    virtual void setBitLength(uint32_t bitLength) = 0;
};
