#pragma once
// Access objects bound to the stand-in driver, whose results the test sets per function and
// whose calls it reads back.

#include "Zov/J2534/ZovCanDrvApi.h"
#include "Zov/Platform/SharedLibrary.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

// The stand-in driver's controls, from a fresh start (nothing set, nothing noted) to the end.
class FakeDriverControl {
public:
    FakeDriverControl() {
        if (control_.LoadBeside("ZovCanDrvFake", reinterpret_cast<const void*>(&FakeDriverControl::Nothing)) !=
            Zov::Platform::LibraryStatus::Success)
            return;
        setResult_ = control_.FunctionNamed<void (*)(const char*, int32_t)>("FakeCanDrv_SetResult");
        setResultForCalls_ = control_.FunctionNamed<void (*)(const char*, int32_t, int)>("FakeCanDrv_SetResultForCalls");
        refuseInstruction_ = control_.FunctionNamed<void (*)(uint32_t, uint32_t, int32_t)>("FakeCanDrv_RefuseInstruction");
        calls_ = control_.FunctionNamed<int (*)(const char*)>("FakeCanDrv_Calls");
        log_ = control_.FunctionNamed<size_t (*)(char*, size_t)>("FakeCanDrv_Log");
        reset_ = control_.FunctionNamed<void (*)()>("FakeCanDrv_Reset");
        reset_();
    }
    ~FakeDriverControl() {
        if (reset_) reset_();
    }
    FakeDriverControl(const FakeDriverControl&) = delete;
    FakeDriverControl& operator=(const FakeDriverControl&) = delete;

    // Empty when the stand-in driver is loaded, else why not.
    std::string LoadError() const { return reset_ ? std::string() : "ZovCanDrvFake: " + control_.LastError(); }

    void SetResult(const char* function, int32_t result) { setResult_(function, result); }
    // The next `calls` calls of `function` answer `result`, the later ones as before.
    void SetResultForCalls(const char* function, int32_t result, int calls) {
        setResultForCalls_(function, result, calls);
    }
    // Instruction records whose second and third values are `kind` and `item` answer `result`.
    void RefuseInstruction(uint32_t kind, uint32_t item, int32_t result) { refuseInstruction_(kind, item, result); }
    int Calls(const char* function) { return calls_(function); }
    // The driver's calls so far, a line each: the function's name, for instruction records
    // followed by their values in hex ("canInstruction2 B7 4 1 84 0 0 7 E0 30 0 0 0 0 0 0 0").
    std::vector<std::string> Log() {
        std::string text(log_(nullptr, 0) + 1, '\0');
        log_(text.data(), text.size());
        std::vector<std::string> lines;
        for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
            lines.push_back(text.substr(at, end - at));
        return lines;
    }
    // The log's lines of instruction records only.
    std::vector<std::string> Instructions() {
        std::vector<std::string> lines;
        for (std::string& line : Log())
            if (line.starts_with("canInstruction")) lines.push_back(std::move(line));
        return lines;
    }

private:
    static void Nothing() {}
    Zov::Platform::SharedLibrary control_;
    void (*setResult_)(const char*, int32_t) = nullptr;
    void (*setResultForCalls_)(const char*, int32_t, int) = nullptr;
    void (*refuseInstruction_)(uint32_t, uint32_t, int32_t) = nullptr;
    int (*calls_)(const char*) = nullptr;
    size_t (*log_)(char*, size_t) = nullptr;
    void (*reset_)() = nullptr;
};

class FakeDriverTest : public ::testing::Test, protected FakeDriverControl {
protected:
    void SetUp() override { ASSERT_EQ(LoadError(), ""); }

    // A bound object, opened on `net`.
    static void OpenOn(CZovCanDrvApi& api, uint32_t net) {
        ASSERT_EQ(api.LoadDriver(), 0u) << api.LastErrorText();
        ASSERT_EQ(api.canOpen(net, 0, 0, 0, 0), 0u) << api.LastErrorText();
    }
};
