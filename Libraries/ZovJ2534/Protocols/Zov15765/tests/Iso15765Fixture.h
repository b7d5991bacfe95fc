#pragma once
// The ISO 15765 library loaded as the layer loads it, one access object on a private virtual
// net, and the ECU simulator on the same net.

#include "EcuSimulator.h"
#include "Iso15765Config.h"

#include "Zov/J2534/ProtocolLibrary.h"
#include "Zov/Platform/Event.h"
#include "Zov/Platform/SharedMemory.h"
#include "Zov/TestSupport/ProtocolLibraryUnderTest.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <deque>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace Iso15765Test {

using Bytes = std::vector<uint8_t>;

using Library = Zov::TestSupport::ProtocolLibraryUnderTest;

// The SET_CONFIG records exactly as the library reads them.
using Zov::Iso15765::SConfig;
using Zov::Iso15765::SConfigList;

Bytes Hex(const std::string& text);

// What POnServiceResponse hands out for the handle's last request, whatever the request's result
// and the length it reported: the answer, or nothing when the library has none to give (0x30006).
Bytes FetchAnswer(const Library& lib, uint32_t handle, IZovCanDrvApi* can, uint32_t* stamp = nullptr);

// The access object with its calls that hand frames to the driver or set the interface's
// separation time noted in order, each with the time it was made and returned, and how long the
// calling thread had waited for a processor by then; the driver behind it as before. The
// separation calls can be made to fail instead.
class LoggingCan : public CZovCanDrvApi {
public:
    enum class Kind : uint8_t { kSend, kWrite, kTxDelay, kStminInstruction, kTransportSwitch, kClose };
    struct Call {
        Kind kind;
        int32_t frames = 0;  // kSend, kWrite: frames handed over
        uint8_t pci = 0;     // kSend, kWrite: the first frame's first byte
        uint32_t value = 0;  // kTxDelay: the delay; kStminInstruction: the record's first two values;
                             // kTransportSwitch: on (1) or off (0)
        uint32_t second = 0;
        std::chrono::steady_clock::time_point made{}, returned{};
        // The thread's wait for a processor so far (Zov/TestSupport/RunQueueWait.h; 0 unknown).
        std::chrono::nanoseconds waitedWhenMade{}, waitedWhenReturned{};
    };

    uint32_t canSend(CMSG* frames, int32_t* count) override;
    uint32_t canWrite(CMSG* frames, int32_t* count) override;
    uint32_t canSetTxDelay(int32_t delayMs) override;
    uint32_t canInstruction(const uint32_t* record) override;
    uint32_t canClose() override;

    // From now on the separation calls answer `code` without reaching the driver (0: they reach it).
    void FailSeparation(uint32_t code) { separationFailure_ = code; }
    void ClearLog() { log_.clear(); }
    const std::vector<Call>& Log() const { return log_; }
    // The calls that handed frames over.
    std::vector<Call> FrameCalls() const;
    // The log as text, one step a call: "send 10", "write 21" (the first frame's first byte),
    // "delay 2", "stmin 5 5", "transport off" (the interface's own transport switched), "close".
    std::vector<std::string> Steps() const;

private:
    template <class Make>
    uint32_t Note(Call call, Make&& make);
    std::vector<Call> log_;
    uint32_t separationFailure_ = 0;
};

// The access object with frames of its own in front of what the driver receives. With an event to
// watch, each read notes whether that event was set when the read began, and resets it.
class ScriptedReadCan : public CZovCanDrvApi {
public:
    std::deque<CMSG> frames;
    Zov::Platform::Event* watched = nullptr;
    std::vector<bool> watchedSetAtRead;
    uint32_t canRead(CMSG* out, int32_t* count) override;
};

class Iso15765Fixture : public ::testing::Test {
protected:
    static constexpr uint32_t kNet = 7;
    static constexpr uint32_t kHandle = 1;
    // P2 for the suites that check no timing: a loaded machine can hold the simulator's thread,
    // or a node of the test, for most of a second before it answers at once, which is no late
    // ECU.
    static constexpr int32_t kUntimedP2Ms = 3000;

    void SetUp() override;
    void TearDown() override;

    // Puts a LoggingCan in the place of the access object (before Connect).
    LoggingCan& UseLoggingCan();
    // Starts the simulator with `table` (its net is set to net_); false on a bad table.
    void StartEcu(const std::string& table);
    // Connects handle 1 on net_ at 500 kbit/s with P2 p2Ms_ and configures request 7E0 / response
    // 7E8 and `extra`.
    uint32_t Connect(std::vector<SConfig> extra = {});
    uint32_t SetConfig(std::vector<SConfig> records);
    // A request of UDS bytes `pdu` to identifier 7E0 (with the address byte when `address`);
    // the answer without its time stamp.
    uint32_t Request(const Bytes& pdu, Bytes& answer, int address = -1, uint32_t requestId = 0x7E0,
                     uint32_t timeoutMs = 1000);

    const Library& lib_ = Library::Loaded(ZOV15765_LIBRARY);
    // The net of the library and the simulator: kNet unless a test sets another before both start.
    uint32_t net_ = kNet;
    // The driver's receive time-out that Connect sets, each request's P2: short, so that the
    // tests of time-outs end soon, unless a suite sets another before it connects.
    int32_t p2Ms_ = 300;
    std::string domain_;
    std::unique_ptr<CZovCanDrvApi> can_;
    std::unique_ptr<Zov::EcuSim::Simulator> ecu_;
    Zov::Platform::Event retrigger_{Zov::Platform::Event::ResetMode::Auto};
};

}  // namespace Iso15765Test
