// The CAN channel on the virtual bus: driver binding, address claiming, the NAME table and the
// ECU filter, and how frames are kept and sent.

#include "ScriptedPeer.h"

#include <future>

namespace Zov::UdsDownload::Test {
namespace {

// A rate that is not in the table gets index 3, the one of 250000, as 20000, 1 and 0 show. 125999
// gets index 4 like 125000, so the rate need not match to the last digit.
TEST(CanDriverLibraryTest, BaudIndexFollowsTheDriversTable) {
    const struct {
        uint32_t rate;
        uint32_t index;
    } cases[] = {{1000000, 0}, {800000, 1}, {500000, 2}, {250000, 3}, {125000, 4}, {100000, 5},
                 {50000, 6},   {20000, 3},  {1, 3},      {0, 3},      {125999, 4}};
    for (const auto& c : cases) EXPECT_EQ(BaudIndexFor(c.rate), c.index) << c.rate;
}

// A second Bind reports success like the first. Unbind must clear the function table too, so that
// no pointer into the driver is left behind.
TEST(CanDriverLibraryTest, BindsOnceAndForgetsOnUnbind) {
    CanDriverLibrary lib;
    ASSERT_EQ(lib.Bind(), CanDriverLibrary::kBound);
    EXPECT_EQ(lib.Bind(), CanDriverLibrary::kBound);
    EXPECT_NE(lib.Api().canReadNoWait, nullptr);
    lib.Unbind();
    EXPECT_FALSE(lib.IsBound());
    EXPECT_EQ(lib.Api().canOpen, nullptr);
}

TEST(CanChannelRulesTest, ArbitrationLetsTheLowerNameKeepTheAddress) {
    // Compared as whole numbers, most significant byte first (the bytes go out low byte first).
    EXPECT_TRUE(CCanChannel::KeepsAddress(0x0100000000000000ull, 0x01000000000000FFull));
    EXPECT_FALSE(CCanChannel::KeepsAddress(0x02000000000000FFull, 0x0100000000000000ull));
    // The first argument is the NAME that wants to stay, the second the contender's: 5 has to give
    // way to 4.
    EXPECT_FALSE(CCanChannel::KeepsAddress(5, 4));
}

// The range is 0x80 to 0xFD. The address after 0xFD wraps to 0x80, and one below the range, such
// as 0x10, goes to its start instead of being counted up.
TEST(CanChannelRulesTest, NextAddressStaysWithinTheSelfConfigurableRange) {
    EXPECT_EQ(CCanChannel::NextAddress(0x80), 0x81);
    EXPECT_EQ(CCanChannel::NextAddress(0xF1), 0xF2);
    EXPECT_EQ(CCanChannel::NextAddress(0xFD), 0x80);
    EXPECT_EQ(CCanChannel::NextAddress(0x10), 0x80);
    EXPECT_EQ(CCanChannel::NextAddress(0x7F), 0x80);
}

// The peer exists before the channel opens, so it sees the request for claims and its own claim
// can fill the NAME table.
TEST_F(ChannelTest, OpenRequestsClaimsAndClaimsTheOwnAddress) {
    ScriptedPeer ecu(kEcuAddress, kEcuName);
    OpenChannel();
    auto request = ecu.Next(kTypeRequest);
    ASSERT_TRUE(request);
    // 0xEA is the request, 0xFF addresses all nodes, and the source is 0xFE, the null address,
    // since no address is claimed yet.
    EXPECT_EQ(request->id, 0x18EAFFFEu);
    // The requested parameter group 0x00EE00, the address claim, low byte first.
    EXPECT_EQ(Bytes(*request), (std::vector<uint8_t>{0x00, 0xEE, 0x00}));
    auto claim = ecu.Next(kTypeAddressClaim);
    ASSERT_TRUE(claim);
    EXPECT_EQ(claim->id, 0x18EEFF00u | kOwnAddress);
    EXPECT_EQ(Platform::LoadLE64(claim->data), kOwnName);
    EXPECT_TRUE(channel_->ClaimDone());

    CCanChannel::Node nodes[4];
    size_t count = 0;
    ASSERT_TRUE(channel_->NodeList(nodes, 4, &count));
    // Only the peer is listed; the channel's own claim does not count as a bus node.
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(nodes[0].address, kEcuAddress);
    EXPECT_EQ(nodes[0].name, kEcuName);
    // With no room or no array NodeList reports failure instead of writing.
    EXPECT_FALSE(channel_->NodeList(nodes, 0, &count));
    EXPECT_FALSE(channel_->NodeList(nullptr, 4, &count));
}

// The driver's canOpen and canBreakcanRead with their calls noted. The driver's functions take
// no context, so the log is the test program's one.
class DriverOpenLog {
  public:
    struct Open {
        uint32_t net, flags, x, y, z;
        std::string clientName;
        bool secondText, eventName;
    };
    // Clears the log and returns a copy of the driver's table with two entries replaced. It has to
    // be called before the channel opens, and the copy must outlive the channel that uses it.
    static CanDriverApi Noting(const CanDriverApi& driver) {
        std::lock_guard lock(mutex_);
        opens_.clear();
        breaks_ = 0;
        open_ = driver.canOpen;
        CanDriverApi api = driver;
        api.canOpen = &NoteOpen;
        api.canBreakcanRead = &NoteBreak;
        return api;
    }
    static std::vector<Open> Opens() {
        std::lock_guard lock(mutex_);
        return opens_;
    }
    static int Breaks() {
        std::lock_guard lock(mutex_);
        return breaks_;
    }

