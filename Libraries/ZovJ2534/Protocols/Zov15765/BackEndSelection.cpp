#include "BackEndSelection.h"

#include "DeviceMap.h"
#include "J2534BackEnd.h"
#include "Rp1210BackEnd.h"

namespace Zov::Iso15765 {
namespace {

constexpr uint32_t kDpduNetCan = 102, kDpduNetKLine = 104;
constexpr uint32_t kNoDpduApi = 0x30014;

}  // namespace

BackEndChoice ChooseBackEnd(uint32_t net, bool iso14230, uint32_t baudRate) {
    BackEndChoice choice;
    if (net == kDpduNetCan || net == kDpduNetKLine) {
        // The D-PDU API back-end is not part of this library yet: such nets are refused rather
        // than quietly served by the CAN driver.
        choice.result = kNoDpduApi;
        return choice;
    }
    if (IsRp1210Net(net)) {
        choice.backEnd = MakeRp1210BackEnd(net);
        return choice;
    }
    if (const auto device = FindIsoDevice(net)) {
        auto j2534 = std::make_shared<J2534BackEnd>(device->name, device->protocolId, iso14230);
        // A mapped device that cannot be opened is reported, never replaced by another interface.
        choice.result = j2534->Connect(baudRate);
        if (choice.result == 0) choice.backEnd = std::move(j2534);
    }
    return choice;
}

}  // namespace Zov::Iso15765
