// Loaded by name by the library-loading tests: exports by name and by ordinal.
#include "Zov/Platform/SharedLibrary.h"

extern "C" __attribute__((visibility("default"))) int TestLibA_Add(int a, int b) {
    return a + b;
}
extern "C" __attribute__((visibility("default"))) const char* TestLibA_Name() {
    return "TestLibA";
}

ZOV_EXPORT_ORDINAL(1, TestLibA_Add);
ZOV_EXPORT_ORDINAL(7, TestLibA_Name);
