#pragma once
// Tests against the scripted stand-in of the pass-through library (PassThruStub/). The
// stand-in lies in a folder of its own beside the test program; each test starts from a
// reset script and an empty call record.

#include "PassThruStub/ZovPassThruStubControl.h"

#include <Zov/Platform/SharedLibrary.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace KVTTest {

inline std::filesystem::path StubFolder() {
    return Zov::Platform::ExecutableFolder() / "passthru-stub";
}
// The stand-in without "PassThruWriteMsgsLarge".
inline std::filesystem::path StubWithoutWriteLargeFolder() {
    return Zov::Platform::ExecutableFolder() / "passthru-stub-nolarge";
}

// The control object of the stand-in in `folder`, loaded for as long as `library` holds it.
inline IZovPassThruStub* LoadStubControl(Zov::Platform::SharedLibrary& library, const std::filesystem::path& folder) {
    if (library.Load("ZOV00132", folder) != Zov::Platform::LibraryStatus::Success) return nullptr;
    auto control = library.FunctionNamed<PFN_ZovPassThruStub_Control>("ZovPassThruStub_Control");
    return control ? control() : nullptr;
}

class PassThruStubTest : public ::testing::Test {
protected:
    void SetUp() override {
        stub = LoadStubControl(m_library, StubFolder());
        ASSERT_NE(stub, nullptr) << m_library.LastError();
        stub->Reset();
    }
    void TearDown() override {
        if (stub) stub->Reset();
    }

    // The names of the recorded calls, in order.
    std::vector<std::string> CallNames() const {
        std::vector<std::string> names;
        for (const ZovStubCall& call : stub->Calls()) names.push_back(call.function);
        return names;
    }
    // The recorded calls of one entry point.
    std::vector<ZovStubCall> CallsOf(const std::string& function) const {
        std::vector<ZovStubCall> calls;
        for (const ZovStubCall& call : stub->Calls())
            if (call.function == function) calls.push_back(call);
        return calls;
    }

    IZovPassThruStub* stub = nullptr;

private:
    Zov::Platform::SharedLibrary m_library;
};

}  // namespace KVTTest
