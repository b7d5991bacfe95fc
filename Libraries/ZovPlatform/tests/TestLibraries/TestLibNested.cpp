// Loaded by name by the exit tests: as it loads, it first loads another library (as a library
// that binds a driver while it loads), then makes a static object that says on standard error
// when it goes.
#include "Zov/Platform/SharedLibrary.h"

#include <cstdio>

namespace {

struct NestedStaticSays {
    ~NestedStaticSays() { std::fprintf(stderr, "static object gone\n"); }
};

Zov::Platform::SharedLibrary LoadFirst() {
    Zov::Platform::SharedLibrary library;
    if (library.LoadBeside("ZovPlatformTestLibA", reinterpret_cast<const void*>(&LoadFirst)) !=
        Zov::Platform::LibraryStatus::Success)
        std::fprintf(stderr, "%s\n", library.LastError().c_str());
    return library;
}

Zov::Platform::SharedLibrary gLoadedFirst = LoadFirst();
NestedStaticSays gStatic;

}  // namespace
