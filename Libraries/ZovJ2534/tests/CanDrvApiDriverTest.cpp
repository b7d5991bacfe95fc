// The access class against the stand-in driver: binding, result mapping, the operations with
// behaviour of their own, nets 102/104 and offline mode.

#include "FakeDriverFixture.h"

#include "Zov/J2534/DriverSharedMemory.h"
#include "Zov/Platform/SharedMemory.h"

#include <unistd.h>

#include <array>

namespace {

struct BindingCase {
    const char* driver;
    uint32_t result;
    const char* text;  // part of the failure text; empty: none expected
};

TEST_F(FakeDriverTest, BindingFollowsTheDriversFunctionSet) {
    const BindingCase cases[] = {
        {"ZovCanDrvFake", 0, ""},
        // The write entry falls back to canWrite; without both the driver cannot be used.
        {"ZovCanDrvFakeNoConfirmed", 0, ""},
        {"ZovCanDrvFakeNoWrite", KVADRALIB_INTERFACEFUNCTION_UNKNOWN, "GetProcAddress canWrite (ZovCanDrvFakeNoWrite)"},
        // canGetCanLevel and canSetTxTimeout are optional: their text, but the driver binds.
        {"ZovCanDrvFakeNoOptional", 0, "GetProcAddress canSetTxTimeout"},
        {"ZovCanDrvFakeNoOwner", KVADRALIB_INTERFACEFUNCTION_UNKNOWN, "GetProcAddress canSetOwner"},
        {"NoSuchDriver", KVADRALIB_CANT_LOAD_ZOVCANDRVDLL, "LoadLibrary(NoSuchDriver) failed"},
    };
    for (const auto& c : cases) {
        CZovCanDrvApi api(c.driver);
        EXPECT_EQ(api.LoadDriver(), c.result) << c.driver;
        const std::string text = api.LastErrorText();
        if (*c.text)
            EXPECT_NE(text.find(c.text), std::string::npos) << c.driver << ": " << text;
        else
            EXPECT_EQ(text, "") << c.driver;
    }
}

TEST_F(FakeDriverTest, AbsentOptionalFunctionsFailOnlyTheirOwnOperations) {
    CZovCanDrvApi api("ZovCanDrvFakeNoOptional");
    OpenOn(api, 1);
    double level = 0;
    uint32_t value = 0;
    EXPECT_EQ(api.canGetCanLevel(0, 0, &level, &value), KVADRALIB_CANT_LOAD_ZOVCANDRVDLL);
    EXPECT_EQ(api.canSetTxTimeout(10), KVADRALIB_CANT_LOAD_ZOVCANDRVDLL);
    EXPECT_EQ(api.canSetTimeout(0, 10), 0u);
    // Without a loaded driver every operation answers "cannot load".
    CZovCanDrvApi unbound("ZovCanDrvFake");
    CMSG f{};
    int32_t n = 1;
    EXPECT_EQ(unbound.canSend(&f, &n), KVADRALIB_CANT_LOAD_ZOVCANDRVDLL);
    EXPECT_EQ(unbound.canOpen(1, 0, 0, 0, 0), KVADRALIB_CANT_LOAD_ZOVCANDRVDLL);
}

TEST_F(FakeDriverTest, DriverResultsMapIntoTheFamily) {
    CZovCanDrvApi api("ZovCanDrvFake");
    OpenOn(api, 1);
    CMSG f{};
    int32_t n = 1;
    // -1 from canRead is the ordinary "nothing came": its code, and no text.
    SetResult("canRead", -1);
    EXPECT_EQ(api.canRead(&f, &n), KVADRALIB_RX_TIMEOUT);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(api.LastErrorText(), "");
    SetResult("canSend", -2);
    EXPECT_EQ(api.canSend(&f, &n), KVADRALIB_TX_TIMEOUT);
    EXPECT_NE(api.LastErrorText().find("canSend(0xF801) returns -2!"), std::string::npos) << api.LastErrorText();
    SetResult("canClearBuffer", -500);
    EXPECT_EQ(api.canClearBuffer(), 0x101F4u);
    SetResult("canSetFilterMode", -65536);
    EXPECT_EQ(api.canSetFilterMode(1), KVADRALIB_NOSUCCESS);
    SetResult("canEnableAllIds", -501);
    EXPECT_EQ(api.canEnableAllIds(true), uint32_t(-501));
    EXPECT_NE(api.LastErrorText().find("Error from ZovCanDrv.dll (0xFFFFFE0B) not mapped!"), std::string::npos);
    SetResult("canRead", -3);
    n = 1;
    EXPECT_EQ(api.canRead(&f, &n), 0x10003u);
    EXPECT_NE(api.LastErrorText().find("canRead(0xF801"), std::string::npos);
}

TEST_F(FakeDriverTest, Nets102And104AnswerWithoutTheDriver) {
    CZovCanDrvApi api("ZovCanDrvFake");
    OpenOn(api, 104);  // canOpen still reaches the driver
    EXPECT_EQ(Calls("canOpen"), 1);
    CMSG f{};
    int32_t n = 1;
    uint8_t record[64] = {};
    const uint32_t instruction[6] = {101, 0, 0, 11, 0, 11};
    EXPECT_EQ(api.canSend(&f, &n), KVADRALIB_NOSUCCESS);
    EXPECT_EQ(api.canRead(&f, &n), KVADRALIB_NOSUCCESS);
    EXPECT_EQ(api.canStatus(record), KVADRALIB_NOSUCCESS);
    EXPECT_EQ(api.canInstruction(instruction), KVADRALIB_NOSUCCESS);
    EXPECT_EQ(api.canGetBusloadExtended(record), KVADRALIB_NOSUCCESS);
    EXPECT_EQ(api.canSetBaudrate(2), 0u);
    EXPECT_EQ(api.canWrite(&f, &n), 0u);
    EXPECT_EQ(api.canSetTxDelay(5), 0u);
    EXPECT_EQ(Calls("canSend") + Calls("canRead") + Calls("canSetBaudrateForce") + Calls("canInstruction") +
                  Calls("canConfirmedTransmit") + Calls("canSetTxDelay"),
              0);
    int32_t devices = 0;
    EXPECT_EQ(api.canGetNumberOfConnectedDevices(&devices), 0u);  // no net check
    EXPECT_EQ(Calls("canGetNumberOfConnectedDevices"), 1);
}

TEST_F(FakeDriverTest, RepeatedInstructionsReachTheDriverOnceUntilTheNextOpen) {
    CZovCanDrvApi api("ZovCanDrvFake");
    OpenOn(api, 1);
    const uint32_t receive[6] = {101, 0, 0, 11, 0, 11};
    EXPECT_EQ(api.canInstruction(receive), 0u);
    EXPECT_EQ(api.canInstruction(receive), 0u);
    EXPECT_EQ(Calls("canInstruction"), 1);
    ASSERT_EQ(api.canOpen(1, 0, 0, 0, 0), 0u);
    // The handle open before is closed first, with its status thread: nothing stays open behind
    // the object.
    EXPECT_EQ(Log(), (std::vector<std::string>{"canOpen", "canInstruction 65 0 0 B 0 B", "canClose", "canOpen"}));
    EXPECT_EQ(api.canInstruction(receive), 0u);
    EXPECT_EQ(Calls("canInstruction"), 2);
    EXPECT_EQ(api.canInstruction(nullptr), KVADRALIB_INVALID_PARAMETER);
    // A failing instruction is tried three times.
    SetResult("canInstruction", -6);
    const uint32_t other[6] = {101, 0, 1, 2, 3, 4};
    EXPECT_EQ(api.canInstruction(other), 0x10006u);
    EXPECT_EQ(Calls("canInstruction"), 5);
}

// The second instruction entry: the block up to three times until the driver takes it, then
// the driver's last answer in the family; without the entry, a block or a driver that can take
// it, what the common frame answers.
struct Instruction2Case {
    const char* name;
    const char* driver;
    uint32_t net;
    int32_t result;    // of the driver's first `failures` calls; the later ones answer 0
    int failures;
    bool offline;
    bool withBlock;
    uint32_t answer;
    int calls;  // of the driver's entry
};

class CanInstruction2 : public FakeDriverTest, public ::testing::WithParamInterface<Instruction2Case> {};

TEST_P(CanInstruction2, TriesThreeTimesAndMapsTheLastAnswer) {
    const Instruction2Case& c = GetParam();
    CZovCanDrvApi api(c.driver);
    OpenOn(api, c.net);
    if (c.offline) {
        ASSERT_EQ(api.SetOfflineMode(true), 0u);
    }
    SetResultForCalls("canInstruction2", c.result, c.failures);
    const uint32_t block[16] = {183, 4, 1, 0x84, 0, 0, 7, 0xE0, 0x30};
    EXPECT_EQ(api.canInstruction2(c.withBlock ? block : nullptr), c.answer);
    EXPECT_EQ(Calls("canInstruction2"), c.calls);
    EXPECT_EQ(Calls("canInstruction"), 0);
    if (c.calls) {
        EXPECT_EQ(Log().back(), "canInstruction2 B7 4 1 84 0 0 7 E0 30 0 0 0 0 0 0 0");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Answers, CanInstruction2,
    ::testing::Values(
        Instruction2Case{"TakenAtOnce", "ZovCanDrvFake", 1, 0, 0, false, true, 0, 1},
        Instruction2Case{"TakenAtTheThirdTry", "ZovCanDrvFake", 1, -6, 2, false, true, 0, 3},
        Instruction2Case{"GeneralFailure", "ZovCanDrvFake", 1, -65536, 3, false, true, KVADRALIB_NOSUCCESS, 3},
        Instruction2Case{"RefusedAsNotSupported", "ZovCanDrvFake", 1, -6, 3, false, true, 0x10006, 3},
        Instruction2Case{"LowestMappedResult", "ZovCanDrvFake", 1, -500, 3, false, true, 0x101F4, 3},
        Instruction2Case{"UnmappedResultAsItIs", "ZovCanDrvFake", 1, -501, 3, false, true, uint32_t(-501), 3},
        Instruction2Case{"PositiveResultAsItIs", "ZovCanDrvFake", 1, 7, 3, false, true, 7, 3},
        Instruction2Case{"NoBlock", "ZovCanDrvFake", 1, 0, 0, false, false, KVADRALIB_INVALID_PARAMETER, 0},
        Instruction2Case{"Net102", "ZovCanDrvFake", 102, 0, 0, false, true, KVADRALIB_NOSUCCESS, 0},
        Instruction2Case{"Net104", "ZovCanDrvFake", 104, 0, 0, false, true, KVADRALIB_NOSUCCESS, 0},
        Instruction2Case{"DriverWithoutTheEntry", "ZovCanDrvFakeNoOptional", 1, 0, 0, false, true,
                         KVADRALIB_CANT_LOAD_ZOVCANDRVDLL, 0},
        Instruction2Case{"Offline", "ZovCanDrvFake", 1, 0, 0, true, true, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FakeDriverTest, SetSTminUsesInstruction182OnItsNetsAndTheTransmitDelayElsewhere) {
    {
        CZovCanDrvApi api("ZovCanDrvFake");
        OpenOn(api, 72);
        EXPECT_EQ(api.SetSTmin(5), 0u);
        EXPECT_EQ(Calls("canInstruction"), 1);
        EXPECT_EQ(Calls("canSetTxDelay"), 0);
        EXPECT_EQ(api.SetSTmin(5), 0u);  // cached: values 11 and 11 again
        EXPECT_EQ(Calls("canInstruction"), 1);
    }
    CZovCanDrvApi api("ZovCanDrvFake");
    OpenOn(api, 1);
    EXPECT_EQ(api.SetSTmin(5), 0u);
    EXPECT_EQ(Calls("canSetTxDelay"), 1);
}

// The class keeps a delay the driver refuses: the refusal answers 0 and stays in the text.
TEST_F(FakeDriverTest, ARefusedTransmitDelayAnswers0AndIsKeptByTheClass) {
    CZovCanDrvApi api("ZovCanDrvFake");
    OpenOn(api, 1);
    SetResult("canSetTxDelay", -7);
    EXPECT_EQ(api.canSetTxDelay(3), 0u);
    EXPECT_NE(api.LastErrorText().find("canSetTxDelay(0xF801, 3) returns -7!"), std::string::npos)
        << api.LastErrorText();
    EXPECT_TRUE(api.SoftwareDelay());
    // The same delay again keeps the class's own pacing.
    EXPECT_EQ(api.canSetTxDelay(3), 0u);
    EXPECT_TRUE(api.SoftwareDelay());
    // With its own pacing the class sends through the write entry.
    CMSG f{};
    int32_t n = 1;
    EXPECT_EQ(api.canSend(&f, &n), 0u);
    EXPECT_EQ(Calls("canConfirmedTransmit"), 1);
    EXPECT_EQ(Calls("canSend"), 0);
    // A refused delay of 0 needs no pacing.
    EXPECT_EQ(api.canSetTxDelay(0), 0u);
    EXPECT_FALSE(api.SoftwareDelay());
    // A result outside the family is named in the text; the answer stays 0.
    SetResult("canSetTxDelay", -501);
    EXPECT_EQ(api.canSetTxDelay(6), 0u);
    EXPECT_NE(api.LastErrorText().find("Error from ZovCanDrv.dll (0xFFFFFE0B) not mapped!"), std::string::npos)
        << api.LastErrorText();
    EXPECT_TRUE(api.SoftwareDelay());
    // STmin on a net without instruction 182 goes through the transmit delay: refused, it answers 0.
    EXPECT_EQ(api.SetSTmin(8), 0u);
    EXPECT_TRUE(api.SoftwareDelay());
    SetResult("canSetTxDelay", 0);
    EXPECT_EQ(api.canSetTxDelay(4), 0u);
    EXPECT_FALSE(api.SoftwareDelay());
}

TEST_F(FakeDriverTest, EepromAccessRemembersItsMode) {
    CZovCanDrvApi api("ZovCanDrvFake");
    int32_t access = 7;
    EXPECT_EQ(api.canGetEepromAccess(3, &access), KVADRALIB_CANT_LOAD_ZOVCANDRVDLL);
    OpenOn(api, 1);
    EXPECT_EQ(api.canGetEepromAccess(3, &access), 0u);
    EXPECT_EQ(access, 0);
    EXPECT_EQ(api.RenewEepromAccess(1), 0u);
    EXPECT_EQ(api.canCloseEepromAccess(), 0u);
    EXPECT_EQ(Calls("canGetEepromAccess"), 2);
    EXPECT_EQ(Calls("canCloseEepromAccess"), 1);
}

TEST_F(FakeDriverTest, OfflineObjectsAnswerZeroWithoutADriver) {
    CZovCanDrvApi api("NoSuchDriver");
    EXPECT_EQ(api.SetOfflineMode(true), 0u);
    EXPECT_EQ(api.LoadDriver(), 0u);
    EXPECT_EQ(api.canOpen(1, 0, 0, 0, 0), 0u);
    CMSG f{};
    int32_t n = 5;
    uint8_t record[64] = {};
    const uint32_t instruction[6] = {101, 0, 0, 0, 0, 0};
    EXPECT_EQ(api.canSend(&f, &n), 0u);
    EXPECT_EQ(api.canRead(&f, &n), 0u);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(api.canStatus(record), 0u);
    EXPECT_EQ(api.canInstruction(instruction), 0u);
    EXPECT_EQ(api.canSetTxDelay(3), 0u);
    EXPECT_EQ(api.SetSTmin(3), 0u);
    EXPECT_EQ(api.canBreakcanRead(), 0u);
    EXPECT_EQ(api.canClose(), 0u);
    // Switching back binds again: here the driver is missing.
    EXPECT_EQ(api.SetOfflineMode(false), KVADRALIB_CANT_LOAD_ZOVCANDRVDLL);

    // Switching on closes an open handle.
    CZovCanDrvApi open("ZovCanDrvFake");
    OpenOn(open, 1);
    EXPECT_EQ(open.SetOfflineMode(true), 0u);
    EXPECT_EQ(Calls("canClose"), 1);
    EXPECT_EQ(open.GetHandle(), 0);
}

TEST(CanDrvApiInterface, TheBaseAnswersZero) {
    IZovCanDrvApi base;
    CMSG f{};
    int32_t n = 1;
    EXPECT_EQ(base.LoadDriver(), 0u);
    EXPECT_EQ(base.canSend(&f, &n), 0u);
    EXPECT_EQ(base.canRead(&f, &n), 0u);
    EXPECT_EQ(base.GetHandle(), 0);
    EXPECT_EQ(base.SetSTmin(1), 0u);
}

}  // namespace

namespace {

// A table the protocol libraries share is made by the access object's driver: an object whose
// driver cannot be loaded answers that, and no table is made; without an object the driver is
// loaded for the one call.
TEST(DriverSharedMemory, AnObjectWhoseDriverCannotLoadRefusesToMakeTheTable) {
    // A name of its own for each run: the driver keeps a table it made for the machine.
    static int run = 0;
    const std::string name = "ZovDriverSharedMemoryTest." + std::to_string(::getpid()) + "." + std::to_string(++run);
    CZovCanDrvApi missing("NoSuchDriver");
    uint32_t refused = 0;
    EXPECT_EQ(Zov::J2534::OpenDriverSharedMemory(&missing, name, 0x4000, refused), nullptr);
    EXPECT_EQ(refused, KVADRALIB_CANT_LOAD_ZOVCANDRVDLL);
    const auto made = Zov::J2534::OpenDriverSharedMemory(nullptr, name, 0x4000, refused);
    EXPECT_NE(made, nullptr);
    EXPECT_EQ(refused, 0u);
    Zov::Platform::SharedMemory::Remove(name);
}

}  // namespace