  private:
    // Notes the call, then passes it on, so the channel still opens on the virtual bus. The client
    // name is copied into a string because the pointer may not be valid after the call; of the
    // other two texts only their presence is kept. The lock ends before the driver is called.
    static int32_t NoteOpen(uint32_t net, uint32_t flags, uint32_t x, uint32_t y, uint32_t z, const char* clientName,
                            const char* secondText, const char* eventName, int32_t* handle) {
        {
            std::lock_guard lock(mutex_);
            opens_.push_back({net, flags, x, y, z, clientName ? clientName : "(null)", secondText != nullptr,
                              eventName != nullptr});
        }
        return open_(net, flags, x, y, z, clientName, secondText, eventName, handle);
    }
    // Only counts: unlike NoteOpen it does not reach the driver, and reports success.
    static int32_t NoteBreak(int32_t) {
        std::lock_guard lock(mutex_);
        ++breaks_;
        return 0;
    }
    // The lock covers calls that may come from a thread other than the one the test reads the log
    // on.
    static inline std::mutex mutex_;
    static inline std::vector<Open> opens_;
    static inline int breaks_ = 0;
    static inline decltype(&::canOpen) open_ = nullptr;
};

// The net opens as the library's own client, and no read of the channel is ever broken off:
// not at closing, not after the claim requests of opening or of a new own NAME and address.
TEST_F(ChannelTest, DriverIsOpenedAsTheLibrarysClientAndNoReadIsBrokenOff) {
    ScriptedPeer ecu(kEcuAddress, kEcuName);
    // Earlier entries are dropped here, so a size of 1 at the end means that this channel opened
    // the net once.
    const CanDriverApi noting = DriverOpenLog::Noting(driver_.Api());
    access_.driver = &noting;
    OpenChannel();
    ASSERT_TRUE(ecu.Next(kTypeRequest));
    // A new NAME and a new address: a claim round for each.
    channel_->SetOwnIdentity(kOwnName + 1, kOwnAddress + 1);
    ASSERT_TRUE(ecu.Next(kTypeRequest));
    ASSERT_TRUE(ecu.Next(kTypeRequest));
    // Two rounds and no third: one for the NAME, one for the address.
    EXPECT_FALSE(ecu.Next(kTypeRequest, 100ms));
    channel_->SetOwnIdentity(kOwnName + 1, kOwnAddress + 1);
    EXPECT_FALSE(ecu.Next(kTypeRequest, 100ms)) << "no change, no round";
    channel_.reset();  // closes the channel while `noting` lives
    const auto opens = DriverOpenLog::Opens();
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_EQ(opens[0].net, kNet);
    EXPECT_EQ((std::vector<uint32_t>{opens[0].flags, opens[0].x, opens[0].y, opens[0].z}),
              (std::vector<uint32_t>{0, 0, 10, 10}));
    EXPECT_EQ(opens[0].clientName, "UDS Download DLL");
    EXPECT_FALSE(opens[0].secondText);
    EXPECT_FALSE(opens[0].eventName);
    EXPECT_EQ(DriverOpenLog::Breaks(), 0);
}

// With the null address there is nothing to claim, so the claim counts as done right after opening
// and the peer sees none within 100 ms.
TEST_F(ChannelTest, NullOwnAddressClaimsNothingAndIsUsableAfterOpen) {
    ScriptedPeer ecu(kEcuAddress, kEcuName);
    OpenChannel(kNullAddress);
    EXPECT_TRUE(channel_->ClaimDone());
    EXPECT_FALSE(ecu.Next(kTypeAddressClaim, 100ms));
}

// One contest for an address: where the channel starts, the NAME that claims the same address, and
// the address the channel must hold afterwards.
struct ContenderCase {
    const char* label;
    uint8_t ownAddress;
    uint64_t contenderName;
    uint8_t addressAfter;
};

// Lets GoogleTest name a failing case by its label instead of printing the bytes of the struct.
void PrintTo(const ContenderCase& c, std::ostream* os) { *os << c.label; }

class ContenderTest : public ChannelTest, public ::testing::WithParamInterface<ContenderCase> {};

// The channel claims again whether it wins or loses: a winner defends its address, a loser claims
// the next one. Against 0x7000000000001200 it moves from 0xF1 to 0xF2, or from 0xFD round to 0x80;
// against 0x9000000000000000 it stays at 0xF1.
TEST_P(ContenderTest, ContendingClaimIsArbitratedByName) {
    const ContenderCase& c = GetParam();
    ScriptedPeer other(0x20, 0x1111, false);
    OpenChannel(c.ownAddress, ~0ull, 0);
    ASSERT_TRUE(other.Next(kTypeAddressClaim));  // the channel's claims at opening
    // Reads away the claims of opening until 100 ms pass without one, so that the next claim seen
    // is the reaction to the contender.
    while (other.Next(kTypeAddressClaim, 100ms)) {
    }
    other.ClaimAs(c.ownAddress, c.contenderName);
    auto again = other.Next(kTypeAddressClaim);
    ASSERT_TRUE(again) << "the channel claims again, at the address it then holds";
    EXPECT_EQ(IdSource(again->id), c.addressAfter);
    EXPECT_EQ(channel_->OwnAddress(), c.addressAfter);
    // After a contest the claim must come to its end again, at the old address or at the new one.
    EXPECT_TRUE(channel_->WaitClaimDone(Clock::now() + 2s, nullptr));
}

// The contender arbitrates as SAE J1939-81 does: the lower NAME, read as a number, keeps the
// address. Comparing the NAME bytes from the first on the wire instead would let both nodes keep it
// (LowerNameWins) or both leave it (LowestByteDecidesLast).
INSTANTIATE_TEST_SUITE_P(
    Names, ContenderTest,
    ::testing::Values(ContenderCase{"LowerNameWins", 0xF1, 0x7000000000001200ull, 0xF2},
                      ContenderCase{"LowerNameWinsAtTheTop", 0xFD, 0x7000000000001200ull, 0x80},
                      ContenderCase{"HigherNameLoses", 0xF1, 0x9000000000000000ull, 0xF1},
                      // Differs from the own NAME only in its first byte on the wire (the lowest).
                      ContenderCase{"LowestByteDecidesLast", 0xF1, 0x80000000000012FFull, 0xF1}),
    [](const auto& info) { return std::string(info.param.label); });

// A claim of the own address with the own NAME is no contender: the channel neither moves nor
// claims again (two nodes of one NAME would otherwise claim against each other without end).
TEST_F(ChannelTest, AClaimWithTheOwnNameIsNoContender) {
    ScriptedPeer other(0x20, 0x1111, false);
    OpenChannel(kOwnAddress, ~0ull, 0);
    ASSERT_TRUE(other.Next(kTypeAddressClaim));
    // Without emptying the peer's queue first, a late claim from opening would look like a
    // reaction to the one sent below.
    while (other.Next(kTypeAddressClaim, 100ms)) {
    }
    other.ClaimAs(kOwnAddress, kOwnName);
    EXPECT_FALSE(other.Next(kTypeAddressClaim, 300ms));
    EXPECT_EQ(channel_->OwnAddress(), kOwnAddress);
}

// Only whole claims of an address enter the NAME table: not a node that could not claim one
// (source 0xFE), nor a claim shorter than a NAME.
TEST_F(ChannelTest, OnlyWholeClaimsOfAnAddressAreBusNodes) {
    ScriptedPeer ecu(kEcuAddress, kEcuName);
    OpenChannel();
    ecu.ClaimAs(kNullAddress, kEcuName);
    // Four bytes where a NAME needs eight, from the otherwise unused address 0x30.
    ecu.Send(MakeId(0x18000000, kTypeAddressClaim, kGlobalAddress, 0x30), {0x78, 0x56, 0x00, 0x00});
    ecu.ClaimAs(0x31, 0x3131);  // a whole claim, after the two: once it is in, so were they
    const auto deadline = Clock::now() + 5s;
    CCanChannel::Node nodes[8];
    size_t count = 0;
    for (;;) {
        // The signal count is read before the table. A claim that arrives between the two then
        // changes the count, and WaitSignal returns instead of sleeping through it.
        const uint64_t seen = channel_->Signals();
        channel_->NodeList(nodes, 8, &count);
        if (count >= 2 || Clock::now() >= deadline) break;
        channel_->WaitSignal(seen, deadline, nullptr);
    }
    // The ECU and 0x31. The claim from 0xFE carried the ECU's NAME: had it entered the table,
    // there would be three nodes, and two of them would match the filter.
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(nodes[0].address, kEcuAddress);
    EXPECT_EQ(nodes[1].address, 0x31);
    EXPECT_EQ(channel_->MatchCount(), 1) << "the ECU stays unique";
}

TEST_F(ChannelTest, ClaimRequestFromAnotherNodeMakesTheChannelClaimAgain) {
    ScriptedPeer other(0x20, 0x1111);
    OpenChannel();
    ASSERT_TRUE(other.Next(kTypeAddressClaim));
    while (other.Next(kTypeAddressClaim, 100ms)) {
    }
    // A request for address claims sent by node 0x20 to all nodes, in the same form the channel
    // uses at opening.
    other.Send(0x18EAFF20, {0x00, 0xEE, 0x00});
    auto again = other.Next(kTypeAddressClaim);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->id, 0x18EEFF00u | kOwnAddress);
}

TEST_F(ChannelTest, PhysicalFramesGoToTheMatchingNodeWithPriorityAndOwnAddress) {
    ScriptedPeer ecu(kEcuAddress, kEcuName);
    OpenChannel();
    channel_->SetPriority(0x18DA0000);
    // The target 0x55 and the source 0xAA do not reach the bus: Send puts in the address of the
    // matching node and the channel's own one, as the check of the id shows.
    CanFrame f{MakeId(0, kTypePhysical, 0x55, 0xAA), 3, {0x02, 0x10, 0x03}};
    ASSERT_EQ(channel_->Send(f, Clock::now() + 1s), CCanChannel::kSent);
    auto m = ecu.Next(kTypePhysical);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->id, 0x18DA0000u | kEcuAddress << 8 | kOwnAddress);
    EXPECT_EQ(m->flags & CanDrv::kCanMsgExtended, CanDrv::kCanMsgExtended);
    EXPECT_EQ(Bytes(*m), (std::vector<uint8_t>{0x02, 0x10, 0x03}));

