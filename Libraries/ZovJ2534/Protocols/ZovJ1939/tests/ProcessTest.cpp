// A node in a process of its own on the same net: it answers a request with a 1785-byte
// transfer and sends back the 1785 bytes it receives.

#include "J1939Fixture.h"

#include "Zov/Platform/NamedSync.h"
#include "Zov/Platform/Process.h"

#include <csignal>

namespace J1939Test {
namespace {

using namespace std::chrono_literals;

class J1939Processes : public J1939Fixture {};

TEST_F(J1939Processes, TransfersWithANodeOfAnotherProcess) {
    const std::string ready = "j1939-ready-" + std::to_string(getpid());
    std::error_code ec;
    auto event = Zov::Platform::NamedEvent::Open(ready, true, false, ec);
    ASSERT_TRUE(event);
    auto peer = Zov::Platform::ChildProcess::Start(
        ZOVJ1939_NODE, {std::to_string(kNet), "00", "1234", ready, "echo", "answer:FECA:1785"}, "", ec);
    ASSERT_TRUE(peer) << ec.message();
    ASSERT_TRUE(event->Wait(10s));
    Zov::Platform::NamedEvent::Remove(ready);

    ASSERT_EQ(Open(kHandle, Record()), 0u);
    ASSERT_EQ(FilterPgn(kHandle, 0xFECA), 0u);
    ASSERT_EQ(FilterPgn(kHandle, 0xEF00), 0u);
    // A request answered by a transfer to the tester.
    ASSERT_EQ(Request(kHandle, 0xEA00, 0, 0, 0, {0xCA, 0xFE, 0x00}), 0u);
    Bytes got;
    ASSERT_EQ(Response(kHandle, 3000, got), 0u);
    ASSERT_EQ(got.size(), 6u + 1785u);
    for (size_t i = 0; i < 1785; ++i) ASSERT_EQ(got[6 + i], uint8_t(i)) << i;
    // 1785 bytes there and back.
    const Bytes data = Pattern(1785, 9);
    ASSERT_EQ(Request(kHandle, 0xEF00, 0, 0, 0, data), 0u);
    ASSERT_EQ(Response(kHandle, 3000, got), 0u);
    EXPECT_EQ(Bytes(got.begin() + 6, got.end()), data);
    EXPECT_EQ(got[4], 0x00);
    EXPECT_EQ(got[5], 249);
    peer->Kill(SIGKILL);
    peer->Wait(10s);
}

}  // namespace
}  // namespace J1939Test
