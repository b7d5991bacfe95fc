// The J2534 back-end against the stand-in J2534 library: binding, device sharing, failures.

#include "FakeJ2534Control.h"
#include "Zov44J32Api.h"

#include <cstdlib>
#include <memory>

namespace {

// Drives back-end objects against a scripted J2534 library and compares the calls that reached it,
// line by line, with what sharing a device should cause. The fixture is built anew for each test,
// and building the fake resets it, so a test starts with an empty log. Reading the log empties it
// too, so an expected list holds just the calls since the previous look.
class BackEndTest : public ::testing::Test {
protected:
    FakeJ2534 fake;
};

TEST_F(BackEndTest, ObjectsNamingOneDeviceOpenItOnceAndTheLastClosesIt) {
    CZov44J32Api first("DEV", 0x9001), second("DEV", 0x9002), other("OTHER", 0x9001);
    ASSERT_EQ(first.Open("DEV", 0x9001, 0x800, 500000), 0u);
    ASSERT_EQ(second.Open("DEV", 0x9002, 0x800, 250000), 0u);
    ASSERT_EQ(other.Open("OTHER", 0x9001, 0x800, 500000), 0u);
    EXPECT_EQ(fake.Calls(), (Lines{"Open DEV", "Connect DEV 0x9001 0x800 500000", "Connect DEV 0x9002 0x800 250000",
                                   "Open OTHER", "Connect OTHER 0x9001 0x800 500000"}));
    EXPECT_EQ(fake.openDevices(), 2u);
    // DEV still has second as a user, so only the channel goes; the close of second then takes the
    // device along, and OTHER remains as the one open device.
    EXPECT_EQ(first.Close(), 0u);
    EXPECT_EQ(fake.Calls(), (Lines{"Disconnect"}));
    EXPECT_EQ(second.Close(), 0u);
    EXPECT_EQ(fake.Calls(), (Lines{"Disconnect", "Close DEV"}));
    EXPECT_EQ(fake.openDevices(), 1u);
    // Deleting an object closes its channel and, as its last user, the device.
    {
        CZov44J32Api scoped("DEV", 0x9001);
        ASSERT_EQ(scoped.Open("DEV", 0x9001, 0x800, 500000), 0u);
    }
    EXPECT_EQ(fake.Calls(), (Lines{"Open DEV", "Connect DEV 0x9001 0x800 500000", "Disconnect", "Close DEV"}));
}

TEST_F(BackEndTest, AFailedOpenOrConnectLeavesNoDeviceOpen) {
    CZov44J32Api api("DEV", 0x9001);
    fake.setResult("Open", 8);
    EXPECT_EQ(api.Open("DEV", 0x9001, 0x800, 500000), 8u);
    EXPECT_EQ(fake.Calls(), (Lines{"Open DEV"}));
    fake.setResult("Connect", 0x1234);
    // Here the device does open before the connect fails, so the back-end has to close it again;
    // there is no channel to disconnect.
    EXPECT_EQ(api.Open("DEV", 0x9001, 0x800, 500000), 0x1234u);
    EXPECT_EQ(fake.Calls(), (Lines{"Open DEV", "Connect DEV 0x9001 0x800 500000", "Close DEV"}));
    EXPECT_EQ(fake.openDevices(), 0u);
    EXPECT_FALSE(api.IsOpen());

    // A failed connect on a device that another object uses keeps the device open.
    CZov44J32Api user("DEV", 0x9001);
    ASSERT_EQ(user.Open("DEV", 0x9001, 0x800, 500000), 0u);
    fake.setResult("Connect", 0x1234);
    // Closing DEV here would cut off the channel that user still holds.
    EXPECT_EQ(api.Open("DEV", 0x9002, 0x800, 500000), 0x1234u);
    EXPECT_EQ(fake.openDevices(), 1u);
}

TEST_F(BackEndTest, CallsNeedAnOpenChannelAndABoundLibrary) {
    CZov44J32Api api("DEV", 0x9001);
    PASSTHRU_MSG m{};
    uint32_t n = 1, id = 0;
    EXPECT_EQ(api.ReadMsgs(&m, &n, 0), CZov44J32Api::kNotBound);
    ASSERT_TRUE(api.Bind());
    // Binding alone is not enough: without an open channel the channel calls give 2, and the
    // device call below gives 26.
    EXPECT_EQ(api.ReadMsgs(&m, &n, 0), 2u);
    EXPECT_EQ(api.WriteMsgs(&m, &n, 0), 2u);
    EXPECT_EQ(api.StartMsgFilter(1, &m, &m, nullptr, &id), 2u);
    EXPECT_EQ(api.StopPeriodicMsg(1), 2u);
    EXPECT_EQ(api.Ioctl(8, nullptr, nullptr), 2u);
    EXPECT_EQ(api.DeviceIoctl(0x10002, nullptr, &m), 26u);
    EXPECT_EQ(api.Close(), 2u);
    EXPECT_EQ(api.Open("", 0x9001, 0x800, 500000), 1u);
    ASSERT_EQ(api.Open("DEV", 0x9001, 0x800, 500000), 0u);
    EXPECT_EQ(api.Open("DEV", 0x9001, 0x800, 500000), CZov44J32Api::kAlreadyOpen);
    // The two lines are the Open and Connect of the one successful open, so none of the refused
    // calls reached the library.
    EXPECT_TRUE(fake.Calls().size() == 2);
}

// The library is the one of its name: no setting of the environment names another.
TEST_F(BackEndTest, TheLibraryIsBoundByItsName) {
    // If this path were followed, binding would fail and so would the open.
    setenv("ZOV_J2534_LIBRARY", "/no/such/libj2534.so", 1);
    CZov44J32Api api("DEV", 0x9001);
    EXPECT_EQ(api.Open("DEV", 0x9001, 0x800, 500000), 0u);
    // Cleared at once, since the environment is shared by the whole process; the check above is an
    // EXPECT, so this line is reached even when it fails.
    unsetenv("ZOV_J2534_LIBRARY");
    EXPECT_TRUE(api.BindError().empty());
    EXPECT_EQ(fake.Calls(), (Lines{"Open DEV", "Connect DEV 0x9001 0x800 500000"}));
}

}  // namespace
