// The runtime's six ports as clients, the broker and the runtime count them: each port's offset
// from the base port is the wire's, the list holds each once in the order of its offset, and the
// highest base port keeps the whole block within the port numbers.
#include <Zov/KVT/CommLayer/RuntimePorts.h>

#include <gtest/gtest.h>

#include <iterator>

using namespace Zov::KVT::CommLayer;

namespace {

struct PortCase {
    const char* name;
    RuntimePort port;
    unsigned offset;  // from the base port, as the wire has it
};

constexpr PortCase kWirePorts[] = {
    {"control", RuntimePort::Control, 0}, {"error", RuntimePort::Error, 1},   {"trace", RuntimePort::Trace, 2},
    {"data", RuntimePort::Data, 3},       {"status", RuntimePort::Status, 4}, {"ping", RuntimePort::Ping, 5},
};

TEST(RuntimePorts, EachPortLiesAtTheWiresOffsetFromTheBasePort) {
    ASSERT_EQ(kRuntimePorts.size(), std::size(kWirePorts));
    for (size_t i = 0; i < std::size(kWirePorts); ++i) {
        const PortCase& wire = kWirePorts[i];
        SCOPED_TRACE(wire.name);
        EXPECT_EQ(kRuntimePorts[i], wire.port);
        EXPECT_EQ(PortOf(40000, wire.port), 40000 + wire.offset);
        EXPECT_EQ(PortOf(1, wire.port), 1 + wire.offset);
    }
}

TEST(RuntimePorts, TheBlockEndsAtThePingPortAndFitsBelow65536) {
    EXPECT_EQ(kRuntimePortCount, 6u);
    EXPECT_EQ(LastPortOf(40000), 40005u);
    EXPECT_EQ(LastPortOf(40000), PortOf(40000, RuntimePort::Ping));
    EXPECT_EQ(kHighestBasePort, 65530u);
    EXPECT_EQ(LastPortOf(kHighestBasePort), 65535u);
}

}  // namespace
