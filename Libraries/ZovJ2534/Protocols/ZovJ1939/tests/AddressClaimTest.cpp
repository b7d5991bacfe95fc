// Address claiming (J1939-81): arbitration by NAME with a node and with a tester of another
// process, handles sharing an address, library-made NAMEs, the shared NAME table's bytes, and
// a process killed in the middle of its claim.

#include "J1939Fixture.h"

#include "Zov/Platform/ByteCodec.h"
#include "Zov/Platform/NamedSync.h"
#include "Zov/Platform/Process.h"
#include "Zov/Platform/SharedMemory.h"
#include "Zov/TestSupport/PidNamespace.h"
#include "Zov/TestSupport/TempFolder.h"
#include "Zov/TestSupport/ThreadHold.h"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>

namespace J1939Test {
namespace {

using namespace std::chrono_literals;
using Zov::Platform::LoadLE32;
using Zov::Platform::LoadLE64;
using Zov::TestSupport::PeerPlace;
using Zov::TestSupport::PeerProgram;

struct TableEntry {
    uint32_t pid;
    uint64_t name;
    uint8_t freedMark;
    uint32_t net;
};

class J1939Claims : public J1939Fixture {
protected:
    // The shared NAME table, byte by byte as every process sees it.
    std::vector<TableEntry> Table() {
        std::error_code ec;
        auto shm = Zov::Platform::SharedMemory::Open("shm", "Global\\ZOV_J2534_SAEJ1939_GLOBAL_SHMEM_V2." + domain_,
                                                     0x3000, Zov::Platform::SharedMemory::Mode::Open, {}, ec);
        std::vector<TableEntry> rows;
        if (!shm) return rows;
        const auto* b = static_cast<const uint8_t*>(shm->Data());
        for (uint32_t i = 0; i < 255; ++i) {
            const uint8_t* e = b + i * 24;
            rows.push_back(TableEntry{LoadLE32(e), LoadLE64(e + 8), e[16], LoadLE32(e + 20)});
        }
        return rows;
    }
    std::optional<TableEntry> EntryOf(uint64_t name) {
        for (const TableEntry& e : Table())
            if (e.pid != 0 && e.name == name) return e;
        return std::nullopt;
    }
    uint32_t ExplicitClaim(uint32_t handle, uint8_t address, uint64_t name, uint32_t timeoutMs) {
        uint8_t input[16] = {};
        input[0] = address;
        Zov::Platform::StoreLE64(input + 1, name);
        Zov::Platform::StoreLE32(input + 12, timeoutMs);
        return lib_.config(handle, 0x10001, 0x30003, input, nullptr, cans_.front().get());
    }
    // A tester in another process (here, or in a PID namespace of its own) claiming `address` with
    // `name`; its claim's result.
    std::unique_ptr<PeerProgram> StartPeer(uint8_t address, uint64_t name, uint32_t timeoutMs, uint32_t* result,
                                           bool waitReady = true, PeerPlace place = PeerPlace::Here) {
        const std::string ready = "j1939-claim-" + std::to_string(getpid());
        resultFile_ = (temp_ / "claim-result").string();
        std::error_code ec;
        auto event = Zov::Platform::NamedEvent::Open(ready, true, false, ec);
        EXPECT_TRUE(event);
        char addressHex[8], nameHex[24];
        std::snprintf(addressHex, sizeof addressHex, "%02X", address);
        std::snprintf(nameHex, sizeof nameHex, "%llX", static_cast<unsigned long long>(name));
        auto peer = std::make_unique<PeerProgram>(
            place, ZOVJ1939_CLAIM_PEER,
            std::vector<std::string>{ZOVJ1939_LIBRARY, std::to_string(kNet), addressHex, nameHex,
                                     std::to_string(timeoutMs), resultFile_, ready});
        EXPECT_TRUE(peer->Started());
        if (waitReady) {
            EXPECT_TRUE(event && event->Wait(60s));
            std::ifstream in(resultFile_);
            std::string text;
            in >> text;
            if (result) *result = uint32_t(std::stoul(text.empty() ? "FFFFFFFF" : text, nullptr, 16));
        }
        Zov::Platform::NamedEvent::Remove(ready);
        return peer;
    }
    void TearDown() override {
        if (!resultFile_.empty()) std::remove(resultFile_.c_str());
        J1939Fixture::TearDown();
    }
    // The source address of the handle's next message, as the node sees it.
    int SourceOfNextRequest(J1939Sim::Node& node, uint32_t handle) {
        if (Request(handle, 0xEF00, 0, 0, 0, {0x01}) != 0) return -1;
        J1939Sim::Message m;
        return node.NextMessage(m, 2s) ? m.source : -1;
    }
    // Whether the node comes to see a cannot-claim frame with a NAME that `match` accepts.
    template <class Match>
    static bool SawCannotClaim(const J1939Sim::Node& node, Match match) {
        return Eventually([&] {
            for (const auto& [source, name] : node.Claims())
                if (source == 0xFE && match(name)) return true;
            return false;
        });
    }
    static Record ClaimingRecord(uint8_t preferred) { return Record().Set8(4, preferred); }

