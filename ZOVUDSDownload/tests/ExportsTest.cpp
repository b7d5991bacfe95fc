// The action interface as a host sees it: the library loaded by name, its 17 exports, the
// handle table, the result codes, the wrapper exports and disconnects during actions.

#include "ActionParams.h"
#include "ScriptedEcu.h"

#include "Zov/Platform/SharedLibrary.h"
#include "Zov/UdsDownload/ZovUdsDownload.h"

#include <future>

namespace Zov::UdsDownload::Test {
namespace {

using V = std::vector<uint8_t>;

// Each member takes its type from the header's declaration through decltype, so a changed
// signature in the header stops the compile instead of corrupting a call at run time.
struct Api {
    decltype(&::DLL_Startup) Startup;
    decltype(&::DLL_StartupGeneric) StartupGeneric;
    decltype(&::DLL_Cleanup) Cleanup;
    decltype(&::DLL_Connect) Connect;
    decltype(&::DLL_Disconnect) Disconnect;
    decltype(&::DLL_StartAction) StartAction;
    decltype(&::DLL_AbortAction) AbortAction;
    decltype(&::DLL_GetStatus) GetStatus;
    decltype(&::DLL_GetVersion) GetVersion;
    decltype(&::DLL_GetNameInformation) GetNameInformation;
    decltype(&::DLL_WriteDataByIdentifier) WriteDataByIdentifier;
    decltype(&::DLL_RoutineControl) RoutineControl;
    decltype(&::DLL_RoutineControlCheckFile) RoutineControlCheckFile;
    decltype(&::DLL_RoutineControlInstall) RoutineControlInstall;
    decltype(&::DLL_RoutineControlCopyFile) RoutineControlCopyFile;
    decltype(&::DLL_RoutineControlActivateParameter) RoutineControlActivateParameter;
    decltype(&::DLL_RequestFileTransfer) RequestFileTransfer;
};

// Stands in wherever a data function must be present but is not expected to deliver anything; it
// touches neither argument, so the cases that pass it fail for the reason their label gives.
int32_t NoFileData(uint8_t*, uint32_t*) { return 0; }

class ExportsTest : public ::testing::Test {
  protected:
    static constexpr uint64_t kOwnName = 0x8000000000001234ull;
    static constexpr uint8_t kOwnAddress = 0xF1;
    static constexpr uint64_t kEcuName = 0x00A0000000005678ull;
    static constexpr uint8_t kEcuAddress = 0x10;

