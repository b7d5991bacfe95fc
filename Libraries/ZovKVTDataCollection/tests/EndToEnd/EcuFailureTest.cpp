// ECUs that let the tester down: one that stays silent, and one whose process dies in the
// middle of a segmented answer. Both end the service with the protocol's error, never with a
// partial answer, and the stack serves the next request once an ECU answers again.

#include "EndToEnd/EcuProgram.h"
#include "EndToEnd/EndToEndFixture.h"

#include <chrono>
#include <csignal>
#include <thread>

namespace EndToEnd {
namespace {

using namespace std::chrono_literals;

using EcuFailures = SampleEcu;

TEST_F(EcuFailures, ASilentEcuIsATimeOutError) {
    StartEcu("22F1A0 = -\n" + Hardware1Table());
    const std::optional<Thrown> error = ErrorOf([&] { Run(IndexOf(u"ReadEcuStatus")); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind, "protocol");

    // The channel stays usable: the next service is answered (neither late frames nor a break
    // meant for the timed-out read reach it).
    KVTDataResponseList responses;
    const std::optional<Thrown> next = ErrorOf([&] { responses = Run(IndexOf(u"ReadHardwareVersion")); });
    ASSERT_FALSE(next) << next->kind << " 0x" << std::hex << next->code;
    ASSERT_EQ(responses.size(), 1u);
    EXPECT_EQ(ValueAt(responses.front(), {u"HardwareVersion"}), u"H01");
}

TEST_F(EcuFailures, AnEcuThatDiesMidTransferIsAnErrorNotAPartialAnswer) {
    // 7 DTC records (31 bytes: a first frame and 4 consecutive frames), which the tester asks
    // to come 100 ms apart, so that the whole answer would still arrive within P2 (500 ms):
    // the ECU program is killed as soon as its first frame is on the bus.
    std::string records;
    for (int i = 0; i < 7; ++i) records += "01000008";
    EcuFrameWatch watch;
    ASSERT_TRUE(watch.Open());
    EcuProgram program("1902* = 5902FF" + records + "\n" + Hardware1Table());
    ASSERT_TRUE(program.Started()) << program.Error();
    Zov::Platform::ChildProcess* ecu = program.Process();

    // The program answers once it has opened its node.
    std::optional<Thrown> error;
    for (int attempt = 0; attempt < 100; ++attempt) {
        error = ErrorOf([&] { Run(IndexOf(u"ReadHardwareVersion")); });
        if (!error) break;
    }
    ASSERT_FALSE(error) << "the simulator program did not answer";

    bool killedMidTransfer = false;
    std::thread killer([&] {
        killedMidTransfer = watch.Wait(10s) && ecu->Kill(SIGKILL);
    });
    error = ErrorOf([&] {
        Run(IndexOf(u"ReadDtcByStatusMask"), {{{u"DtcStatusMask"}, u"8"}, {{u"#ISO_15765_2.CP_StMin"}, u"100"}});
    });
    killer.join();
    if (!killedMidTransfer) ecu->Kill(SIGKILL);
    EXPECT_TRUE(ecu->Wait(10s));
    EXPECT_TRUE(killedMidTransfer) << "no first frame seen";
    ASSERT_TRUE(error) << "a partial answer was decoded";
    EXPECT_EQ(error->kind, "protocol");

    // Another ECU on the net: the stack goes on serving.
    StartEcu(Hardware1Table());
    KVTDataResponseList responses = Run(IndexOf(u"ReadEcuStatus"));
    ASSERT_EQ(responses.size(), 1u);
    EXPECT_EQ(ValueAt(responses.front(), {u"EcuStatus", u"SupplyVoltage"}), u"12.340000");
}

}  // namespace
}  // namespace EndToEnd