    const Zov::TestSupport::TempFolder temp_{"j1939-claim"};
    std::string resultFile_;
};

TEST_F(J1939Claims, TwoProcessesClaimingOneAddressTheLowerNameKeepsIt) {
    auto& node = StartNode();
    struct Case {
        uint64_t ours, theirs;
    };
    for (const Case& c : {Case{0x10, 0x20}, Case{0x30, 0x05}}) {
        const bool oursLower = c.ours < c.theirs;
        SCOPED_TRACE(oursLower);
        ASSERT_EQ(Open(kHandle, ClaimingRecord(0x80)), 0u);
        ASSERT_EQ(ExplicitClaim(kHandle, 0x80, c.ours, 500), 0u);
        auto ours = EntryOf(c.ours);
        ASSERT_TRUE(ours);
        EXPECT_EQ(ours->pid, uint32_t(getpid()));
        EXPECT_EQ(ours->net, kNet);

        uint32_t theirResult = 0;
        auto peer = StartPeer(0x80, c.theirs, 500, &theirResult);
        ASSERT_TRUE(peer);
        auto theirs = EntryOf(c.theirs);
        ASSERT_TRUE(theirs);  // registered by the other process
        EXPECT_EQ(theirs->pid, uint32_t(peer->Pid()));
        Bytes item;
        if (oursLower) {
            EXPECT_EQ(theirResult, 0x40012u);  // the other process reports cannot-claim
            EXPECT_EQ(SourceOfNextRequest(node, kHandle), 0x80);
            EXPECT_EQ(Response(kHandle, 0, item), 16u);
        } else {
            EXPECT_EQ(theirResult, 0u);
            EXPECT_EQ(Response(kHandle, 1000, item), 0x40012u);  // the address was lost
            EXPECT_EQ(item.size(), 0u);
            // The next request claims another address (the preferred one is taken).
            EXPECT_EQ(SourceOfNextRequest(node, kHandle), 248);
        }
        // The loser's cannot-claim frame went over the bus with its NAME.
        const uint64_t loser = oursLower ? c.theirs : c.ours;
        EXPECT_TRUE(SawCannotClaim(node, [&](uint64_t name) { return name == loser; }));

        peer->Kill(SIGKILL);
        peer->Wait(10s);
        ASSERT_EQ(lib_.close(kHandle, cans_.back().get()), 0u);
        EXPECT_FALSE(EntryOf(c.ours));  // given back at close
        handles_.clear();
        cans_.clear();
    }
}

TEST_F(J1939Claims, ANodeHoldingOrContendingTheAddress) {
    J1939Sim::NodeOptions holder;
    holder.address = 0xF9;
    holder.name = 0x01;
    auto& node = StartNode(holder);
    ASSERT_EQ(Open(kHandle, Record().Set8(13, 0xF9)), 0u);
    // 249 is taken (the node answered the request for address claimed): 248 is claimed.
    EXPECT_EQ(SourceOfNextRequest(node, kHandle), 248);
    EXPECT_FALSE(node.LostAddress());
    // A request for address claimed is answered with the tester's claim.
    auto claimsFrom248 = [&] {
        size_t n = 0;
        for (const auto& [source, name] : node.Claims()) n += source == 248 && (name >> 56) == 0x80;
        return n;
    };
    const size_t before = claimsFrom248();
    node.SendSingle(0xEA00, 0xFF, {0x00, 0xEE, 0x00});
    Eventually([&] { return claimsFrom248() != before; });
    EXPECT_EQ(claimsFrom248(), before + 1);
    // Its first two bytes name the request; the third is not looked at.
    node.SendSingle(0xEA00, 0xFF, {0x00, 0xEE, 0x01});
    Eventually([&] { return claimsFrom248() != before + 1; });
    EXPECT_EQ(claimsFrom248(), before + 2);

    // A node with a smaller NAME claims the tester's address: cannot claim, and the handle is
    // told that the address is lost.
    J1939Sim::NodeOptions contender;
    contender.address = 248;
    contender.name = 0x02;
    StartNode(contender);
    Bytes item;
    EXPECT_EQ(Response(kHandle, 1000, item), 0x40012u);
    EXPECT_TRUE(SawCannotClaim(node, [](uint64_t name) { return (name >> 56) == 0x80; }));
    // A node with a larger NAME loses against the tester.
    EXPECT_EQ(SourceOfNextRequest(node, kHandle), 247);
    J1939Sim::NodeOptions loser;
    loser.address = 247;
    loser.name = 0xFFFFFFFFFFFFFFFFull;
    auto& weak = StartNode(loser);
    EXPECT_TRUE(Eventually([&] { return weak.LostAddress(); }));
    EXPECT_EQ(Response(kHandle, 0, item), 16u);
    EXPECT_EQ(SourceOfNextRequest(node, kHandle), 247);
}

TEST_F(J1939Claims, SharingHandlesAndLibraryMadeNames) {
    auto& node = StartNode();
    const Record shared = Record().Set32(60, 1);
    ASSERT_EQ(Open(1, shared), 0u);
    ASSERT_EQ(Open(2, shared), 0u);
    EXPECT_EQ(SourceOfNextRequest(node, 1), 249);
    const size_t claims = node.Claims().size();
    EXPECT_EQ(SourceOfNextRequest(node, 2), 249);  // taken over at once, no claim on the bus
    EXPECT_EQ(node.Claims().size(), claims);

    // Without sharing a third handle gets the next library-made NAME and its own address.
    ASSERT_EQ(Open(3, Record()), 0u);
    EXPECT_EQ(SourceOfNextRequest(node, 3), 248);
    std::vector<uint64_t> names;
    for (const TableEntry& e : Table())
        if (e.pid == uint32_t(getpid())) names.push_back(e.name);
    ASSERT_EQ(names.size(), 2u);
    for (size_t i = 0; i < names.size(); ++i) {
        // Identity number i, function 129, arbitrary address capable.
        EXPECT_EQ(names[i], 0x800081001BA00000ull | i);
    }
    // An explicit claim of the null address leaves the handle without one.
    EXPECT_EQ(ExplicitClaim(3, 0xFE, 0x77, 0), 0u);
    EXPECT_FALSE(EntryOf(0x77));
}

// The address that handles share is claimed by its owner; the owner's claim frames (its answer
// to a request for address claimed) are no contention for the other handles: their own traffic
// from that address still does not come back to them as received.
TEST_F(J1939Claims, AClaimOfAnotherHandleOfTheProcessIsNoContention) {
    auto& node = StartNode();
    const Record shared = Record().Set32(60, 1).Set8(13, 0xFF);
    ASSERT_EQ(Open(1, shared), 0u);
    ASSERT_EQ(Open(2, shared), 0u);
    EXPECT_EQ(SourceOfNextRequest(node, 1), 249);
    EXPECT_EQ(SourceOfNextRequest(node, 2), 249);
    ASSERT_EQ(FilterPgn(2, 0xFEE0), 0u);
    const size_t claims = node.Claims().size();
    node.SendSingle(0xEA00, 0xFF, {0x00, 0xEE, 0x00});
    ASSERT_TRUE(Eventually([&] { return node.Claims().size() > claims; }));  // the owner answered
    ASSERT_EQ(Request(1, 0xFEE0, 0, 0, 0, {0x11}), 0u);  // from the shared address
    ASSERT_EQ(node.SendSingle(0xFEE0, 0xFF, {0x22}), 0);
    Bytes got;
    ASSERT_EQ(Response(2, 2000, got), 0u);
    EXPECT_EQ(got, (Bytes{0xE0, 0xFE, 0x00, 6, kNodeAddress, 0xFF, 0x22}));  // the node's, not its own
}

// A claim with the tester's NAME from another address is taken as the tester's own only when it
// is its own frame come back from the bus: another node claiming with that NAME does not move
// the tester to its address.
TEST_F(J1939Claims, ItsNameAtAnotherAddressMovesTheTesterOnlyWhenItIsItsOwnClaim) {
    auto& node = StartNode();
    ASSERT_EQ(Open(kHandle, Record()), 0u);
    EXPECT_EQ(SourceOfNextRequest(node, kHandle), 249);
    std::optional<uint64_t> ours;
    for (const TableEntry& e : Table())
        if (e.pid == uint32_t(getpid())) ours = e.name;
    ASSERT_TRUE(ours);
    J1939Sim::NodeOptions copy;
    copy.address = 0x30;
    copy.name = *ours;
    StartNode(copy);
    ASSERT_TRUE(Eventually([&] {  // seen on the bus
        for (const auto& [source, name] : node.Claims())
            if (source == 0x30 && name == *ours) return true;
        return false;
    }));
    EXPECT_EQ(SourceOfNextRequest(node, kHandle), 249);
}

// J1939-81's contention time runs from the claim on the bus: a receive thread held up past it (a
// loaded machine) still sees the claim's echo first and the claim holds, on the address asked
// for, with no claim of another address.
TEST_F(J1939Claims, TheContentionTimeCountsFromTheClaimOnTheBus) {
    auto& node = StartNode();
    ASSERT_EQ(Open(kHandle, Record()), 0u);
    const std::vector<pid_t> receive = Zov::TestSupport::ThreadHold::Named("ZovJ1939Receive");
    ASSERT_EQ(receive.size(), 1u);
    Zov::TestSupport::ThreadHold hold;
    ASSERT_TRUE(hold.Start(receive));
    // The claim goes out on the request; the echo waits for the receive thread.
    auto request = std::async(std::launch::async, [&] { return Request(kHandle, 0xEF00, 0, 0, 0, {0x01}); });
    const bool early = request.wait_for(600ms) == std::future_status::ready;
    hold.Release();
    EXPECT_FALSE(early);
    EXPECT_EQ(request.get(), 0u);
    J1939Sim::Message m;
    ASSERT_TRUE(node.NextMessage(m, 2s));
    EXPECT_EQ(m.source, 249);
    for (const auto& [source, name] : node.Claims()) EXPECT_TRUE(source == 249 || (name >> 56) != 0x80) << source;
}

// The claim mutex that processes share serialises claims with sharing and closes only. Held by
// another process (here a thread of the test's own, through a mapping of its own) it leaves
// explicit claims and claims without sharing alone, holds a claim with sharing until it is let
// go, and holds a close for a few seconds only: the close gives the address and the NAME back
// all the same, each under the lock of its own table.
TEST_F(J1939Claims, TheClaimMutexHeldElsewhere) {
    auto& node = StartNode();
    ASSERT_EQ(Open(1, ClaimingRecord(0x80)), 0u);
    ASSERT_EQ(Open(2, Record()), 0u);
    ASSERT_EQ(Open(3, Record().Set32(60, 1)), 0u);
    std::error_code ec;
    auto claimMutex = Zov::Platform::NamedMutex::Open("ZOV_J2534_SAEJ1939_SHAREDSOURCEADDRESS." + domain_, ec);
    ASSERT_TRUE(claimMutex) << ec.message();
    std::promise<void> held, release;
    std::thread holder([&] {
        EXPECT_TRUE(Zov::Platform::Holds(claimMutex->Lock(5s)));
        held.set_value();
        release.get_future().wait();
        claimMutex->Unlock();
    });
    held.get_future().wait();

    EXPECT_EQ(ExplicitClaim(1, 0x80, 0x4711, 300), 0u);
    EXPECT_EQ(SourceOfNextRequest(node, 2), 249);
    auto shared = std::async(std::launch::async, [&] { return SourceOfNextRequest(node, 3); });
    EXPECT_EQ(shared.wait_for(300ms), std::future_status::timeout);
    EXPECT_EQ(lib_.close(1, cans_.front().get()), 0u);
    EXPECT_FALSE(EntryOf(0x4711));
    release.set_value();
    holder.join();
    EXPECT_EQ(shared.get(), 248);
    // The closed handle's address is free again: claimed by another handle at once.
    EXPECT_EQ(ExplicitClaim(2, 0x80, 0x4711, 300), 0u);
}

// The handle's own frames on the bus never come back to it as received messages: after it lost
// its address to a node with a smaller NAME, its queue holds the node's claim and the loss, not
// its own cannot claim.
TEST_F(J1939Claims, ItsOwnFramesAreNoReceivedMessages) {
    StartNode();
    ASSERT_EQ(Open(kHandle, Record().Set8(40, 1)), 0u);  // raw header: filters as given
    ASSERT_EQ(ExplicitClaim(kHandle, 0x80, 0x500, 300), 0u);
    ASSERT_EQ(Filter(kHandle, {0xFF, 0xFF, 0xFF, 0, 0, 0}, {0x00, 0xEE, 0x00, 0, 0, 0}), 0u);
    J1939Sim::NodeOptions contender;
    contender.address = 0x80;
    contender.name = 0x01;
    auto& winner = StartNode(contender);
    ASSERT_TRUE(SawCannotClaim(winner, [](uint64_t name) { return name == 0x500; }));
    std::vector<int> sources;
    bool lost = false;
    Bytes got;
    for (uint32_t r; (r = Response(kHandle, 1000, got)) != 16u;) {
        if (r == 0x40012u) lost = true;
        if (r == 0) sources.push_back(got.at(4));
    }
    EXPECT_TRUE(lost);
    EXPECT_EQ(sources, std::vector<int>{0x80});
}

// The shared NAME table's lock held by another process (here a thread of the test's own, through
// a mapping of its own) is waited for a few seconds: a claim then ends with 0x40015 instead of
// waiting for ever, and claims once the lock is free again; a close then passes over the free of
// the handle's NAME, which stays this process's until it ends.
TEST_F(J1939Claims, TheNameTableLockHeldElsewhereIsWaitedForAFewSeconds) {
    StartNode();
    ASSERT_EQ(Open(kHandle, ClaimingRecord(0x80)), 0u);
    std::error_code ec;
    auto tableMutex = Zov::Platform::NamedMutex::Open("ZOV_J2534_SAEJ1939_GLOBAL_MUTEX." + domain_, ec);
    ASSERT_TRUE(tableMutex) << ec.message();
    std::promise<void> held, release;
    std::thread holder([&] {
        EXPECT_TRUE(Zov::Platform::Holds(tableMutex->Lock(5s)));
        held.set_value();
        release.get_future().wait();
        tableMutex->Unlock();
    });
    held.get_future().wait();
    EXPECT_EQ(ExplicitClaim(kHandle, 0x80, 0x4712, 300), 0x40015u);
    release.set_value();
    holder.join();
    EXPECT_EQ(ExplicitClaim(kHandle, 0x80, 0x4712, 300), 0u);

    std::promise<void> heldAgain, releaseAgain;
    std::thread closing([&] {
        EXPECT_TRUE(Zov::Platform::Holds(tableMutex->Lock(5s)));
        heldAgain.set_value();
        releaseAgain.get_future().wait();
        tableMutex->Unlock();
    });
    heldAgain.get_future().wait();
    EXPECT_EQ(lib_.close(kHandle, cans_.back().get()), 0u);
    releaseAgain.set_value();
    closing.join();
    handles_.clear();
    auto kept = EntryOf(0x4712);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->pid, uint32_t(getpid()));
}

// An address claimed frame shorter than a NAME carries none: the tester's address is not
// contended by it.
TEST_F(J1939Claims, AClaimShorterThanANameContendsNothing) {
    auto& node = StartNode();
    ASSERT_EQ(Open(kHandle, Record()), 0u);
    EXPECT_EQ(SourceOfNextRequest(node, kHandle), 249);
    J1939Sim::NodeOptions shortClaims;
    shortClaims.address = 249;
    shortClaims.claimAtStart = false;
    auto& sender = StartNode(shortClaims);
    ASSERT_EQ(sender.SendSingle(0xEE00, 0xFF, {0x01, 0x02}), 0);
    Bytes item;
    EXPECT_EQ(Response(kHandle, 500, item), 16u);
    EXPECT_EQ(SourceOfNextRequest(node, kHandle), 249);
}

TEST_F(J1939Claims, TheUniqueNameSearchEndsWhenEveryValueIsTaken) {
    StartNode();
    ASSERT_EQ(Open(kHandle, Record().Set32(64, 1).Set32(68, 1).Name(5, 0x1122334455667700ull)), 0u);
    {
        // Every entry of the table taken by this process.
        std::error_code ec;
        auto shm = Zov::Platform::SharedMemory::Open("shm", "Global\\ZOV_J2534_SAEJ1939_GLOBAL_SHMEM_V2." + domain_,
                                                     0x3000, Zov::Platform::SharedMemory::Mode::Open, {}, ec);
        ASSERT_TRUE(shm);
        auto* b = static_cast<uint8_t*>(shm->Data());
        for (uint32_t i = 0; i < 255; ++i) Zov::Platform::StoreLE32(b + i * 24, uint32_t(getpid()));
        EXPECT_EQ(Request(kHandle, 0xEF00, 0, 0, 0, {0x01}), 0x40015u);
        for (uint32_t i = 0; i < 255; ++i) Zov::Platform::StoreLE32(b + i * 24, 0);
    }
    // With room again the search finds byte 0 = 0.
    EXPECT_EQ(Request(kHandle, 0xEF00, 0, 0, 0, {0x01}), 0u);
    EXPECT_TRUE(EntryOf(0x1122334455667700ull));
}

// The search changes the configured NAME only when it is taken: a free one is claimed as it is.
// An explicit claim that waits for no contender (time-out 0) holds its address at once.
TEST_F(J1939Claims, AClaimWithoutAWaitHoldsAtOnce) {
    auto& node = StartNode();
    ASSERT_EQ(Open(kHandle, ClaimingRecord(0x80)), 0u);
    EXPECT_EQ(ExplicitClaim(kHandle, 0x81, 0x4711, 0), 0u);
    EXPECT_EQ(SourceOfNextRequest(node, kHandle), 0x81);
}

TEST_F(J1939Claims, TheUniqueNameSearchKeepsAFreeConfiguredName) {
    StartNode();
    ASSERT_EQ(Open(kHandle, Record().Set32(64, 1).Set32(68, 1).Name(5, 0x1122334455667705ull)), 0u);
    EXPECT_EQ(Request(kHandle, 0xEF00, 0, 0, 0, {0x01}), 0u);
    EXPECT_TRUE(EntryOf(0x1122334455667705ull));
    EXPECT_FALSE(EntryOf(0x1122334455667700ull));
}

// A tester in a PID namespace of its own (where this process's id names another process, or none)
// leaves this process's NAME registered; killed there (where its id names a live process here),
// its NAME is free at the next registration.
TEST_F(J1939Claims, TestersInPidNamespacesOfTheirOwnKeepAndFreeNamesByTheirOwnersLives) {
    const std::string unavailable = Zov::TestSupport::PidNamespaceUnavailable();
    if (!unavailable.empty()) GTEST_SKIP() << unavailable;
    StartNode();
    ASSERT_EQ(Open(kHandle, ClaimingRecord(0x80)), 0u);
    ASSERT_EQ(ExplicitClaim(kHandle, 0x80, 0x4711, 300), 0u);
    uint32_t theirResult = 0xFFFFFFFF;
    auto peer = StartPeer(0x91, 0x4242, 300, &theirResult, true, PeerPlace::OwnPidNamespace);
    ASSERT_TRUE(peer->Started());
    EXPECT_EQ(theirResult, 0u);
    EXPECT_TRUE(EntryOf(0x4242));
    EXPECT_TRUE(EntryOf(0x4711)) << "the tester there freed this process's NAME";
    ASSERT_TRUE(peer->Kill(SIGKILL));
    EXPECT_EQ(ExplicitClaim(kHandle, 0x90, 0x4242, 300), 0u) << "the killed tester's NAME is kept";
}

TEST_F(J1939Claims, AProcessKilledInTheMiddleOfItsClaim) {
    StartNode();
    ASSERT_EQ(Open(kHandle, ClaimingRecord(0x90)), 0u);
    auto peer = StartPeer(0x90, 0x4242, 5000, nullptr, false);
    ASSERT_TRUE(peer);
    // Its NAME is registered before the claim frame goes out and the wait begins.
    std::optional<TableEntry> entry;
    for (int i = 0; i < 500 && !entry; ++i) {
        std::this_thread::sleep_for(10ms);
        entry = EntryOf(0x4242);
    }
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->pid, uint32_t(peer->Pid()));
    // Its CAN driver access objects' status events.
    const std::string events = "zov.evt.SpMyErEv" + std::to_string(peer->Pid()) + ".";
    auto left = [&] {
        for (const auto& file : std::filesystem::directory_iterator("/dev/shm"))
            if (file.path().filename().string().starts_with(events)) return true;
        return false;
    };
    EXPECT_TRUE(left());
    std::this_thread::sleep_for(100ms);  // inside its claim
    ASSERT_TRUE(peer->Kill(SIGKILL));
    ASSERT_TRUE(peer->Wait(10s));
    // The dead process's NAME is recovered: the same NAME is claimed here.
    EXPECT_EQ(ExplicitClaim(kHandle, 0x90, 0x4242, 300), 0u);
    auto mine = EntryOf(0x4242);
    ASSERT_TRUE(mine);
    EXPECT_EQ(mine->pid, uint32_t(getpid()));
    for (const TableEntry& e : Table()) EXPECT_NE(e.pid, uint32_t(peer->Pid()));
    // Its status events go with its node places, when a process on the net next looks (at least a
    // second after its last look).
    EXPECT_TRUE(Eventually([&] { return Request(kHandle, 0xEF00, 0, 0, 0, {0x01}) == 0 && !left(); }))
        << "the killed tester's status events are kept";
}

}  // namespace
}  // namespace J1939Test
