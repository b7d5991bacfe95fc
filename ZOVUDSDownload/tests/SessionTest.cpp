// The session object: dispatcher and parameter record, status queue, abort, channel reuse,
// tester present, result mapping and the single-service actions.

#include "SessionFixture.h"

#include "Zov/UdsDownload/ZovUdsDownload.h"

#include <algorithm>
#include <mutex>

namespace Zov::UdsDownload::Test {
namespace {

TEST_F(SessionTest, DispatcherChecksRecordSizesAndCodes) {
    const auto p = params_.Bytes();
    EXPECT_EQ(session_->Action(4, nullptr, kBaud, kNet, 10, 44, p.data(), 0, nullptr), kZovUdsBadValue);
    EXPECT_EQ(session_->Action(4, nullptr, kBaud, kNet, 10, 45, nullptr, 0, nullptr), kZovUdsMissingArgument);
    EXPECT_EQ(Run(12), kZovUdsUnknownAction);
    EXPECT_EQ(Take(), V{kZovUdsBusy}) << "nothing queued";
    EXPECT_EQ(Run(0x200), kZovUdsUnknownAction);
    uint8_t record[32] = {};
    EXPECT_EQ(Run(4, 10, record, 3), kZovUdsBadValue);
    // Sized records with a pointer field hold the pointer in 8 bytes: their size with a 4-byte
    // pointer is refused, the widened size taken.
    const struct {
        uint32_t code, size32, size;
    } pointerRecords[] = {{0, 21, kPrepareSize}, {9, 21, kPrepareSize}, {5, 20, kPrepareListSize}, {8, 9, kScanSize}};
    for (const auto& r : pointerRecords) {
        SCOPED_TRACE(r.code);
        EXPECT_EQ(Run(r.code, 10, record, r.size32), kZovUdsBadValue);
        EXPECT_EQ(Run(r.code, 10, nullptr, r.size), kZovUdsMissingArgument) << "size taken, record missing";
    }
    EXPECT_EQ(Run(0x102, 10, nullptr, 0), kZovUdsMissingArgument);
    EXPECT_EQ(Run(11), kZovUdsSessionReleased);
    EXPECT_EQ(Take(), Record(0, 0));
    EXPECT_FALSE(session_->Channel().IsOpen()) << "action 11 applies no parameters";

    // Records refused before the parameters open the channel.
    uint8_t write[WriteIdentifierRecord::kSize] = {};
    EXPECT_EQ(Run(0x102, 10, write, sizeof write), kZovUdsMissingArgument);
    uint8_t routine[RoutineRecord::kSize] = {};
    EXPECT_EQ(Run(0x103, 10, routine, sizeof routine), kZovUdsMissingArgument);
    uint8_t transfer[FileTransferRecord::kSize] = {};
    transfer[FileTransferRecord::kMode] = 6;
    EXPECT_EQ(Run(0x104, 10, transfer, sizeof transfer), kZovUdsMissingArgument) << "no data function";
    uint8_t names[NodeNamesRecord::kSize] = {};
    EXPECT_EQ(Run(0x100, 10, names, 0), kZovUdsMissingArgument);
    uint8_t scan[kScanSize] = {};
    EXPECT_EQ(Run(8, 10, scan, kScanSize), kZovUdsMissingArgument);
    EXPECT_FALSE(session_->Channel().IsOpen());
}

TEST_F(SessionTest, WaitEndsWithTheTimeOutCodeWhateverTheClaimStateAndTheQueueOutlivesIt) {
    const struct {
        const char* state;
        uint8_t ownAddress;
        bool claimDoneFirst;
        uint32_t timeValue;
    } cases[] = {
        // The first action opens the channel: a short wait ends before its claim has settled.
        {"claim still running", kOwnAddress, false, 10},
        {"own address claimed", kOwnAddress, true, 100},
        {"null own address, nothing claimed", kNullAddress, false, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state);
        params_.ownAddress = c.ownAddress;
        if (c.claimDoneFirst) {
            ASSERT_TRUE(session_->Channel().WaitClaimDone(Clock::now() + 5s, nullptr));
        }
        EXPECT_EQ(Run(4, c.timeValue), kZovUdsTimeout);
        EXPECT_EQ(Take(), Record(0, 0));
        V last;
        for (V r = Take(); r.size() == 8; r = Take()) last = r;
        EXPECT_EQ(last, Record(0, 100));
        EXPECT_EQ(Take(), V{kZovUdsBusy});
    }
}

TEST_F(SessionTest, WaitLetsTheChannelOpenAndClaimForTheNextAction) {
    // What a host runs first: the wait opens the channel, the ECU claims its address in the
    // round, the library claims its own; the wait still ends as a time-out.
    EXPECT_EQ(Run(4, 100), kZovUdsTimeout);
    ASSERT_TRUE(peer_->Next(kTypeRequest));
    const auto claim = peer_->Next(kTypeAddressClaim);
    ASSERT_TRUE(claim);
    EXPECT_EQ(claim->id, 0x18EEFF00u | kOwnAddress);
    EXPECT_EQ(Platform::LoadLE64(claim->data), kOwnName);
    EXPECT_EQ(session_->Channel().MatchCount(), 1);
    uint8_t record[2];
    Platform::StoreLE16(record, 0xF190);
    auto read = RunAsync(0x101, 2000, record, 2);
    ecu_->Serve({0x22, 0xF1, 0x90}, {0x62, 0xF1, 0x90, 0x01});
    EXPECT_EQ(read.get(), kZovUdsOk);
}

TEST_F(SessionTest, StatusTakeWhileAnActionRuns) {
    auto action = RunAsync(4, 0);
    WaitUntilRunning();
    uint8_t small[4];
    uint32_t size = sizeof small;
    EXPECT_EQ(session_->TakeStatus(5000, &size, small), kZovUdsTooSmall) << "waits for the first record";
    EXPECT_EQ(size, 8u) << "the size needed";
    EXPECT_EQ(Take(0), Record(0, 0)) << "the record stayed queued";
    EXPECT_EQ(Take(100), V{kZovUdsTimeout});
    EXPECT_EQ(session_->TakeStatus(0, nullptr, small), kZovUdsMissingArgument);
    EXPECT_EQ(session_->Abort(), 0);
    EXPECT_EQ(action.get(), kZovUdsAborted);
    EXPECT_EQ(Take(100), V{kZovUdsBusy});
}

TEST_F(SessionTest, AbortWithoutActionEndsTheNextActionsFirstAbortCheck) {
    EXPECT_EQ(session_->Abort(), 0) << "returns at once";
    EXPECT_EQ(Run(4, 60000), kZovUdsAborted) << "the wait's first look";
    EXPECT_EQ(Run(4, 50), kZovUdsTimeout) << "the end of that action cleared it";
    // An action without an abort check ends as it would; its end clears the abort all the same.
    EXPECT_EQ(session_->Abort(), 0);
    EXPECT_EQ(Run(10), kZovUdsOk);
    EXPECT_EQ(Run(4, 50), kZovUdsTimeout);
}

TEST_F(SessionTest, RetiredSessionEndsItsActionAndStartsNoMore) {
    auto action = RunAsync(4, 0);
    WaitUntilRunning();
    EXPECT_EQ(session_->Retire(), 0);
    EXPECT_EQ(action.get(), kZovUdsAborted);
    EXPECT_EQ(Run(4, 10), kZovUdsBadHandle) << "an action that raced with the disconnect does not run";
}

TEST_F(SessionTest, ChannelStaysOpenForTheSameNetAndReopensForAnother) {
    EXPECT_EQ(Run(10), kZovUdsOk);
    ASSERT_TRUE(peer_->Next(kTypeRequest));
    EXPECT_EQ(Run(10), kZovUdsOk);
    EXPECT_EQ(peer_->Pending(kTypeRequest), 0u);
    EXPECT_EQ(Run(10, 0, nullptr, 0, kNet + 1), kZovUdsOk);
    EXPECT_EQ(Run(10), kZovUdsOk);
    EXPECT_TRUE(peer_->Next(kTypeRequest)) << "reopened on the first net";
}

TEST_F(SessionTest, TesterPresentRunsDuringTheActionOnly) {
    params_.testerPresent = true;
    params_.testerInterval = 20;
    // A wait until aborted: the first frame goes once the channel's claim has settled, however
    // long a loaded machine takes for that.
    auto wait = RunAsync(4, 0);
    const auto frame = peer_->Next(kTypeFunctional, 10s);
    EXPECT_EQ(session_->Abort(), 0);
    EXPECT_EQ(wait.get(), kZovUdsAborted);
    ASSERT_TRUE(frame);
    EXPECT_EQ(Bytes(*frame), (V{0x02, 0x3E, 0x80, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA}));
    EXPECT_EQ(frame->id, 0x18DBFF00u | kOwnAddress);
    EXPECT_FALSE(session_->TesterPresentRunning());

    EXPECT_EQ(Run(10), kZovUdsOk) << "keep session";
    EXPECT_TRUE(session_->TesterPresentRunning());
    EXPECT_EQ(Run(11), kZovUdsSessionReleased);
    EXPECT_FALSE(session_->TesterPresentRunning());
}

// Tester present looks at the time every 10 ms: an interval of 15 ms sends at the second look
// after the last frame, 20 ms on (later only when a look comes late).
TEST_F(SessionTest, TesterPresentGoesAtTheFirstLookAfterItsInterval) {
    params_.testerPresent = true;
    params_.testerInterval = 15;
    // A wait until aborted, ended once eight frames have come, however long that takes.
    auto wait = RunAsync(4, 0);
    std::vector<uint32_t> times;  // in 100 us
    while (times.size() < 8) {
        const auto frame = peer_->Next(kTypeFunctional, 10s);
        if (!frame) break;
        times.push_back(frame->time);
    }
    EXPECT_EQ(session_->Abort(), 0);
    EXPECT_EQ(wait.get(), kZovUdsAborted);
    ASSERT_EQ(times.size(), 8u);
    std::vector<uint32_t> gaps;
    for (size_t i = 1; i < times.size(); ++i) gaps.push_back(times[i] - times[i - 1]);
    for (uint32_t gap : gaps) EXPECT_GE(gap, 145u) << "never before the interval";
    std::sort(gaps.begin(), gaps.end());
    EXPECT_GE(gaps[gaps.size() / 2], 180u) << "the next look after the interval, not the interval itself";
}

// A tester present frame the bus does not take is tried again every millisecond.
int g_testerWritesRefused = 0;
std::vector<Clock::time_point> g_testerTries;
std::mutex g_testerMutex;
int32_t TesterOpen(uint32_t* handle, uint32_t net, uint32_t baud) {
    int32_t h = 0;
    int32_t r = canOpen(net, 0, 0, 0, 0, "host", nullptr, nullptr, &h);
    if (r == 0) r = canSetBaudrateForce(h, BaudIndexFor(baud));
    if (r == 0) r = canSetTimeout(h, 0, 10);
    *handle = uint32_t(h);
    return r;
}
int32_t TesterClose(uint32_t handle) { return canClose(int32_t(handle)); }
int32_t TesterRead(uint32_t handle, CMSG* m) {
    int32_t n = 1;
    return canRead(int32_t(handle), m, &n);
}
int32_t TesterWrite(uint32_t handle, const CMSG* m) {
    if (m->data[1] == 0x3E) {
        std::lock_guard lock(g_testerMutex);
        g_testerTries.push_back(Clock::now());
        if (g_testerWritesRefused > 0) {
            --g_testerWritesRefused;
            return -1;
        }
    }
    CMSG copy = *m;
    int32_t n = 1;
    return canSend(int32_t(handle), &copy, &n);
}

TEST_F(SessionTest, TesterPresentThatCannotBeSentIsTriedAgainEveryMillisecond) {
    {
        std::lock_guard lock(g_testerMutex);
        g_testerWritesRefused = 30;
        g_testerTries.clear();
    }
    CanAccess host;
    host.callbacks = {TesterOpen, TesterClose, TesterRead, TesterWrite};
    CFenrowProtocol session(host, ShortTimings());
    params_.testerPresent = true;
    params_.testerInterval = 10;
    const auto p = params_.Bytes();
    // A wait until aborted, ended once the frame has gone.
    auto wait = std::async(std::launch::async,
                           [&] { return session.Action(4, nullptr, kBaud, kNet, 0, 45, p.data(), 0, nullptr); });
    const bool sent = peer_->Next(kTypeFunctional, 10s).has_value();
    EXPECT_EQ(session.Abort(), 0);
    EXPECT_EQ(wait.get(), kZovUdsAborted);
    ASSERT_TRUE(sent) << "sent once the bus took it";
    std::lock_guard lock(g_testerMutex);
    ASSERT_GE(g_testerTries.size(), 31u);
    // Tries 10 ms apart could never be closer than that; at least some come a millisecond after
    // the one before, however loaded the machine.
    size_t close = 0;
    for (size_t i = 1; i <= 30; ++i) close += g_testerTries[i] - g_testerTries[i - 1] < 5ms;
    EXPECT_GE(close, 1u);
}

TEST_F(SessionTest, WriteIdentifierActionAndResultMapping) {
    const uint8_t data[3] = {1, 2, 3};
    uint8_t record[WriteIdentifierRecord::kSize];
    Platform::StoreLE16(record, 0xF15A);
    Platform::StoreLE32(record + WriteIdentifierRecord::kLength, 3);
    StorePointer(record + WriteIdentifierRecord::kData, data);

    auto ok = RunAsync(0x102, 2000, record, sizeof record);
    ecu_->Serve({0x2E, 0xF1, 0x5A, 1, 2, 3}, {0x6E, 0xF1, 0x5A});
    EXPECT_EQ(ok.get(), kZovUdsOk);
    EXPECT_EQ(Take(), Record(0, 0));

    auto refused = RunAsync(0x102, 2000, record, sizeof record);
    ecu_->Serve({0x2E, 0xF1, 0x5A, 1, 2, 3}, {0x7F, 0x2E, 0x31});
    EXPECT_EQ(refused.get(), kZovUdsNegativeBase + 0x31);

    EXPECT_EQ(Run(0x102, 20, record, sizeof record), kZovUdsTimeout) << "one node matches";
    params_.filterValue = 0x999;
    EXPECT_EQ(Run(0x102, 20, record, sizeof record), kZovUdsNoAnswerNotUnique);

    Platform::StoreLE32(record + WriteIdentifierRecord::kLength, 0);
    EXPECT_EQ(Run(0x102, 20, record, sizeof record), kZovUdsTooSmall);
}

TEST_F(SessionTest, ReadIdentifierQueuesTheDataAsOneRecord) {
    uint8_t record[2];
    Platform::StoreLE16(record, 0xF190);
    auto some = RunAsync(0x101, 2000, record, 2);
    ecu_->Serve({0x22, 0xF1, 0x90}, {0x62, 0xF1, 0x90, 'V', 'I', 'N'});
    EXPECT_EQ(some.get(), kZovUdsOk);
    EXPECT_EQ(Take(), (V{'V', 'I', 'N'}));

    auto none = RunAsync(0x101, 2000, record, 2);
    ecu_->Serve({0x22, 0xF1, 0x90}, {0x62, 0xF1, 0x90});
    EXPECT_EQ(none.get(), kZovUdsOk);
    uint8_t buffer[8];
    uint32_t size = sizeof buffer;
    EXPECT_EQ(session_->TakeStatus(0, &size, buffer), 0);
    EXPECT_EQ(size, 0u) << "an empty record";
}

TEST_F(SessionTest, RoutineControlActionWritesTheReplyBack) {
    const uint8_t data[1] = {0x44};
    uint8_t reply[8];
    uint32_t replyLength = sizeof reply;
    uint8_t record[RoutineRecord::kSize];
    Platform::StoreLE16(record, 0x0202);
    record[RoutineRecord::kSubFunction] = 0x01;
    StorePointer(record + RoutineRecord::kData, data);
    Platform::StoreLE32(record + RoutineRecord::kLength, 1);
    StorePointer(record + RoutineRecord::kReply, reply);
    StorePointer(record + RoutineRecord::kReplyLength, &replyLength);
    auto r = RunAsync(0x103, 2000, record, sizeof record);
    ecu_->Serve({0x31, 0x01, 0x02, 0x02, 0x44}, {0x71, 0x01, 0x02, 0x02, 0x00});
    EXPECT_EQ(r.get(), kZovUdsOk);
    EXPECT_EQ(V(reply, reply + replyLength), V{0x00});

    replyLength = sizeof reply;
    auto refused = RunAsync(0x103, 2000, record, sizeof record);
    ecu_->Serve({0x31, 0x01, 0x02, 0x02, 0x44}, {0x7F, 0x31, 0x22});
    EXPECT_EQ(refused.get(), kZovUdsNegativeBase + 0x22);
    EXPECT_EQ(replyLength, sizeof reply) << "written back as the client left it";

    record[RoutineRecord::kSubFunction] = 0x04;
    EXPECT_EQ(Run(0x103, 20, record, sizeof record), kZovUdsBadValue);
}

TEST_F(SessionTest, NodeNamesListsTheOtherNodes) {
    // The names come from the claim round of the reopened channel: a round of the library's own
    // length, so a peer that a loaded machine schedules late still answers within it.
    session_ = std::make_unique<CFenrowProtocol>(access_, CCanChannel::Timings{});
    ScriptedPeer second(0x22, 0x2222);
    uint8_t entries[2 * NodeNamesRecord::kEntrySize];
    uint32_t count = 2;
    uint8_t record[NodeNamesRecord::kSize] = {};
    StorePointer(record + NodeNamesRecord::kCount, &count);
    StorePointer(record + NodeNamesRecord::kBuffer, entries);
    EXPECT_EQ(Run(0x100, 0, record, 0), kZovUdsOk);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(Platform::LoadLE64(entries), kEcuName);
    EXPECT_EQ(entries[26], kEcuAddress);
    EXPECT_EQ(entries[27], 1);
    EXPECT_EQ(Platform::LoadLE64(entries + NodeNamesRecord::kEntrySize), 0x2222u);
    EXPECT_EQ(entries[NodeNamesRecord::kEntrySize + 26], 0x22);

    count = 0;
    EXPECT_EQ(Run(0x100, 0, record, 0), kZovUdsTooSmall);
}

}  // namespace
}  // namespace Zov::UdsDownload::Test