    CanFrame g{MakeId(0, kTypeFunctional, 0x55, 0xAA), 3, {0x02, 0x3E, 0x80}};
    ASSERT_EQ(channel_->Send(g, Clock::now() + 1s), CCanChannel::kSent);
    auto fm = ecu.Next(kTypeFunctional);
    ASSERT_TRUE(fm);
    // A functional frame goes to 0xFF, all nodes, even though a single node matches; only the
    // source is the channel's address.
    EXPECT_EQ(fm->id, 0x18DBFF00u | kOwnAddress);
}

// The last data byte tells the frames apart. 0x01 comes from a node that does not match and 0x02
// goes to another tester, so 0x03, though sent last, must be the first frame read.
TEST_F(ChannelTest, KeepsOnlyAnswersOfTheSingleMatchingNode) {
    ScriptedPeer ecu(kEcuAddress, kEcuName);
    ScriptedPeer stranger(0x30, 0x0123);
    OpenChannel(kOwnAddress, ~0ull, 2);
    ASSERT_EQ(channel_->MatchCount(), 1);
    stranger.SendDiag(kOwnAddress, {0x02, 0x50, 0x01});
    ecu.SendDiag(0x99, {0x02, 0x50, 0x02});  // to another tester
    ecu.SendDiag(kOwnAddress, {0x02, 0x50, 0x03});
    CanFrame f;
    ASSERT_EQ(channel_->ReadUntil(f, Clock::now() + 2s, nullptr), CCanChannel::Wait::kFrame);
    EXPECT_EQ(f.data[2], 0x03);
    EXPECT_EQ(IdSource(f.id), kEcuAddress);
    // The kept answer is what resolves the ECU.
    EXPECT_TRUE(channel_->EcuResolved());
    EXPECT_EQ(channel_->EcuAddress(), kEcuAddress);
    // Nothing is queued behind it: the other two frames were dropped, not just put back.
    EXPECT_FALSE(channel_->Read(f));

    // With the filter lifted, the same stranger's frame comes through.
    channel_->SetAcceptAll(true);
    stranger.SendDiag(kOwnAddress, {0x02, 0x50, 0x04});
    ASSERT_EQ(channel_->ReadUntil(f, Clock::now() + 2s, nullptr), CCanChannel::Wait::kFrame);
    EXPECT_EQ(f.data[2], 0x04);
}

