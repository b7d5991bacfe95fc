// The shared request queue: tickets among peers of several processes, who is a peer, a holder
// that dies mid-request, and a request's wait for its turn beside its caller.

#include "Iso15765Fixture.h"
#include "SharedRequestQueue.h"
#include "Zov/TestSupport/ThreadHold.h"

#include "Zov/Platform/ByteCodec.h"
#include "Zov/Platform/NamedSync.h"
#include "Zov/Platform/Process.h"
#include "Zov/Platform/SpinWait.h"
#include "Zov/TestSupport/Eventually.h"
#include "Zov/TestSupport/PidNamespace.h"

#include <filesystem>

#include <atomic>
#include <future>
#include <thread>
#include <unistd.h>
#include <utility>

namespace Iso15765Test {
namespace {

using namespace std::chrono_literals;
using Zov::Iso15765::SharedRequestQueue;

using Zov::TestSupport::Eventually;
using Zov::TestSupport::PeerPlace;
using Zov::TestSupport::PeerProgram;

// A table of its own, beside the one the library in this process uses (whose entry events the
// library keeps open once it has signalled them).
constexpr const char* kApartTable = ".apart";

// A killed holder leaves its attachment to the queue's named objects behind, so they would
// outlive the run; the names carry this process's domain and are removed at its end.
class QueueNamesRemoval : public ::testing::Environment {
public:
    void TearDown() override {
        const std::string domain = ".iso15765test" + std::to_string(getpid());
        for (const std::string& suffix : {domain, domain + kApartTable}) {
            Zov::Platform::SharedMemory::Remove("shm", "ZOV_J2534_ISO15765_GLOBAL_SHMEM" + suffix);
            Zov::Platform::NamedMutex::Remove("ZOV_J2534_ISO15765_GLOBAL_MUTEX" + suffix);
            Zov::Platform::NamedEvent::Remove("ZOV_J2534_ISO15765_GLOBAL_EVENT" + suffix);
            // The killed holder's own entry event too (the holder takes entry 1; any entry may).
            for (uint32_t index = 1; index <= Zov::Iso15765::kQueueEntries; ++index)
                Zov::Platform::NamedEvent::Remove("ZOV_J2534_ISO15765_ENTRY_EVENT" + suffix + "_" +
                                                  std::to_string(index));
        }
    }
};
[[maybe_unused]] const auto* const kQueueNamesRemoval = ::testing::AddGlobalTestEnvironment(new QueueNamesRemoval);

class SharedQueueTest : public Iso15765Fixture {
protected:
    std::string Suffix() const { return "." + domain_; }

