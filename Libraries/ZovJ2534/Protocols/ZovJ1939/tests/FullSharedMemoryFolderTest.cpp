// The library in a container whose shared-memory folder has no room left (a small tmpfs of its own,
// filled by another program): the first configuration call of a tester whose process must make the
// shared NAME table, the table's lock or the claim lock answers the CAN driver's code for no room
// (KVADRALIB_NOTABLE_TOCREATE_SHAREDMEMORY), which the runtime's error log puts down to the folder,
// not an invalid configuration call; once there is room the same tester connects and claims. The
// tester is the claim peer program, in the folder's mount namespace (PrivateShmFolder).

#include "Zov/J2534/CanDrvApiCodes.h"
#include "Zov/Platform/Process.h"
#include "Zov/TestSupport/Eventually.h"
#include "Zov/TestSupport/PrivateShmFolder.h"
#include "Zov/TestSupport/TempFolder.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace J1939Test {
namespace {

using namespace std::chrono_literals;

// The result the peer wrote (hex), once it wrote one.
std::optional<uint32_t> ResultIn(const Zov::TestSupport::TempFolder& temp) {
    const std::string text = temp.Read("result");
    if (text.empty() || text.back() != '\n') return std::nullopt;
    return uint32_t(std::stoul(text, nullptr, 16));
}

TEST(J1939InAFullSharedMemoryFolder, ATableOrLockWithoutRoomFailsTheConnectWithTheNoRoomCode) {
    Zov::TestSupport::PrivateShmFolder folder(1024 * 1024);
    if (!folder.Available()) GTEST_SKIP() << folder.Reason();
    const Zov::TestSupport::TempFolder temp("j1939-full-folder");
    const std::vector<std::string> peer{
        ZOVJ1939_LIBRARY, "1", "80", "4711", "0", (temp / "result").string(), "j1939-full-folder-ready"};
    // The table's segment: its 0x3000 bytes and a header of less than a page; a lock's, one page.
    const size_t page = size_t(::sysconf(_SC_PAGESIZE));
    const size_t table = (0x3000 / page + 1) * page;
    struct Case {
        const char* what;
        size_t leaveFree;  // bytes of the folder left free
    };
    const Case cases[] = {
        {"no room for the NAME table", 0},
        {"room for the NAME table, none for its lock", table},
        {"room for the NAME table and its lock, none for the claim lock", table + page},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(folder.Fill(c.leaveFree));
        auto tester = folder.Start(ZOVJ1939_CLAIM_PEER, peer);
        ASSERT_TRUE(tester);
        ASSERT_TRUE(tester->Wait(60s));
        EXPECT_EQ(ResultIn(temp), KVADRALIB_NOTABLE_TOCREATE_SHAREDMEMORY)
            << "0x40007: an invalid configuration call";
        folder.Free();
        std::filesystem::remove(temp / "result");
    }

    // With room: it connects, and its claim (waiting for no contender) holds at once.
    auto tester = folder.Start(ZOVJ1939_CLAIM_PEER, peer);
    ASSERT_TRUE(tester);
    EXPECT_TRUE(Zov::TestSupport::Eventually([&] { return ResultIn(temp) || !tester->Running(); }, 60s));
    EXPECT_EQ(ResultIn(temp), 0u);
    tester->Kill(SIGKILL);
    tester->Wait(10s);
}

}  // namespace
}  // namespace J1939Test