// A resolved ECU is no longer addressed once a second node matches the filter, since a physical
// frame could then go to the wrong one.
TEST_F(ChannelTest, TwoMatchingNodesRefusePhysicalFramesOnceAnEcuWasResolved) {
    ScriptedPeer ecu(kEcuAddress, kEcuName);
    OpenChannel(kOwnAddress, 0);  // mask 0: every present node matches
    ASSERT_EQ(channel_->MatchCount(), 1);
    CanFrame f{MakeId(0, kTypePhysical, 0x55, 0xAA), 2, {0x01, 0x3E}};
    ASSERT_EQ(channel_->Send(f, Clock::now() + 1s), CCanChannel::kSent);
    // This answer resolves the ECU while it is still the only match, the state the rest of the
    // test starts from.
    ecu.SendDiag(kOwnAddress, {0x02, 0x7E, 0x00});
    CanFrame answer;
    ASSERT_EQ(channel_->ReadUntil(answer, Clock::now() + 2s, nullptr), CCanChannel::Wait::kFrame);
    ASSERT_TRUE(channel_->EcuResolved());

    ScriptedPeer twin(0x11, 0x4444);
    twin.Claim();
    // The twin's claim is taken in by the channel in its own time, so the test waits until it
    // counts as a match.
    const auto deadline = Clock::now() + 2s;
    while (channel_->MatchCount() != 2 && Clock::now() < deadline) channel_->WaitSignal(channel_->Signals(), deadline, nullptr);
    uint8_t highest = 0;
    ASSERT_EQ(channel_->MatchCount(&highest), 2);
    // The out parameter gives the highest address among the matching nodes, here the twin's.
    EXPECT_EQ(highest, 0x11);
    EXPECT_EQ(channel_->Send(f, Clock::now() + 1s), CCanChannel::kEcuNotResolved);
    // Answers of either node are no longer kept.
    twin.SendDiag(kOwnAddress, {0x02, 0x7E, 0x00});
    EXPECT_EQ(channel_->ReadUntil(answer, Clock::now() + 100ms, nullptr), CCanChannel::Wait::kTimeout);
}

