#pragma once
// Conversion of an ODX BIT-MASK text into the bit array of a standard length type.

#include "ZovKVTOdxReader/ZovODXStandardLengthType.h"

#include <string_view>

// Fills `mask` with four entries per hex digit of `text`: entry 4*i + k is bit k (0 = least
// significant) of the i-th digit from the left, so "0F" gives 0,0,0,0,1,1,1,1. False, with `mask`
// unchanged, when a character is no hexadecimal digit (the loader fails the load then).
bool ZovODXParseBitMask(std::u16string_view text, CZovODXStandardLengthType::BitMask& mask);