    // The private bus is chosen before the library is loaded, so nothing opened through the
    // exports can land on another bus.
    void SetUp() override {
        UsePrivateBus();
        ASSERT_EQ(library_.Load("ZOVUDSDownload.dll", Platform::ExecutableFolder()), Platform::LibraryStatus::Success)
            << library_.LastError();
// The member's name yields both the export's name and the pointer's type: Startup looks up
// "DLL_Startup" as decltype(api_.Startup). A lookup that gives null ends SetUp with that name in
// the message.
#define ZOV_BIND(name) ASSERT_TRUE(api_.name = library_.FunctionNamed<decltype(api_.name)>("DLL_" #name)) << #name
        ZOV_BIND(Startup);
        ZOV_BIND(StartupGeneric);
        ZOV_BIND(Cleanup);
        ZOV_BIND(Connect);
        ZOV_BIND(Disconnect);
        ZOV_BIND(StartAction);
        ZOV_BIND(AbortAction);
        ZOV_BIND(GetStatus);
        ZOV_BIND(GetVersion);
        ZOV_BIND(GetNameInformation);
        ZOV_BIND(WriteDataByIdentifier);
        ZOV_BIND(RoutineControl);
        ZOV_BIND(RoutineControlCheckFile);
        ZOV_BIND(RoutineControlInstall);
        ZOV_BIND(RoutineControlCopyFile);
        ZOV_BIND(RoutineControlActivateParameter);
        ZOV_BIND(RequestFileTransfer);
#undef ZOV_BIND
        // The filter carries the ECU's NAME, which is how an action finds its node. The bytes are
        // taken once, after the three fields are set; a later change to params_ does not reach
        // paramBytes_.
        params_.filterValue = kEcuName;
        params_.ownName = kOwnName;
        params_.ownAddress = kOwnAddress;
        paramBytes_ = params_.Bytes();
    }
    // Startups are counted, and a failed test may leave some open. The tests make at most two
    // successful ones, so four calls reach zero with room to spare; a surplus Cleanup returns
    // kZovUdsOk. The null check covers a SetUp that stopped before the binding.
    void TearDown() override {
        if (api_.Cleanup)
            for (int i = 0; i < 4; ++i) api_.Cleanup();
    }
    uint32_t Connected() {
        // 999 lies outside the table's range of 0 to 511, so a Connect that fails without writing
        // a handle cannot pass for slot 0.
        uint32_t h = 999;
        EXPECT_EQ(api_.Connect(0, &h), kZovUdsOk);
        return h;
    }
    // StartAction returns only when its action has ended, hence the separate thread. Action 4 with
    // 0 in the place of the time lasts until something ends it; with 20 there, a later test
    // expects kZovUdsTimeout. The future's destructor waits for the thread, so a test has to end
    // the action before the future goes out of scope.
    std::future<int32_t> WaitActionAsync(uint32_t handle) {
        return std::async(std::launch::async, [this, handle] {
            return api_.StartAction(handle, 4, nullptr, kBaud, kNet, 0, 45, paramBytes_.data(), 0, nullptr);
        });
    }
    // Waits for the first status record of the wait action; until its thread has called in, the
    // handle reports that no action runs (10), as a host polling it sees.
    void AwaitRunning(uint32_t handle) {
        // Bounds the polling, so an action that never starts fails the test instead of hanging it.
        const auto deadline = Clock::now() + 10s;
        for (;;) {
            uint8_t record[8];
            // Set anew in each round, because GetStatus writes through this pointer: it is the
            // buffer's room on entry and the record's size on return.
            uint32_t size = sizeof record;
            const int32_t r = api_.GetStatus(handle, 1000, &size, record);
            if (r == kZovUdsOk) {
                EXPECT_EQ(size, 8u);
                return;
            }
            ASSERT_TRUE(r == kZovUdsBusy || r == kZovUdsTimeout) << r;  // not yet running, or still opening
            ASSERT_LT(Clock::now(), deadline);
            std::this_thread::sleep_for(1ms);
        }
    }