TEST_F(ChannelTest, UnresolvedEcuIsAddressedByTheConfiguredAddress) {
    ScriptedPeer a(0x21, 0x1);
    ScriptedPeer b(0x22, 0x2);
    // Mask 0 makes both nodes match, and neither has answered yet. In this state the configured
    // address decides, whereas two matches after an ECU was resolved refuse the frame.
    OpenChannel(kOwnAddress, 0, 2);
    channel_->SetEcuAddressIfUnresolved(0x22);
    CanFrame f{MakeId(0, kTypePhysical, 0x55, 0xAA), 2, {0x01, 0x3E}};
    ASSERT_EQ(channel_->Send(f, Clock::now() + 1s), CCanChannel::kSent);
    auto m = b.Next(kTypePhysical);
    ASSERT_TRUE(m);
    EXPECT_EQ(IdTarget(m->id), 0x22);
}

// The filter asks for one exact NAME that neither node is expected to have; learn mode opens it to
// both until one of them answers.
TEST_F(ChannelTest, LearnModeTakesTheFirstAnsweringNode) {
    ScriptedPeer a(0x21, 0x1111);
    ScriptedPeer b(0x22, 0x2222);
    OpenChannel(kOwnAddress, ~0ull, 2);
    channel_->StartLearnMode();
    EXPECT_FALSE(channel_->EcuResolved());
    EXPECT_EQ(channel_->MatchCount(), 2);
    // The second node answers first, so the result cannot come from simply taking the first entry
    // of the table.
    b.SendDiag(kOwnAddress, {0x02, 0x50, 0x01});
    CanFrame f;
    ASSERT_EQ(channel_->ReadUntil(f, Clock::now() + 2s, nullptr), CCanChannel::Wait::kFrame);
    // Learning turns the answering node into the filter: its NAME with a full mask, which brings
    // the matches from 2 down to 1.
    EXPECT_EQ(channel_->FilterValue(), 0x2222u);
    EXPECT_EQ(channel_->FilterMask(), ~0ull);
    EXPECT_EQ(channel_->EcuAddress(), 0x22);
    EXPECT_EQ(channel_->MatchCount(), 1);
}

