// Shared memory as containers and other users of the machine meet it: peers that are each the
// first process of a PID namespace of their own, a shared-memory folder with no room left,
// segments that a maker left half-made, and names of ours taken by what is not a segment.

#include "Zov/Platform/NamedSync.h"
#include "Zov/Platform/Liveness.h"
#include "Zov/Platform/Process.h"
#include "Zov/Platform/SharedMemory.h"
#include "Zov/TestSupport/Eventually.h"
#include "Zov/TestSupport/HalfMadeShmFile.h"
#include "Zov/TestSupport/PidNamespace.h"
#include "Zov/TestSupport/PrivateShmFolder.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Zov::Platform;
using Zov::Platform::Testing::UniqueName;
using Zov::TestSupport::LeaveHalfMade;
using Zov::TestSupport::PlaceHalfMade;
using namespace std::chrono_literals;

namespace {

std::filesystem::path ShmFile(std::string_view kind, const std::string& name) {
    return "/dev/shm" + IpcObjectName(kind, name);
}

// The peer's exit code, once it ended within a minute (-1 otherwise).
int ExitCodeOf(std::unique_ptr<ChildProcess> peer) {
    if (!peer || !peer->Wait(60s)) return -1;
    return peer->ExitCode().value_or(-1);
}

// The names of the system's objects in `folder`, but liveness tokens.
std::vector<std::string> SegmentFilesIn(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("zov.") && !name.starts_with("zov.live.")) names.push_back(name);
    }
    return names;
}

// A named mutex excludes across PID namespaces, where the system's thread ids repeat: two peers,
// each the first process of a namespace of its own (their main threads alike thread 1 there),
// contend for it; the second waits while the first holds it, and takes it over once the first is
// killed in its namespace.
TEST(SharedMemoryInContainers, ANamedMutexExcludesPeersOfOtherPidNamespacesAndOutlivesAKilledHolder) {
    const std::string unavailable = Zov::TestSupport::PidNamespaceUnavailable();
    if (!unavailable.empty()) GTEST_SKIP() << unavailable;
    const std::string name = UniqueName("nsmutex"), ready = UniqueName("nsmutex.ready");
    std::error_code ec;
    auto readyEvent = NamedEvent::Open(ready, true, false, ec);
    ASSERT_TRUE(readyEvent) << ec.message();

    Zov::TestSupport::PidNamespaceProgram holder(ZOV_PLATFORM_PEER, {"hold-mutex", name, ready});
    ASSERT_TRUE(holder.Started());
    ASSERT_TRUE(readyEvent->Wait(60s)) << "the holder did not take the mutex";
    {
        Zov::TestSupport::PidNamespaceProgram taker(ZOV_PLATFORM_PEER, {"take-mutex", name, "300"});
        ASSERT_TRUE(taker.Wait(60s));
        EXPECT_EQ(taker.ExitCode(), 5) << "a peer of another PID namespace got the held mutex (0), or failed (1)";
    }
    auto here = NamedMutex::Open(name, ec);
    ASSERT_TRUE(here);
    EXPECT_EQ(here->Lock(100ms), LockResult::TimedOut);

    ASSERT_TRUE(holder.Kill(60s));
    Zov::TestSupport::PidNamespaceProgram taker(ZOV_PLATFORM_PEER, {"take-mutex", name, "60000"});
    ASSERT_TRUE(taker.Wait(60s));
    EXPECT_EQ(taker.ExitCode(), 4) << "the killed holder's mutex was not taken over";
    EXPECT_EQ(here->Lock(10s), LockResult::Acquired);
    here->Unlock();
    NamedEvent::Remove(ready);
}

// With no room left in the folder, a segment, a named mutex and a named event fail to open with
// ENOSPC, and nothing is left behind; once there is room they open, and a segment made with part
// of its room reserved fails its Reserve the same way.
TEST(SharedMemoryInContainers, AFullFolderFailsTheOpenWithNoRoomAndLeavesNothing) {
    Zov::TestSupport::PrivateShmFolder folder(256 * 1024);
    if (!folder.Available()) GTEST_SKIP() << folder.Reason();
    const std::string name = UniqueName("full");
    const std::string bytes = std::to_string(64 * 1024);

    ASSERT_TRUE(folder.Fill());
    EXPECT_EQ(ExitCodeOf(folder.Start(ZOV_PLATFORM_PEER, {"open", name, bytes})), ENOSPC)
        << "-1: the peer died (SIGBUS: written where no room was taken)";
    EXPECT_EQ(SegmentFilesIn(folder.Folder()), std::vector<std::string>{});
    // Room for a segment's header, not for its payload.
    folder.Free();
    ASSERT_TRUE(folder.Fill(8 * 1024));
    EXPECT_EQ(ExitCodeOf(folder.Start(ZOV_PLATFORM_PEER, {"open", name, bytes})), ENOSPC);
    EXPECT_EQ(ExitCodeOf(folder.Start(ZOV_PLATFORM_PEER, {"open", name, bytes, "0"})), ENOSPC)
        << "the Reserve of the rest";
    EXPECT_EQ(SegmentFilesIn(folder.Folder()), std::vector<std::string>{});

    folder.Free();
    EXPECT_EQ(ExitCodeOf(folder.Start(ZOV_PLATFORM_PEER, {"open", name, bytes})), 0);
    EXPECT_EQ(ExitCodeOf(folder.Start(ZOV_PLATFORM_PEER, {"open", name, bytes, "0"})), 0);
    EXPECT_EQ(SegmentFilesIn(folder.Folder()), std::vector<std::string>{});
}

