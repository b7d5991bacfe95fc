// A process that ends by exit(): its exit hooks run first, with the status, before the static
// objects even of a library loaded after the hook was registered, on the exiting thread (which
// can still wait, its thread-local objects gone); then the static objects go, and a library's
// process object stays. Unloading the library destroys both. Each case is a process of its own.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "Zov/Platform/Event.h"
#include "Zov/Platform/ProcessExit.h"
#include "Zov/Platform/SharedLibrary.h"

using namespace Zov::Platform;
using namespace std::chrono_literals;

namespace {

constexpr const char* kStaticsLibrary = "ZovPlatformTestLibStatics.dll";

TEST(ProcessExit, HooksRunFirstThenStaticObjectsGoAndProcessObjectsStay) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto exitWithTheLibraryLoaded = [](bool endAtOnce) {
        // Not a static object: exit() does not end this frame, so the hook stays registered.
        const ExitHook hook([endAtOnce] {
            Event never(Event::ResetMode::Manual);
            const bool waited = !never.Wait(1ms);
            std::fprintf(stderr, "hook ran, waited %d, exiting %d, static objects going %d\n", int(waited),
                         int(ProcessExiting()), int(StaticObjectsGoing()));
            if (endAtOnce) EndProcessAfterTheHooks();
        });
        static SharedLibrary library;
        if (library.Load(kStaticsLibrary) != LibraryStatus::Success) std::_Exit(90);
        // This thread has waited before: its wait record goes with its thread-local objects,
        // before the hook runs.
        Event(Event::ResetMode::Manual, true).Wait(0ms);
        std::exit(3);
    };
    EXPECT_EXIT(exitWithTheLibraryLoaded(false), ::testing::ExitedWithCode(3),
                "^hook ran, waited 1, exiting 1, static objects going 0\nstatic object gone\n$");
    // A hook that cannot end what it must: the process ends with the status, no static object goes.
    EXPECT_EXIT(exitWithTheLibraryLoaded(true), ::testing::ExitedWithCode(3),
                "^hook ran, waited 1, exiting 1, static objects going 0\n$");
}

// A library loaded and unloaded again and again: the exit registration made after each load goes
// with the library, and the hooks still run before the objects of the one loaded last.
TEST(ProcessExit, LoadsAndUnloadsLeaveTheHooksFirst) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto exitAfterLoadsAndUnloads = [] {
        const ExitHook hook([] { std::fprintf(stderr, "hook ran\n"); });
        for (int i = 0; i < 1000; ++i) {
            SharedLibrary library;
            if (library.Load(kStaticsLibrary) != LibraryStatus::Success) std::_Exit(90);
        }
        std::fprintf(stderr, "loaded again\n");
        static SharedLibrary last;
        if (last.Load(kStaticsLibrary) != LibraryStatus::Success) std::_Exit(90);
        std::exit(4);
    };
    EXPECT_EXIT(exitAfterLoadsAndUnloads(), ::testing::ExitedWithCode(4), "loaded again\nhook ran\nstatic object gone\n$");
}

// The hooks run before the objects of a library loaded by its full path (as another maker's
// library is), and of one that loads another as it loads (whose load armed the hooks before the
// loading library had made all its objects).
TEST(ProcessExit, HooksRunBeforeTheObjectsOfEveryKindOfLoad) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* name;
        LibraryStatus (*load)(SharedLibrary&);
    };
    const Case cases[] = {
        {"by its path", [](SharedLibrary& l) { return l.LoadFile(ExecutableFolder() / "libZovPlatformTestLibStatics.so"); }},
        {"loading another as it loads", [](SharedLibrary& l) { return l.Load("ZovPlatformTestLibNested.dll"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto exitWithTheLibraryLoaded = [&c] {
            const ExitHook hook([] { std::fprintf(stderr, "hook ran\n"); });
            static SharedLibrary library;
            if (c.load(library) != LibraryStatus::Success) std::_Exit(90);
            std::exit(5);
        };
        EXPECT_EXIT(exitWithTheLibraryLoaded(), ::testing::ExitedWithCode(5), "^hook ran\nstatic object gone\n$");
    }
}

// Another maker's library may make objects of its own at a call (on first use): after such calls
// the hooks run before those too, however often they are called.
TEST(ProcessExit, HooksRunBeforeTheObjectsALibraryMakesAtACall) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto exitAfterTheCalls = [] {
        const ExitHook hook([] { std::fprintf(stderr, "hook ran\n"); });
        static SharedLibrary library;
        const auto file = ExecutableFolder() / "libZovPlatformTestLibStatics.so";
        if (library.LoadFile(file) != LibraryStatus::Success) std::_Exit(90);
        const auto makeOnFirstUse = library.FunctionNamed<void (*)()>("TestLibStatics_MakeOnFirstUse");
        if (!makeOnFirstUse) std::_Exit(90);
        for (int i = 0; i < 1000; ++i) {
            makeOnFirstUse();
            library.KeepExitHooksFirst();
        }
        std::exit(6);
    };
    EXPECT_EXIT(exitAfterTheCalls(), ::testing::ExitedWithCode(6),
                "^hook ran\nfirst-use object gone\nstatic object gone\n$");
}

TEST(ProcessExit, UnloadingALibraryDestroysItsProcessObject) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto loadAndUnload = [] {
        SharedLibrary library;
        if (library.Load(kStaticsLibrary) != LibraryStatus::Success) std::_Exit(90);
        library.Unload();
        std::fprintf(stderr, "unloaded\n");
        std::_Exit(0);
    };
    EXPECT_EXIT(loadAndUnload(), ::testing::ExitedWithCode(0),
                "^static object gone\nprocess object gone\nunloaded\n$");
}

}  // namespace
