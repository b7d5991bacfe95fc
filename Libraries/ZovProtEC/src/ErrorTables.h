#pragma once
// The two text tables behind TranslateDCError, each kept as data in its own source file.

#include <cstdint>
#include <span>
#include <string_view>

namespace Zov::ProtEC {

// Runtime error numbers (error type 0): the whole text as a format taking the low 32 bits
// of the code for "%X".
struct RuntimeErrorText {
    uint32_t number;
    std::u16string_view format;
};
// Rows for the numbers 1, 2, 3, ... in order, without gaps.
std::span<const RuntimeErrorText> RuntimeErrorTexts();

// Family codes (error type -1): the name, printed directly before "(0x%08X)".
struct FamilyErrorName {
    uint32_t code;
    std::u16string_view name;
};
// Sorted by code, each code once.
std::span<const FamilyErrorName> FamilyErrorNames();

}  // namespace Zov::ProtEC