TEST_F(ChannelTest, FilterChangeForgetsTheResolvedEcu) {
    ScriptedPeer ecu(kEcuAddress, kEcuName);
    OpenChannel();
    ecu.SendDiag(kOwnAddress, {0x02, 0x50, 0x01});
    CanFrame f;
    ASSERT_EQ(channel_->ReadUntil(f, Clock::now() + 2s, nullptr), CCanChannel::Wait::kFrame);
    ASSERT_TRUE(channel_->EcuResolved());
    // The mask 0xFF compares only the lowest byte, so the ECU would still match; the change alone
    // is enough to drop it, and its address goes back to the null address.
    channel_->SetFilterMask(0xFF);
    EXPECT_FALSE(channel_->EcuResolved());
    EXPECT_EQ(channel_->EcuAddress(), kNullAddress);
}

// Covers both closed states, before the first Open and after Close; the refusal has a code of its
// own, apart from that of an unresolved ECU.
TEST_F(ChannelTest, SendOnAClosedChannelIsRefused) {
    channel_ = std::make_unique<CCanChannel>(access_, ShortTimings());
    CanFrame f{MakeId(0, kTypePhysical, 0x55, 0xAA), 2, {0x01, 0x3E}};
    EXPECT_EQ(channel_->Send(f, Clock::now()), CCanChannel::kNotOpen);
    ASSERT_EQ(channel_->Open(kNet, kBaud), 0);
    channel_->Close();
    EXPECT_FALSE(channel_->IsOpen());
    EXPECT_EQ(channel_->Send(f, Clock::now()), CCanChannel::kNotOpen);
}