    // The pointers in api_ lead into this library, so it has to stay loaded until TearDown has
    // made its last Cleanup call.
    Platform::SharedLibrary library_;
    // The braces make every pointer null until it is bound, which the check in TearDown relies on.
    Api api_{};
    Params params_;
    std::array<uint8_t, 45> paramBytes_{};
};

// Handle 0 and 45 parameter bytes would be acceptable in a started library, so the codes here can
// only come from the missing startup. Two things do not depend on it: a null argument to Connect
// is reported ahead of the unstarted state, and GetVersion answers all the same.
TEST_F(ExportsTest, EveryHandleExportNeedsAStartedLibrary) {
    uint32_t h = 0, size = 8;
    uint8_t buffer[8];
    EXPECT_EQ(api_.Cleanup(), kZovUdsOk);
    EXPECT_EQ(api_.Connect(0, &h), kZovUdsNotStarted);
    EXPECT_EQ(api_.Disconnect(0), kZovUdsNotStarted);
    EXPECT_EQ(api_.StartAction(0, 4, nullptr, kBaud, kNet, 1, 45, paramBytes_.data(), 0, nullptr), kZovUdsNotStarted);
    EXPECT_EQ(api_.AbortAction(0), kZovUdsNotStarted);
    EXPECT_EQ(api_.GetStatus(0, 0, &size, buffer), kZovUdsNotStarted);
    EXPECT_EQ(api_.Connect(0, nullptr), kZovUdsMissingArgument);

    uint32_t major = 0, minor = 0;
    EXPECT_EQ(api_.GetVersion(&major, &minor), kZovUdsOk);
    EXPECT_EQ(major, 2u);
    EXPECT_EQ(minor, 1u);
    EXPECT_EQ(api_.GetVersion(nullptr, &minor), kZovUdsMissingArgument);
}

TEST_F(ExportsTest, StartupGenericNeedsAllFourFunctions) {
    // Three usable functions and a null fourth: one gap is enough for the refusal.
    CanCallbacks callbacks{[](uint32_t*, uint32_t, uint32_t) { return 0; }, [](uint32_t) { return 0; },
                           [](uint32_t, CMSG*) { return 1; }, nullptr};
    EXPECT_EQ(api_.StartupGeneric(&callbacks), kZovUdsMissingArgument);
    uint32_t h = 0;
    EXPECT_EQ(api_.Connect(0, &h), kZovUdsNotStarted) << "left unstarted";
    EXPECT_EQ(api_.StartupGeneric(nullptr), kZovUdsOk) << "as DLL_Startup";
    EXPECT_EQ(api_.StartupGeneric(&callbacks), kZovUdsOk) << "started already: not examined";
    EXPECT_EQ(api_.Connect(0, &h), kZovUdsOk);
}

TEST_F(ExportsTest, HandleTableHas512Slots) {
    ASSERT_EQ(api_.Startup(), kZovUdsOk);
    for (uint32_t i = 0; i < 512; ++i) {
        // Reset in each round, so a Connect that leaves the handle unwritten fails the comparison
        // with i.
        uint32_t h = 999;
        ASSERT_EQ(api_.Connect(0, &h), kZovUdsOk);
        ASSERT_EQ(h, i);
    }
    uint32_t h = 999;
    EXPECT_EQ(api_.Connect(0, &h), kZovUdsNoFreeHandle);
    // Slot 7 is freed in the full table. A second Disconnect finds it empty, and 512 is the first
    // number past the end; both give the same code.
    EXPECT_EQ(api_.Disconnect(7), kZovUdsOk);
    EXPECT_EQ(api_.Disconnect(7), kZovUdsBadHandle);
    EXPECT_EQ(api_.Disconnect(512), kZovUdsBadHandle);
    // A flag other than 0 is refused although slot 7 is free, and the refusal must not use the
    // slot up: the next Connect still gets 7.
    EXPECT_EQ(api_.Connect(1, &h), kZovUdsConnectFlag);
    EXPECT_EQ(api_.Connect(0, &h), kZovUdsOk);
    EXPECT_EQ(h, 7u);
}

TEST_F(ExportsTest, StartupsAreCountedAndHandlesChecked) {
    ASSERT_EQ(api_.Startup(), kZovUdsOk);
    ASSERT_EQ(api_.Startup(), kZovUdsOk);
    const uint32_t h = Connected();
    // Two kinds of bad handle: 512 is outside the table, while h + 1 is inside it but not
    // connected. With a good handle, 44 bytes of parameters, one short of 45, are refused as a bad
    // value.
    EXPECT_EQ(api_.StartAction(512, 4, nullptr, kBaud, kNet, 1, 45, paramBytes_.data(), 0, nullptr), kZovUdsBadHandle);
    EXPECT_EQ(api_.StartAction(h + 1, 4, nullptr, kBaud, kNet, 1, 45, paramBytes_.data(), 0, nullptr),
              kZovUdsBadHandle);
    EXPECT_EQ(api_.StartAction(h, 4, nullptr, kBaud, kNet, 1, 44, paramBytes_.data(), 0, nullptr), kZovUdsBadValue);
    EXPECT_EQ(api_.AbortAction(512), kZovUdsBadHandle);
    EXPECT_EQ(api_.AbortAction(h), kZovUdsOk) << "no action runs: nothing to end";
    uint8_t buffer[8];
    uint32_t size = sizeof buffer;
    EXPECT_EQ(api_.GetStatus(h + 1, 0, &size, buffer), kZovUdsBadHandle);
    EXPECT_EQ(api_.GetStatus(h, 0, nullptr, buffer), kZovUdsMissingArgument);
    // Two startups came before, so the first Cleanup leaves the library running with h still
    // valid, and only the second one stops it.
    EXPECT_EQ(api_.Cleanup(), kZovUdsOk);
    EXPECT_EQ(api_.GetStatus(h, 0, &size, buffer), kZovUdsBusy) << "still started: queue empty, no action";
    EXPECT_EQ(api_.Cleanup(), kZovUdsOk);
    EXPECT_EQ(api_.GetStatus(h, 0, &size, buffer), kZovUdsNotStarted);
}

TEST_F(ExportsTest, OneActionAtATimePerHandleAndAbortEndsIt) {
    ASSERT_EQ(api_.Startup(), kZovUdsOk);
    const uint32_t h = Connected();
    auto action = WaitActionAsync(h);
    AwaitRunning(h);
    // The refused second start must leave the first action alone, which then ends by the abort and
    // not by this call.
    EXPECT_EQ(api_.StartAction(h, 4, nullptr, kBaud, kNet, 1, 45, paramBytes_.data(), 0, nullptr), kZovUdsBusy);
    EXPECT_EQ(api_.AbortAction(h), kZovUdsOk);
    EXPECT_EQ(action.get(), kZovUdsAborted);
    // The handle is usable again, and the earlier abort does not cling to it: with no ECU on the
    // bus the new action runs out its 20 and reports a timeout, not kZovUdsAborted.
    EXPECT_EQ(api_.StartAction(h, 4, nullptr, kBaud, kNet, 20, 45, paramBytes_.data(), 0, nullptr), kZovUdsTimeout);
}

TEST_F(ExportsTest, DisconnectDuringAnActionEndsItAndFreesTheHandle) {
    ASSERT_EQ(api_.Startup(), kZovUdsOk);
    const uint32_t h = Connected();
    auto action = WaitActionAsync(h);
    AwaitRunning(h);
    EXPECT_EQ(api_.Disconnect(h), kZovUdsOk);
    EXPECT_EQ(action.get(), kZovUdsAborted);
    // The old slot is handed out again, which shows that the disconnect released it even though an
    // action was running on it.
    EXPECT_EQ(Connected(), h);
}

TEST_F(ExportsTest, CleanupDuringActionsEndsThem) {
    ASSERT_EQ(api_.Startup(), kZovUdsOk);
    const uint32_t a = Connected();
    const uint32_t b = Connected();
    auto first = WaitActionAsync(a);
    auto second = WaitActionAsync(b);
    // Both actions must be running before the Cleanup. A thread that called StartAction only
    // afterwards would get kZovUdsNotStarted instead of kZovUdsAborted.
    AwaitRunning(a);
    AwaitRunning(b);
    EXPECT_EQ(api_.Cleanup(), kZovUdsOk);
    EXPECT_EQ(first.get(), kZovUdsAborted);
    EXPECT_EQ(second.get(), kZovUdsAborted);
    uint32_t h = 0;
    EXPECT_EQ(api_.Connect(0, &h), kZovUdsNotStarted);
}

TEST_F(ExportsTest, WrapperExportsCheckTheirArguments) {
    ASSERT_EQ(api_.Startup(), kZovUdsOk);
    const uint32_t h = Connected();
    const uint8_t* p = paramBytes_.data();
    uint8_t data[8] = {}, reply[8] = {};
    // count stays 0 to serve as the capacity in the last of the name cases.
    uint32_t replyLength = sizeof reply, count = 0;
    uint64_t a = 0, b = 0;
    const uint8_t path[2] = {'x', 'y'};
    // The calls run while the table is being filled; the loop below only compares. The long cases
    // are one byte over a message of 4,095: 3 + 4,093 for the identifier write, 4 + 4,092 for the
    // plain routine, 4 + 2 + 4,090 for the named one with its length prefix. data holds just 8
    // bytes, so the length has to be refused before the data is read. A null argument outranks a
    // bad value, as the install case without parameters shows.
    const struct {
        const char* label;
        int32_t result;
        int32_t expected;
    } cases[] = {
        {"wdbi no data", api_.WriteDataByIdentifier(h, kBaud, kNet, 0, p, 0xF15A, nullptr, 1), kZovUdsMissingArgument},
        {"wdbi no params", api_.WriteDataByIdentifier(h, kBaud, kNet, 0, nullptr, 0xF15A, data, 1),
         kZovUdsMissingArgument},
        {"wdbi empty", api_.WriteDataByIdentifier(h, kBaud, kNet, 0, p, 0xF15A, data, 0), kZovUdsTooSmall},
        {"wdbi long", api_.WriteDataByIdentifier(h, kBaud, kNet, 0, p, 0xF15A, data, 4093), kZovUdsBadValue},
        {"rc no reply", api_.RoutineControl(h, kBaud, kNet, 0, p, 1, 1, data, 1, nullptr, &replyLength),
         kZovUdsMissingArgument},
        {"rc sub 0", api_.RoutineControl(h, kBaud, kNet, 0, p, 1, 0, data, 1, reply, &replyLength), kZovUdsBadValue},
        {"rc sub 4", api_.RoutineControl(h, kBaud, kNet, 0, p, 1, 4, data, 1, reply, &replyLength), kZovUdsBadValue},
        {"rc long", api_.RoutineControl(h, kBaud, kNet, 0, p, 1, 1, data, 4092, reply, &replyLength),
         kZovUdsBadValue},
        {"check no option", api_.RoutineControlCheckFile(h, kBaud, kNet, 0, p, nullptr, 1, reply, &replyLength),
         kZovUdsMissingArgument},
        {"install long option", api_.RoutineControlInstall(h, kBaud, kNet, 0, p, 1, data, 4090, reply, &replyLength),
         kZovUdsBadValue},
        {"install long option, no params",
         api_.RoutineControlInstall(h, kBaud, kNet, 0, nullptr, 1, data, 4090, reply, &replyLength),
         kZovUdsMissingArgument},
        {"names no buffer", api_.GetNameInformation(h, kBaud, kNet, 0, p, 0, nullptr, &count), kZovUdsMissingArgument},
        {"names capacity 0", api_.GetNameInformation(h, kBaud, kNet, 0, p, 0, data, &count), kZovUdsTooSmall},
        {"file no path", api_.RequestFileTransfer(h, kBaud, kNet, 0, p, 1, nullptr, 2, 0, 2, &a, &b, NoFileData),
         kZovUdsMissingArgument},
        {"file no function", api_.RequestFileTransfer(h, kBaud, kNet, 0, p, 1, path, 2, 0, 2, &a, &b, nullptr),
         kZovUdsMissingArgument},
        {"file mode 6", api_.RequestFileTransfer(h, kBaud, kNet, 0, p, 6, path, 2, 0, 2, &a, &b, NoFileData),
         kZovUdsBadValue},
        {"file size field 9", api_.RequestFileTransfer(h, kBaud, kNet, 0, p, 1, path, 2, 0, 9, &a, &b, NoFileData),
         kZovUdsBadValue},
        {"file add without sizes", api_.RequestFileTransfer(h, kBaud, kNet, 0, p, 1, path, 2, 0, 0, &a, &b, NoFileData),
         kZovUdsBadValue},
        {"file empty path", api_.RequestFileTransfer(h, kBaud, kNet, 0, p, 4, path, 0, 0, 2, &a, &b, NoFileData),
         kZovUdsBadValue},
    };
    for (const auto& c : cases) EXPECT_EQ(c.result, c.expected) << c.label;
    // Only the missing-argument code is ruled out, since there is no ECU here to carry out the
    // deletion.
    EXPECT_NE(api_.RequestFileTransfer(h, kBaud, kNet, 0, p, 2, path, 2, 0, 0, nullptr, nullptr, nullptr),
              kZovUdsMissingArgument)
        << "deleting needs neither sizes nor a data function";
}

// Adds a node that claims the NAME the parameters filter for, a script that answers in its place,
// and a started library with one connected handle.
class ExportsEcuTest : public ExportsTest {
  protected:
    void SetUp() override {
        ExportsTest::SetUp();
        peer_ = std::make_unique<ScriptedPeer>(kEcuAddress, kEcuName);
        ecu_ = std::make_unique<ScriptedEcu>(*peer_, kOwnAddress);
        ASSERT_EQ(api_.Startup(), kZovUdsOk);
        handle_ = Connected();
    }
    void TearDown() override {
        // The library is stopped first, while its peer is still there. The script was built on
        // *peer_, so it goes before the peer.
        ExportsTest::TearDown();
        ecu_.reset();
        peer_.reset();
    }
    std::unique_ptr<ScriptedPeer> peer_;
    std::unique_ptr<ScriptedEcu> ecu_;
    uint32_t handle_ = 0;
};

TEST_F(ExportsEcuTest, WriteDataByIdentifierSendsTheRequest) {
    const uint8_t data[4] = {9, 8, 7, 6};
    // The export blocks until the ECU has answered, so it runs on its own thread while the test's
    // thread plays the ECU.
    auto r = std::async(std::launch::async, [&] {
        return api_.WriteDataByIdentifier(handle_, kBaud, kNet, 2000, paramBytes_.data(), 0xF15A, data, 4);
    });
    // The identifier 0xF15A travels high byte first after the service byte 0x2E, followed by the
    // four data bytes unchanged.
    ecu_->Serve({0x2E, 0xF1, 0x5A, 9, 8, 7, 6}, {0x6E, 0xF1, 0x5A});
    EXPECT_EQ(r.get(), kZovUdsOk);
    // Half the room a record needs: the call fails, but size comes back as the 8 bytes required.
    uint8_t record[4];
    uint32_t size = sizeof record;
    EXPECT_EQ(api_.GetStatus(handle_, 0, &size, record), kZovUdsTooSmall);
    EXPECT_EQ(size, 8u);
}

TEST_F(ExportsEcuTest, NamedRoutinesFrameTheOptionRecordAndCheckTheReply) {
    const uint8_t option[3] = {0xA1, 0xA2, 0xA3};
    // The reply's length reaches the caller also when its prefix disagrees; the bytes do not.
    const struct {
        const char* label;
        V answer;
        int32_t result;
        uint32_t replyLength;
        V reply;
    } cases[] = {
        {"framed", {0x71, 0x01, 0x03, 0x00, 0x00, 0x02, 0xBB, 0xCC}, kZovUdsOk, 2, {0xBB, 0xCC, 0, 0, 0, 0, 0, 0}},
        {"prefix disagrees", {0x71, 0x01, 0x03, 0x00, 0x00, 0x05, 0xBB, 0xCC}, kZovUdsRoutineLength, 2, V(8, 0)},
        {"no prefix", {0x71, 0x01, 0x03, 0x00, 0x00}, kZovUdsRoutineLength, 8, V(8, 0)},
        {"refused", {0x7F, 0x31, 0x22}, kZovUdsNegativeBase + 0x22, 8, V(8, 0)},
    };
    // After the four bytes that echo the routine comes a two-byte length. In the framed answer it
    // says 2 and two bytes follow. Where it says 5, the caller learns of the 2 that came, but gets
    // none of them. A single byte after the echo cannot hold a length, so replyLength keeps its 8,
    // as it does for a refusal.
    for (const auto& c : cases) {
        // Fresh zeros and a full length each round make it visible when a failed call has left
        // either one untouched.
        uint8_t reply[8] = {};
        uint32_t replyLength = sizeof reply;
        auto r = std::async(std::launch::async, [&] {
            return api_.RoutineControlCheckFile(handle_, kBaud, kNet, 2000, paramBytes_.data(), option, 3, reply,
                                                &replyLength);
        });
        // The caller passes only the three option bytes; the export puts routine 0x0300 and the
        // length 0x0003 in front of them.
        ecu_->Serve({0x31, 0x01, 0x03, 0x00, 0x00, 0x03, 0xA1, 0xA2, 0xA3}, c.answer);
        EXPECT_EQ(r.get(), c.result) << c.label;
        EXPECT_EQ(replyLength, c.replyLength) << c.label;
        EXPECT_EQ(V(reply, reply + 8), c.reply) << c.label;
    }
    uint8_t reply[4];
    uint32_t replyLength = sizeof reply;
    // Argument 2 becomes the sub-function and the routine is 0x0303. Only the first option byte
    // goes out, as the length 1 says. A reply whose prefix is 0 is valid and brings replyLength
    // from 4 down to 0.
    auto install = std::async(std::launch::async, [&] {
        return api_.RoutineControlActivateParameter(handle_, kBaud, kNet, 2000, paramBytes_.data(), 2, option, 1,
                                                    reply, &replyLength);
    });
    ecu_->Serve({0x31, 0x02, 0x03, 0x03, 0x00, 0x01, 0xA1}, {0x71, 0x02, 0x03, 0x03, 0x00, 0x00});
    EXPECT_EQ(install.get(), kZovUdsOk);
    EXPECT_EQ(replyLength, 0u);
}

// The host's four CAN functions, here passed on to the driver.
int32_t ExportedHostOpen(uint32_t* handle, uint32_t net, uint32_t baud) {
    int32_t h = 0;
    // Each step runs only if the one before returned 0, so the first failure is what the caller
    // gets.
    int32_t r = canOpen(net, 0, 0, 0, 0, "host", nullptr, nullptr, &h);
    // The driver call takes an index, not the rate itself, hence the conversion.
    if (r == 0) r = canSetBaudrateForce(h, BaudIndexFor(baud));
    if (r == 0) r = canSetTimeout(h, 0, 10);
    *handle = uint32_t(h);
    return r;
}
int32_t ExportedHostClose(uint32_t handle) { return canClose(int32_t(handle)); }
int32_t ExportedHostRead(uint32_t handle, CMSG* m) {
    // In and out for the driver: room for one message on entry, the number read on return.
    int32_t n = 1;
    return canRead(int32_t(handle), m, &n);
}
int32_t ExportedHostWrite(uint32_t handle, const CMSG* m) {
    // The driver takes a pointer it may write through, so it gets a copy and the caller's const
    // message stays as it is.
    CMSG copy = *m;
    int32_t n = 1;
    return canSend(int32_t(handle), &copy, &n);
}

TEST_F(ExportsEcuTest, HostFunctionsCarryTheActions) {
    // Callbacks are examined only by the startup that really starts the library, so the one made
    // in SetUp must be undone first. That also ends the handle from SetUp, and a new one is
    // connected below.
    ASSERT_EQ(api_.Cleanup(), kZovUdsOk);
    const CanCallbacks host{ExportedHostOpen, ExportedHostClose, ExportedHostRead, ExportedHostWrite};
    ASSERT_EQ(api_.StartupGeneric(&host), kZovUdsOk);
    handle_ = Connected();
    const uint8_t data[1] = {0x01};
    auto r = std::async(std::launch::async, [&] {
        return api_.WriteDataByIdentifier(handle_, kBaud, kNet, 2000, paramBytes_.data(), 0x0101, data, 1);
    });
    ecu_->Serve({0x2E, 0x01, 0x01, 0x01}, {0x6E, 0x01, 0x01});
    EXPECT_EQ(r.get(), kZovUdsOk);
}

TEST_F(ExportsEcuTest, NameInformationListsTheClaimedNodes) {
    // Room for four entries of 28 bytes. count says so on entry and returns the number of nodes
    // listed, here 1. Within an entry the NAME comes first in little-endian order and the address
    // is at byte 26.
    uint8_t entries[4 * 28];
    uint32_t count = 4;
    EXPECT_EQ(api_.GetNameInformation(handle_, kBaud, kNet, 0, paramBytes_.data(), 0, entries, &count), kZovUdsOk);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(Platform::LoadLE64(entries), kEcuName);
    EXPECT_EQ(entries[26], kEcuAddress);
    EXPECT_EQ(entries[27], 1);
}

}  // namespace
}  // namespace Zov::UdsDownload::Test
