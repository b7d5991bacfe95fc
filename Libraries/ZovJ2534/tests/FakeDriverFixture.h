#pragma once
// Access objects bound to the stand-in driver, whose results the test sets per function.

#include "Zov/J2534/ZovCanDrvApi.h"
#include "Zov/Platform/SharedLibrary.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

class FakeDriverTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(control_.LoadBeside("ZovCanDrvFake", reinterpret_cast<const void*>(&FakeDriverTest::Nothing)),
                  Zov::Platform::LibraryStatus::Success)
            << control_.LastError();
        setResult_ = control_.FunctionNamed<void (*)(const char*, int32_t)>("FakeCanDrv_SetResult");
        calls_ = control_.FunctionNamed<int (*)(const char*)>("FakeCanDrv_Calls");
        control_.FunctionNamed<void (*)()>("FakeCanDrv_Reset")();
    }
    void TearDown() override { control_.FunctionNamed<void (*)()>("FakeCanDrv_Reset")(); }

    void SetResult(const char* function, int32_t result) { setResult_(function, result); }
    int Calls(const char* function) { return calls_(function); }

    // A bound object, opened on `net`.
    static void OpenOn(CZovCanDrvApi& api, uint32_t net) {
        ASSERT_EQ(api.LoadDriver(), 0u) << api.LastErrorText();
        ASSERT_EQ(api.canOpen(net, 0, 0, 0, 0), 0u) << api.LastErrorText();
    }

private:
    static void Nothing() {}
    Zov::Platform::SharedLibrary control_;
    void (*setResult_)(const char*, int32_t) = nullptr;
    int (*calls_)(const char*) = nullptr;
};