TEST_F(ChannelTest, WaitsEndAtTheAbortFlag) {
    OpenChannel(kOwnAddress, ~0ull, 0);
    std::atomic<bool> abort{false};
    // The reader's 30 s limit is far longer than the test should take, so the wait has to end
    // through the flag.
    auto reader = std::async(std::launch::async, [&] {
        CanFrame f;
        return channel_->ReadUntil(f, Clock::now() + 30s, &abort);
    });
    // The flag is set before Wake: a reader woken first could find it still false and go back to
    // waiting.
    abort = true;
    channel_->Wake();
    EXPECT_EQ(reader.get(), CCanChannel::Wait::kAborted);
}

// The host's four functions, here passed on to the driver.
int32_t HostOpen(uint32_t* handle, uint32_t net, uint32_t baud) {
    int32_t h = 0;
    // Each step runs only if the ones before it succeeded, and the first failing code is returned.
    int32_t r = canOpen(net, 0, 0, 0, 0, "host", nullptr, nullptr, &h);
    if (r == 0) r = canSetBaudrateForce(h, BaudIndexFor(baud));
    if (r == 0) r = canSetTimeout(h, 0, 10);
    *handle = uint32_t(h);
    return r;
}
int32_t HostClose(uint32_t handle) { return canClose(int32_t(handle)); }
int32_t HostRead(uint32_t handle, CMSG* m) {
    // n is the number of messages wanted on the way in and the number read on the way out, so one
    // call delivers at most one frame.
    int32_t n = 1;
    return canRead(int32_t(handle), m, &n);
}
int32_t HostWrite(uint32_t handle, const CMSG* m) {
    // canSend takes a pointer to a message it may change, while the host's function gets a const
    // one.
    CMSG copy = *m;
    int32_t n = 1;
    return canSend(int32_t(handle), &copy, &n);
}

// The channel gets callbacks and no driver table of its own from the test, so both the node's
// claim and its answer must have come in through HostRead.
TEST_F(ChannelTest, HostFunctionsCarryTheFramesInsteadOfTheDriver) {
    ScriptedPeer ecu(kEcuAddress, kEcuName);
    CanAccess host;
    host.callbacks = {HostOpen, HostClose, HostRead, HostWrite};
    CCanChannel channel(host, ShortTimings());
    // Identity and filter are set before Open, so the claims at opening already use them.
    channel.SetOwnIdentity(kOwnName, kOwnAddress);
    channel.SetFilterValue(kEcuName);
    channel.SetFilterMask(~0ull);
    ASSERT_EQ(channel.Open(kNet, kBaud), 0);
    AwaitReady(channel, 1);
    EXPECT_EQ(channel.MatchCount(), 1);
    ecu.SendDiag(kOwnAddress, {0x02, 0x50, 0x01});
    CanFrame f;
    EXPECT_EQ(channel.ReadUntil(f, Clock::now() + 2s, nullptr), CCanChannel::Wait::kFrame);
}

}  // namespace
}  // namespace Zov::UdsDownload::Test
