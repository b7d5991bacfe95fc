#pragma once

#include "PassThruFixture.h"
#include "ZovTestProt.h"

// The test protocol library's own count of its running requests, loaded beside the stack: says
// when a write has reached the library without a call of the channel, which could itself hold it.
struct TestLibraryRequests {
    Zov::Platform::SharedLibrary library;
    PFN_ZovTestProt_RequestsRunning running = nullptr;
    TestLibraryRequests() {
        if (library.LoadBeside("ZovTestProt", reinterpret_cast<const void*>(&PassThruAnchor)) ==
            Zov::Platform::LibraryStatus::Success)
            running = library.FunctionNamed<PFN_ZovTestProt_RequestsRunning>("ZovTestProt_RequestsRunning");
    }
};