    // A peer process that holds a ticket for 7E0 on kNet (here, or in a PID namespace of its own),
    // in the table of `suffix`.
    std::unique_ptr<PeerProgram> StartHolder(PeerPlace place = PeerPlace::Here, const std::string& suffix = "") {
        const std::string ready = "iso15765-ready-" + std::to_string(getpid());
        std::error_code ec;
        auto event = Zov::Platform::NamedEvent::Open(ready, true, false, ec);
        EXPECT_TRUE(event);
        auto peer = std::make_unique<PeerProgram>(place, ZOV15765_QUEUE_PEER,
                                                  std::vector<std::string>{suffix.empty() ? Suffix() : suffix, std::to_string(kNet), "7E0", ready});
        EXPECT_TRUE(peer->Started());
        EXPECT_TRUE(event && event->Wait(60s));
        Zov::Platform::NamedEvent::Remove(ready);
        return peer;
    }
    // Kills `holder`, the peer ahead of `request` in line; the request then has its turn and ends
    // within 10 s with its result and answer.
    using RequestOutcome = std::pair<uint32_t, Bytes>;
    RequestOutcome OutcomeOnceTheHolderDies(PeerProgram& holder, std::future<RequestOutcome>& request) {
        EXPECT_TRUE(holder.Kill(SIGKILL));
        EXPECT_TRUE(holder.Wait(10s));
        if (request.wait_for(10s) != std::future_status::ready) {
            ADD_FAILURE() << "the request did not end once the holder had died";
            return {};
        }
        return request.get();
    }
    // The table (of `suffix`) as every process sees it.
    std::unique_ptr<Zov::Platform::SharedMemory> Table(const std::string& suffix = "") {
        std::error_code ec;
        auto table = Zov::Platform::SharedMemory::Open("shm", Zov::Iso15765::kQueueTableName + (suffix.empty() ? Suffix() : suffix),
                                                       Zov::Iso15765::kQueueSize,
                                                       Zov::Platform::SharedMemory::Mode::Open, {}, ec);
        EXPECT_TRUE(table) << ec.message();
        return table;
    }
    static const uint8_t* EntryBytes(const Zov::Platform::SharedMemory& table, uint32_t index) {
        return static_cast<const uint8_t*>(table.Data()) + (index - 1) * Zov::Iso15765::kQueueEntrySize;
    }
    // The used entry of the table that holds `ticket` (0: none).
    static uint32_t EntryHoldingTicket(const Zov::Platform::SharedMemory& table, uint32_t ticket) {
        for (uint32_t i = 1; i <= Zov::Iso15765::kQueueEntries; ++i) {
            const uint8_t* e = EntryBytes(table, i);
            if (Zov::Platform::LoadLE32(e) != 0 && Zov::Platform::LoadLE32(e + 16) == ticket) return i;
        }
        return 0;
    }
    // Where the entry event of entry `index` of the table of `suffix` lives.
    static std::filesystem::path EntryEventFile(const std::string& suffix, uint32_t index) {
        return "/dev/shm" + Zov::Platform::IpcObjectName("evt", "ZOV_J2534_ISO15765_ENTRY_EVENT" + suffix + "_" +
                                                                    std::to_string(index));
    }
    uint32_t EntriesOfThisProcess() {
        auto table = Table();
        uint32_t count = 0;
        for (uint32_t i = 1; table && i <= Zov::Iso15765::kQueueEntries; ++i)
            if (Zov::Platform::LoadLE32(EntryBytes(*table, i)) == uint32_t(getpid())) ++count;
        return count;
    }
    uint32_t Entry(SharedRequestQueue& q, uint32_t net, uint32_t id, uint8_t address = 0, bool extended = false) {
        const uint32_t index = q.Claim();
        EXPECT_NE(index, 0u);
        q.SetNet(index, net);
        q.SetKey(index, id, address, extended);
        return index;
    }
};

TEST_F(SharedQueueTest, PeersAcrossProcessesTakeTurnsAndADeadHolderFreesItsTurn) {
    auto holder = StartHolder();
    ASSERT_TRUE(holder);
    uint32_t refused = 0;
    auto q = SharedRequestQueue::Open(can_.get(), Suffix(), refused);
    ASSERT_TRUE(q);
    const uint32_t second = Entry(*q, kNet, 0x7E0), third = Entry(*q, kNet, 0x7E0);
    EXPECT_EQ(q->TakeTicket(second), 2u);
    EXPECT_EQ(q->TakeTicket(third), 3u);
    // Not peers: another net, or other extended addresses under extended addressing.
    const uint32_t otherNet = Entry(*q, kNet + 1, 0x7E0);
    const uint32_t addressA = Entry(*q, kNet, 0x7E0, 0x10, true), addressB = Entry(*q, kNet, 0x7E0, 0x11, true);
    for (uint32_t index : {otherNet, addressA, addressB}) EXPECT_EQ(q->TakeTicket(index), 1u);
    q->GiveBack(second);
    EXPECT_EQ(q->ReadTicket(third), 2u);
    // The entry whose turn comes is woken, at once rather than at its next look; those behind it
    // are not (the one now next in line has a whole exchange to wait).
    const uint32_t a = Entry(*q, kNet, 0x7E1), b = Entry(*q, kNet, 0x7E1), c = Entry(*q, kNet, 0x7E1),
                   d = Entry(*q, kNet, 0x7E1);
    for (uint32_t index : {a, b, c, d}) q->TakeTicket(index);
    for (uint32_t index : {b, c, d}) q->WaitForTurnSignal(index, 0ms);
    q->GiveBack(a);
    EXPECT_TRUE(q->WaitForTurnSignal(b, 0ms));
    EXPECT_FALSE(q->WaitForTurnSignal(c, 0ms));
    EXPECT_FALSE(q->WaitForTurnSignal(d, 0ms));
    EXPECT_EQ(q->PeekTicket(b), 1u);
    EXPECT_EQ(q->PeekTicket(c), 2u);
    // A new request of an entry starts without the signal its last one left unused (its turn
    // came while it watched awake).
    q->GiveBack(b);
    q->GiveBack(c);
    EXPECT_EQ(q->TakeTicket(c), 2u);
    EXPECT_FALSE(q->WaitForTurnSignal(c, 0ms));
    for (uint32_t index : {a, b, c, d}) q->Free(index);
    for (uint32_t index : {second, third, otherNet, addressA, addressB}) q->Free(index);

    // A request of the library waits behind the other process's ticket until that process dies.
    StartEcu("22F190 = 62F1903132");
    ASSERT_EQ(Connect(), 0u);
    auto request = std::async(std::launch::async, [&] {
        Bytes got;
        const uint32_t r = Request(Hex("22F190"), got);
        return std::make_pair(r, got);
    });
    EXPECT_EQ(request.wait_for(100ms), std::future_status::timeout);
    const auto [result, got] = OutcomeOnceTheHolderDies(*holder, request);
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(got, Hex("62F1903132"));
}

// A peer in a PID namespace of its own (where this process's id names another process, or none)
// leaves this process's entries alone and queues behind them; killed there (where its id names a
// live process here), its entry, its ticket and its entry event go at the next look.
TEST_F(SharedQueueTest, PeersInPidNamespacesOfTheirOwnKeepAndFreeEntriesByTheirOwnersLives) {
    const std::string unavailable = Zov::TestSupport::PidNamespaceUnavailable();
    if (!unavailable.empty()) GTEST_SKIP() << unavailable;
    const std::string suffix = Suffix() + kApartTable;
    uint32_t refused = 0;
    auto q = SharedRequestQueue::Open(can_.get(), suffix, refused);
    ASSERT_TRUE(q);
    auto first = StartHolder(PeerPlace::OwnPidNamespace, suffix);
    ASSERT_TRUE(first->Started());
    const uint32_t mine = Entry(*q, kNet, 0x7E0);
    EXPECT_EQ(q->TakeTicket(mine), 2u);
    auto second = StartHolder(PeerPlace::OwnPidNamespace, suffix);
    ASSERT_TRUE(second->Started());
    EXPECT_EQ(q->ReadTicket(mine), 2u) << "the second peer took this process's entry for a dead one's";
    const uint32_t behind = Entry(*q, kNet, 0x7E0);
    EXPECT_EQ(q->TakeTicket(behind), 4u);

    // The first peer's entry: the one of another process that holds ticket 1.
    auto table = Table(suffix);
    ASSERT_TRUE(table);
    const uint32_t firstIndex = EntryHoldingTicket(*table, 1);
    ASSERT_NE(firstIndex, 0u);
    const std::filesystem::path firstEvent = EntryEventFile(suffix, firstIndex);
    EXPECT_TRUE(std::filesystem::exists(firstEvent));

    ASSERT_TRUE(first->Kill(SIGKILL));
    EXPECT_EQ(q->ReadTicket(mine), 1u) << "the killed peer's ticket is kept";
    EXPECT_EQ(q->ReadTicket(behind), 3u);
    EXPECT_FALSE(std::filesystem::exists(firstEvent)) << "the killed peer's entry event is kept";
    ASSERT_TRUE(second->Kill(SIGKILL));
    EXPECT_EQ(q->ReadTicket(behind), 2u);
    q->Free(mine);
    q->Free(behind);
}

// A killed peer's entry event goes at the next look also when this process has it open, having
// woken the peer when its turn came: this process lets go of it, and nobody else holds it (the
// table is one of its own, apart from the library's in this process).
TEST_F(SharedQueueTest, AKilledPeersEntryEventGoesAlsoWhenThisProcessWokeIt) {
    const std::string suffix = Suffix() + kApartTable;
    uint32_t refused = 0;
    auto q = SharedRequestQueue::Open(can_.get(), suffix, refused);
    ASSERT_TRUE(q);
    const uint32_t mine = Entry(*q, kNet, 0x7E0);
    ASSERT_EQ(q->TakeTicket(mine), 1u);
    auto peer = StartHolder(PeerPlace::Here, suffix);  // queues behind this process's ticket
    ASSERT_TRUE(peer);
    auto table = Table(suffix);
    ASSERT_TRUE(table);
    const uint32_t peerIndex = EntryHoldingTicket(*table, 2);
    ASSERT_NE(peerIndex, 0u);
    const std::filesystem::path peerEvent = EntryEventFile(suffix, peerIndex);
    q->GiveBack(mine);  // the peer's turn comes: this process sets its event
    ASSERT_TRUE(std::filesystem::exists(peerEvent));

    ASSERT_TRUE(peer->Kill(SIGKILL));
    ASSERT_TRUE(peer->Wait(60s));
    q->ReadTicket(mine);  // looks
    EXPECT_EQ(Zov::Platform::LoadLE32(EntryBytes(*table, peerIndex)), 0u) << "the killed peer's entry is kept";
    EXPECT_FALSE(std::filesystem::exists(peerEvent)) << "the killed peer's entry event is kept";
    q->Free(mine);
}

// A request whose give-back was passed over (the table's lock held elsewhere beyond its wait, as
// in ATableLockHeldElsewhereIsWaitedForAFewSeconds) leaves its ticket in the entry: the entry's
// next ticket gives that one back first, so the entries behind it get their turns.
TEST_F(SharedQueueTest, ATicketLeftByAPassedOverGiveBackGoesWithTheEntrysNextTicket) {
    uint32_t refused = 0;
    auto q = SharedRequestQueue::Open(can_.get(), Suffix(), refused);
    ASSERT_TRUE(q);
    const uint32_t first = Entry(*q, kNet, 0x7E2), left = Entry(*q, kNet, 0x7E2), behind = Entry(*q, kNet, 0x7E2);
    EXPECT_EQ(q->TakeTicket(first), 1u);
    EXPECT_EQ(q->TakeTicket(left), 2u);
    EXPECT_EQ(q->TakeTicket(behind), 3u);
    EXPECT_EQ(q->TakeTicket(left), 3u);  // its next request
    EXPECT_EQ(q->ReadTicket(behind), 2u);
    q->GiveBack(first);
    EXPECT_EQ(q->ReadTicket(behind), 1u) << "the ticket left behind holds the turn";
    EXPECT_EQ(q->ReadTicket(left), 2u);
    for (uint32_t index : {first, left, behind}) q->Free(index);
}

// The entry next in line watches for its turn awake: the turn given back by the holder on another
// thread ends the watch at once; an entry further back, or one whose turn does not come within
// the watch's time, is told so.
TEST_F(SharedQueueTest, TheNextInLineWatchingAwakeSeesItsTurnCome) {
    uint32_t refused = 0;
    auto q = SharedRequestQueue::Open(can_.get(), Suffix(), refused);
    ASSERT_TRUE(q);
    const uint32_t holder = Entry(*q, kNet, 0x7E2), next = Entry(*q, kNet, 0x7E2), behind = Entry(*q, kNet, 0x7E2);
    for (uint32_t index : {holder, next, behind}) q->TakeTicket(index);
    EXPECT_FALSE(q->SpinWhileNextInLine(behind, 10s));
    EXPECT_FALSE(q->SpinWhileNextInLine(next, 0us));
    // The watch outlasts any scheduling delay of the giving thread: it ends by the turn alone.
    // A process held to one processor does not watch (the giver could not run meanwhile): the
    // turn is then seen only once given.
    auto giver = std::async(std::launch::async, [&] { q->GiveBack(holder); });
    if (Zov::Platform::LookingCanPay()) {
        EXPECT_TRUE(q->SpinWhileNextInLine(next, 60s));
    }
    giver.get();
    EXPECT_TRUE(q->SpinWhileNextInLine(next, 0us));
    EXPECT_EQ(q->ReadTicket(next), 1u);
    EXPECT_EQ(q->ReadTicket(behind), 2u);
    for (uint32_t index : {holder, next, behind}) q->Free(index);
}

TEST_F(SharedQueueTest, TheCallersTimeOutEndsTheWait) {
    auto holder = StartHolder();
    ASSERT_TRUE(holder);
    StartEcu("22F190 = 62F190");
    ASSERT_EQ(Connect(), 0u);
    retrigger_.Set();  // the caller's time-out has passed
    Bytes got;
    EXPECT_EQ(Request(Hex("22F190"), got), 0x30009u);
    holder->Kill(SIGKILL);
    holder->Wait(10s);
}

// A configuration call of the handle while its request waits for the turn, from another thread,
// changes nothing of that wait: an id that the library does not serve is refused, and the request
// keeps its place until its turn comes.
TEST_F(SharedQueueTest, AConfigurationCallLeavesTheWaitingRequestInLine) {
    auto holder = StartHolder();
    ASSERT_TRUE(holder);
    StartEcu("22F190 = 62F1903132");
    ASSERT_EQ(Connect(), 0u);
    auto request = std::async(std::launch::async, [&] {
        Bytes got;
        const uint32_t r = Request(Hex("22F190"), got, -1, 0x7E0, 5000);
        return std::make_pair(r, got);
    });
    // The request waits for its turn once the library gives its first sign of life.
    ASSERT_TRUE(Eventually([&] { return retrigger_.IsSet() || request.wait_for(0ms) == std::future_status::ready; }));
    uint32_t record[2] = {kNet, 500000};
    EXPECT_EQ(lib_.config(kHandle, 6, 0x20100, record, nullptr, can_.get()), 0x30005u);
    EXPECT_EQ(lib_.config(kHandle, 6, 0x20100, nullptr, nullptr, can_.get()), 0x30006u);
    EXPECT_EQ(request.wait_for(100ms), std::future_status::timeout) << "the request left its place in line";
    const auto [result, got] = OutcomeOnceTheHolderDies(*holder, request);
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(got, Hex("62F1903132"));
}

// The process is held (a stop signal, a machine too loaded to run it) for longer than the
// request's time-out while the request waits for its turn and its last sign of life is not yet
// taken; the library runs again first, its caller a little later. The sign that the caller has
// not taken is no cancel: the request keeps its place and, once the holder ahead is gone,
// reaches the ECU and is answered.
TEST_F(SharedQueueTest, ASignOfLifeNotYetTakenAfterAHoldIsNoCancel) {
    auto holder = StartHolder();
    ASSERT_TRUE(holder);
    StartEcu("22F190 = 62F1903132");
    ASSERT_EQ(Connect(), 0u);
    constexpr auto kTimeout = 1000ms;
    // The caller takes each sign of life as it comes, as the generic protocol layer does while it
    // waits for a request, from when it is told to.
    std::atomic<bool> requestEnded{false};
    std::atomic<bool> taking{false};
    std::atomic<pid_t> callerThread{0}, libraryThread{0};
    std::thread caller([&] {
        callerThread = pid_t(gettid());
        while (!requestEnded) {
            if (!taking) {
                std::this_thread::sleep_for(1ms);
                continue;
            }
            retrigger_.Wait(10ms);
        }
    });
    auto request = std::async(std::launch::async, [&] {
        libraryThread = pid_t(gettid());
        Bytes got;
        const uint32_t r = Request(Hex("22F190"), got, -1, 0x7E0, uint32_t(kTimeout.count()));
        requestEnded = true;
        return std::make_pair(r, got);
    });
    // The request waits for its turn: the library has given its first sign of life.
    ASSERT_TRUE(Eventually([&] { return retrigger_.IsSet() || requestEnded.load(); }));
    ASSERT_FALSE(requestEnded.load());
    // A loaded machine may not have run the caller's thread yet.
    ASSERT_TRUE(Eventually([&] { return callerThread.load() != 0; }));
    {
        Zov::TestSupport::ThreadHold hold;
        EXPECT_TRUE(hold.Hold({libraryThread.load(), callerThread.load()}, kTimeout * 5 / 2, 50ms));
    }
    taking = true;
    const auto [result, got] = OutcomeOnceTheHolderDies(*holder, request);
    caller.join();
    EXPECT_EQ(result, 0u) << "the request ended after the hold";
    EXPECT_EQ(got, Hex("62F1903132"));
}

// A table whose lock another holds (a process stopped while holding it) is waited for a few
// seconds: the request then ends with 0x30007 instead of waiting for ever, and a close passes
// over the entry's free (the entry stays this process's until it ends).
TEST_F(SharedQueueTest, ATableLockHeldElsewhereIsWaitedForAFewSeconds) {
    StartEcu("22F190 = 62F190");
    ASSERT_EQ(Connect(), 0u);
    std::error_code ec;
    auto mutex = Zov::Platform::NamedMutex::Open("ZOV_J2534_ISO15765_GLOBAL_MUTEX" + Suffix(), ec);
    ASSERT_TRUE(mutex);
    std::promise<void> held, release;
    std::thread holder([&] {
        EXPECT_TRUE(Zov::Platform::Holds(mutex->Lock(10s)));
        held.set_value();
        release.get_future().wait_for(60s);
        mutex->Unlock();
    });
    held.get_future().wait();
    Bytes got;
    EXPECT_EQ(Request(Hex("22F190"), got, -1, 0x7E0, 60000), 0x30007u);
    const uint32_t entries = EntriesOfThisProcess();
    EXPECT_EQ(lib_.close(kHandle, can_.get()), 0u);
    release.set_value();
    holder.join();
    EXPECT_EQ(EntriesOfThisProcess(), entries);
    ASSERT_EQ(Connect(), 0u);
    EXPECT_EQ(EntriesOfThisProcess(), entries + 1);
    EXPECT_EQ(Request(Hex("22F190"), got), 0u);
}

}  // namespace
}  // namespace Iso15765Test
