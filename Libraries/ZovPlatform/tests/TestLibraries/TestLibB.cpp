// Loaded by name by the library-loading tests. It links the platform library, which exports
// symbols of its own (its version record); a lookup in this library must not find them.
#include "Zov/Platform/Text.h"

extern "C" __attribute__((visibility("default"))) int TestLibB_Hash(const char16_t* text) {
    return int(Zov::Platform::HashWide(text));
}
