// Loaded by name by the exit tests: a static object and a process object that say on standard
// error when they go.
#include "Zov/Platform/ProcessExit.h"

#include <cstdio>

namespace {

struct Says {
    const char* gone;
    ~Says() { std::fprintf(stderr, "%s\n", gone); }
};

Says gStatic{"static object gone"};
Zov::Platform::ProcessObject<Says> gProcessObject{"process object gone"};

}  // namespace

extern "C" __attribute__((visibility("default"))) int TestLibStatics_Loaded() { return 1; }
