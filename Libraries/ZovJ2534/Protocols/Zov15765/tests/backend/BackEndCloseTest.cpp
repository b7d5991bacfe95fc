// PClose of a handle that an outside interface library serves: what the library still does on
// the layer's CAN driver access object of the handle. An RP1210 handle has it to itself, as a
// handle of the driver has; a J2534 handle gives back the interface's separation time.

#include "BackEndFixture.h"

namespace Iso15765BackEndTest {
namespace {

struct CloseCase {
    const char* name;
    uint32_t protocol, net, baud;
    std::vector<std::string> steps;  // on the access object (Iso15765Test::LoggingCan::Steps)
    bool transportInInterface = false;  // SET_CONFIG 0x10009 = 1 before the close
};

class BackEndClose : public BackEndFixture, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(BackEndClose, LeavesTheAccessObjectAsItsKindNeeds) {
    const CloseCase& c = GetParam();
    auto logging = std::make_unique<Iso15765Test::LoggingCan>();
    ASSERT_EQ(logging->LoadDriver(), 0u);
    Iso15765Test::LoggingCan& log = *logging;
    can_ = std::move(logging);
    ASSERT_EQ(Connect(c.protocol, c.net, c.baud), 0u);
    if (c.transportInInterface) {
        ASSERT_EQ(SetConfig({{0x10009, 1}}), 0u);
    }
    log.ClearLog();
    EXPECT_EQ(lib_.close(kHandle, can_.get()), 0u);
    EXPECT_EQ(log.Steps(), c.steps);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, BackEndClose,
    ::testing::Values(CloseCase{"Rp1210", 6, 150, 500000, {"delay 0", "close"}},
                      // ISO 14230 handles keep the separation time as it is.
                      CloseCase{"Rp1210KLine", 4, 150, 10400, {"close"}},
                      CloseCase{"J2534", 6, kNetCanChannel2, 500000, {"delay 0"}},
                      CloseCase{"J2534KLine", 4, kNetKLine, 10400, {}},
                      // 0x10009 = 1 is switched off on the access object of every handle first.
                      CloseCase{"Rp1210TransportInTheInterface", 6, 150, 500000, {"transport off", "delay 0", "close"}, true},
                      CloseCase{"J2534TransportInTheInterface", 6, kNetCanChannel2, 500000, {"transport off", "delay 0"}, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace Iso15765BackEndTest
