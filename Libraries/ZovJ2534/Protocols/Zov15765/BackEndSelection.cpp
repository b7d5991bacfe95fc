/*
 * The first interface kind that claims the net decides: D-PDU API, then RP1210, then the device
 * map.
 */
#include "BackEndSelection.h"

#include "DPduBackEnd.h"
#include "DeviceMap.h"
#include "J2534BackEnd.h"
#include "Rp1210BackEnd.h"

namespace Zov::Iso15765 {

BackEndChoice ChooseBackEnd(uint32_t net, bool iso14230, uint32_t baudRate) {
    BackEndChoice choice;
    if (IsDPduNet(net)) {
        choice.result = ConnectDPdu(iso14230, baudRate, choice.backEnd);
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
        // On failure backEnd stays null, so a caller has to check result before it takes null to
        // mean the CAN driver.
        if (choice.result == 0) choice.backEnd = std::move(j2534);
    }
    return choice;
}

}  // namespace Zov::Iso15765
