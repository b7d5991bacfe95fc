// Loaded by name by the exit tests: a static object and a process object that say on standard
// error when they go, and one more that a call makes on first use (as another maker's library
// makes its objects).
#include "Zov/Platform/ProcessExit.h"

#include <cstdio>

namespace {

struct StaticSays {
    ~StaticSays() { std::fprintf(stderr, "static object gone\n"); }
};
struct FirstUseSays {
    ~FirstUseSays() { std::fprintf(stderr, "first-use object gone\n"); }
};
struct ProcessObjectSays {
    ~ProcessObjectSays() { std::fprintf(stderr, "process object gone\n"); }
};

Zov::Platform::ProcessObject<ProcessObjectSays> gProcessObject;
StaticSays gStatic;
// Made as the library loads, as a library's first call would make it.
const bool gProcessObjectMade = (static_cast<void>(*gProcessObject), true);

}  // namespace

extern "C" __attribute__((visibility("default"))) int TestLibStatics_Loaded() { return gProcessObjectMade ? 1 : 0; }
extern "C" __attribute__((visibility("default"))) void TestLibStatics_MakeOnFirstUse() {
    static FirstUseSays object;
    static_cast<void>(object);
}
