// Loaded by the library-loading tests. It links the platform library, which exports symbols of
// its own (its version record): a lookup by name in this library must not find them, one in the
// library loaded by its full path must. It calls a function of the platform library that is no
// inline one, so that the optimised build's linker keeps the platform library among its
// dependencies.
#include "Zov/Platform/Text.h"

extern "C" __attribute__((visibility("default"))) int TestLibB_Hash(const char16_t* text) {
    return int(Zov::Platform::HashWide(Zov::Platform::TrimBlanks(std::u16string_view(text))));
}
