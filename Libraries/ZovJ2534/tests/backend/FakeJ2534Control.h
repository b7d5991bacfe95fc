#pragma once
// The stand-in J2534 library beside the test program, and the functions that script it.

#include "Zov/J2534/ZovPassThru.h"
#include "Zov/Platform/SharedLibrary.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

inline void FakeJ2534Anchor() {}

struct FakeJ2534 {
    Zov::Platform::SharedLibrary lib;
    void (*reset)() = nullptr;
    void (*setResult)(const char*, uint32_t) = nullptr;
    void (*queueRead)(const PASSTHRU_MSG*) = nullptr;
    size_t (*log)(char*, size_t) = nullptr;
    uint32_t (*openDevices)() = nullptr;

    FakeJ2534() {
        EXPECT_EQ(lib.LoadBeside("ZOV44J32_2.dll", reinterpret_cast<const void*>(&FakeJ2534Anchor)),
                  Zov::Platform::LibraryStatus::Success)
            << lib.LastError();
        reset = lib.FunctionNamed<decltype(reset)>("FakeJ2534_Reset");
        setResult = lib.FunctionNamed<decltype(setResult)>("FakeJ2534_SetResult");
        queueRead = lib.FunctionNamed<decltype(queueRead)>("FakeJ2534_QueueRead");
        log = lib.FunctionNamed<decltype(log)>("FakeJ2534_Log");
        openDevices = lib.FunctionNamed<decltype(openDevices)>("FakeJ2534_OpenDevices");
        reset();
    }
    // The calls since the last look, one line each.
    std::vector<std::string> Calls() {
        // The first call, without a buffer, only asks for the length; the extra byte is for the
        // terminating null.
        std::string text(log(nullptr, 0) + 1, '\0');
        log(text.data(), text.size());
        // Must follow the copy above, as it empties the log.
        reset();
        std::vector<std::string> lines;
        size_t start = 0;
        // Only text closed by a line break counts as a line, which leaves out the null at the end.
        for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
            lines.push_back(text.substr(start, end - start));
        return lines;
    }
};

using Lines = std::vector<std::string>;