// What a maker that ended while it made a segment in place left (an earlier build's, killed or
// stopped by a full folder): a file of the segment's size, zero-filled, never ready. Nobody holds
// it, so the next opener makes the segment anew at once, and the sweeps remove it; one that a
// live process holds is waited for. Every process sweeps the folder at its first open: this one's
// is spent before the files are placed, so that the open meets them; a sweep of another process
// of the suite may still be the one that removes a file.
TEST(SharedMemoryInContainers, ASegmentLeftHalfMadeIsMadeAnewByTheNextOpener) {
    const std::string segment = UniqueName("halfmade"), event = UniqueName("halfmade.event"),
                      swept = UniqueName("halfmade.swept");
    auto gone = [](const std::filesystem::path& file) {
        return Zov::TestSupport::Eventually([&] { return !std::filesystem::exists(file); }, 30s);
    };
    std::error_code ec;
    ASSERT_TRUE(SharedMemory::Open("shm", UniqueName("halfmade.first"), 64, SharedMemory::Mode::Create, {}, ec))
        << ec.message();
    ASSERT_TRUE(LeaveHalfMade(ShmFile("shm", segment), 128 + 64));
    ASSERT_TRUE(LeaveHalfMade(ShmFile("evt", event), 168));
    ASSERT_TRUE(LeaveHalfMade(ShmFile("shm", swept), 4096));

    auto made = SharedMemory::Open("shm", segment, 64, SharedMemory::Mode::OpenOrCreate, {}, ec, 60s);
    ASSERT_TRUE(made) << ec.message();
    EXPECT_TRUE(made->Created());
    bool created = false;
    auto madeEvent = NamedEvent::Open(event, false, false, ec, &created);
    ASSERT_TRUE(madeEvent) << ec.message();
    EXPECT_TRUE(created);
    SharedMemory::RemoveAbandoned(3600s, IpcObjectName("shm", swept));
    EXPECT_TRUE(gone(ShmFile("shm", swept))) << "no sweep removed the half-made file";

    // Held by a live process (here, through a description of its own): in its maker's hands.
    const int held = PlaceHalfMade(ShmFile("shm", swept), 4096, true);
    ASSERT_GE(held, 0);
    EXPECT_FALSE(SharedMemory::Open("shm", swept, 64, SharedMemory::Mode::OpenOrCreate, {}, ec, 200ms));
    EXPECT_EQ(ec, std::errc::timed_out);
    EXPECT_FALSE(NamedEvent::RemoveUnheld(swept) || SharedMemory::RemoveUnheld("shm", swept));
    ::close(held);
    SharedMemory::RemoveUnheld("shm", swept);
    EXPECT_TRUE(gone(ShmFile("shm", swept)));
}

// The folder is writable by every local user: a FIFO, a link or a directory under a name of ours
// is passed over by every sweep (none blocks on a FIFO's open, none follows a link), and the open
// of that name fails at once.
TEST(SharedMemoryInContainers, NamesTakenByWhatIsNotOurSegmentArePassedOverWithoutBlocking) {
    const std::string fifo = UniqueName("fifo"), link = UniqueName("link");
    const uint64_t token = 0x5A0E000000000000ull | uint64_t(getpid());
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(token));
    const std::filesystem::path tokenFifo = ShmFile("live", hex), segmentFifo = ShmFile("shm", fifo),
                                segmentLink = ShmFile("shm", link), target = ShmFile("shm", link + ".target");
    ASSERT_EQ(::mkfifo(tokenFifo.c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(segmentFifo.c_str(), 0600), 0);
    std::error_code ec;
    auto linked = SharedMemory::Open(link + ".target", 64, SharedMemory::Mode::Create, {}, ec);
    ASSERT_TRUE(linked) << ec.message();
    std::filesystem::create_symlink(target, segmentLink);

    // In a child that a blocked open would keep: ended by its alarm then.
    const pid_t child = ::fork();
    if (child == 0) {
        ::alarm(60);
        RemoveEndedLivenessTokens();
        const bool told = LivenessTokenEnded(token);
        SharedMemory::RemoveAbandoned(0s, IpcObjectName("shm", fifo));
        SharedMemory::RemoveAbandoned(0s, IpcObjectName("shm", link));
        std::error_code e;
        const bool opened = bool(SharedMemory::Open(fifo, 64, SharedMemory::Mode::OpenOrCreate, {}, e));
        const bool refused = e == std::errc::permission_denied;
        const bool followed = bool(SharedMemory::Open(link, 64, SharedMemory::Mode::Open, {}, e));
        ::_exit(!told && !opened && refused && !followed && e == std::errc::permission_denied ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << (WIFSIGNALED(status) ? "blocked until its alarm" : "a look or open went wrong");
    for (const auto& path : {tokenFifo, segmentFifo, segmentLink}) {
        EXPECT_TRUE(std::filesystem::is_symlink(path) || std::filesystem::exists(path)) << path << " was removed";
        std::filesystem::remove(path);
    }
}

}  // namespace
