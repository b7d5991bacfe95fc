#pragma once
// Shared pieces of the configuration-record adapter tests: a diag comm that names its
// comparam spec, a fixture with an open channel on the scripted pass-through stand-in, the
// configuration IOCTLs it saw, and golden bytes written as hex text.

#include "FakeComparams.h"
#include "PassThruStubFixture.h"

#include <Zov/KVTDataCollection/Errors/ZovKVTError.h>
#include <Zov/KVTDataCollection/Protocol/ZovKVTProtocol.h>
#include <Zov/PassThruBinding/Zov00132Api.h>

#include <cctype>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace KVTTest {

// A diag comm of a service whose comparam spec has the given ID.
using SpecDiagComm = FakeDiagComm;

// "01 02 ff" -> {1, 2, 255}; blanks are ignored.
inline std::vector<uint8_t> Hex(const char* text) {
    std::vector<uint8_t> bytes;
    std::string digits;
    for (const char* p = text; *p; ++p)
        if (std::isxdigit(static_cast<unsigned char>(*p))) digits += *p;
    for (size_t i = 0; i + 1 < digits.size(); i += 2) bytes.push_back(static_cast<uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
    return bytes;
}

// The engine error an operation throws, or nullopt when it throws none.
struct ThrownError {
    uint32_t code = 0;
    std::u16string text;
};
inline std::optional<ThrownError> ErrorOf(const std::function<void()>& operation) {
    try {
        operation();
    } catch (const CZovKVTError& e) {
        return ThrownError{e.fn_GetErrorCode(), e.fn_GetErrorString()};
    }
    return std::nullopt;
}

class AdapterStubTest : public PassThruStubTest {
protected:
    void SetUp() override {
        PassThruStubTest::SetUp();
        api = std::make_unique<CZov00132Api>(StubFolder());
        Restart();
    }
    // A fresh stand-in with an open channel. The configuration IOCTLs record nothing of their
    // input unless a test says how much there is (the stand-in must not read past a record).
    void Restart() {
        stub->Reset();
        ASSERT_EQ(api->Connect(0x10000, ZOV_PASSTHRU_CONNECT_ANY_PROTOCOL), 0u);
        for (uint32_t id : {0x0u, 0x2u, 0x10001u, 0x20002u, 0x20003u, 0x20004u, 0x20005u}) CaptureRecord(id, 0);
    }
    void TearDown() override {
        api.reset();
        PassThruStubTest::TearDown();
    }
    // Ioctls with `ioctlId` record `size` bytes of their input.
    void CaptureRecord(uint32_t ioctlId, size_t size) {
        stub->CaptureIoctlInput(ioctlId, [size](const void* input) {
            const auto* bytes = static_cast<const uint8_t*>(input);
            return std::vector<uint8_t>(bytes, bytes + size);
        });
    }
    // The Ioctls that carried an input (the configuration calls), in order.
    std::vector<ZovStubCall> ConfigCalls() const {
        std::vector<ZovStubCall> calls;
        for (const ZovStubCall& call : CallsOf("PassThruIoctl"))
            if (!call.inputNull) calls.push_back(call);
        return calls;
    }
    // The Ioctl ids without input (clear operations), in order.
    std::vector<uint32_t> PlainIoctls() const {
        std::vector<uint32_t> ids;
        for (const ZovStubCall& call : CallsOf("PassThruIoctl"))
            if (call.inputNull) ids.push_back(call.arg1);
        return ids;
    }

    std::unique_ptr<CZov00132Api> api;
};

}  // namespace KVTTest
