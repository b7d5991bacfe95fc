#pragma once
// The J1939 library loaded as the layer loads it, the tester's access object (the layer's) on
// a private virtual net, and a simulated node on the same net. The configuration record carries
// transport times far below J1939-21's (Tr 8, Th 20, T1 400, T2 600 ms); the library keeps them
// and waits the standard's own times all the same.

#include "J1939Node.h"

#include "Zov/J2534/ProtocolLibrary.h"
#include "Zov/Platform/Event.h"
#include "Zov/TestSupport/ProtocolLibraryUnderTest.h"
#include "Zov/TestSupport/Eventually.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace J1939Test {

using J1939Sim::Bytes;

using Library = Zov::TestSupport::ProtocolLibraryUnderTest;

// The configuration record as the engine sends it (raw header off).
struct Record {
    std::array<uint8_t, 88> bytes{};
    Record();
    Record& Set8(size_t at, uint8_t v) { bytes[at] = v; return *this; }
    Record& Set32(size_t at, uint32_t v);
    Record& Name(size_t at, uint64_t v);
};

Bytes Pattern(size_t size, uint8_t seed = 0);

using Zov::TestSupport::Eventually;

// The tester's access object as the layer hands it to the library, remembering the receive
// time-outs the library sets on it: the times a sender waits for its receiver. It can refuse to
// send one data transfer packet, as a driver whose transmission failed.
class TesterCan : public CZovCanDrvApi {
public:
    uint32_t canSetTimeout(uint32_t type, int32_t time) override;
    uint32_t canSend(CMSG* frames, int32_t* count) override;
    std::vector<int32_t> ReceiveTimeouts() const;
    // Packet `number` of every later data transfer is refused with the driver's transmit time-out.
    void RefuseDataPacket(uint8_t number) { refusedPacket_ = number; }

private:
    mutable std::mutex lock_;
    std::vector<int32_t> receiveTimeouts_;
    std::atomic<uint8_t> refusedPacket_{0};
};

class J1939Fixture : public ::testing::Test {
protected:
    static constexpr uint32_t kNet = 9;
    static constexpr uint8_t kNodeAddress = 0x00;
    static constexpr uint32_t kHandle = 1;

    void SetUp() override;
    void TearDown() override;

    J1939Sim::Node& StartNode(J1939Sim::NodeOptions options = {});
    // Connects `handle` at 500 kbit/s and configures it with `record` (id 0x20009).
    uint32_t Open(uint32_t handle, const Record& record, IZovCanDrvApi** can = nullptr);
    uint32_t Request(uint32_t handle, uint32_t pgn, uint8_t priority, uint8_t source, uint8_t destination,
                     const Bytes& data);
    // The next item of the handle's queue: result, header and data.
    uint32_t Response(uint32_t handle, uint32_t timeoutMs, Bytes& message);
    uint32_t Filter(uint32_t handle, const Bytes& mask, const Bytes& pattern, uint32_t* id = nullptr);
    // A filter for every message of parameter group `pgn`.
    uint32_t FilterPgn(uint32_t handle, uint32_t pgn);
    // The access object `handle` was opened with.
    TesterCan& CanOf(uint32_t handle);

    const Library& lib_ = Library::Loaded(ZOVJ1939_LIBRARY);
    std::string domain_;
    std::vector<std::unique_ptr<TesterCan>> cans_;
    std::vector<uint32_t> handles_;
    std::vector<std::unique_ptr<J1939Sim::Node>> nodes_;
    Zov::Platform::Event retrigger_{Zov::Platform::Event::ResetMode::Auto};
};

}  // namespace J1939Test
