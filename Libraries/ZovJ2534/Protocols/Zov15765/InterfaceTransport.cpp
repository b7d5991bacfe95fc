/*
 * Builds the sixteen-value records that make a CAN interface run the ISO 15765-2 transport, and
 * sends them through the driver. Switching on takes three setting records and then the switch
 * itself; switching off takes one record. Values not named in a record's initialiser are zero.
 * Nothing is remembered here, so the caller supplies the net flag each time.
 */
#include "InterfaceTransport.h"

#include "Zov/IsoTp/IsoTp.h"
#include "Zov/J2534/ZovCanDrvApi.h"

namespace Zov::Iso15765 {
namespace {

namespace IsoTp = Zov::J2534::IsoTp;

constexpr uint32_t kInstructionTransport = 183;
constexpr uint32_t kTransportSetting = 4, kTransportSwitch = 5;
constexpr uint32_t kTransportTransmitId = 1, kTransportReceiveId = 2, kTransportFrame = 3;
constexpr uint32_t kTransportFiller = 0xFF;

using TransportRecord = uint32_t[16];

// The record through the driver's second instruction entry, which only objects of the access
// class have (another object has no driver to give it to).
uint32_t TransportInstruction2(IZovCanDrvApi* can, const TransportRecord& record) {
    auto* api = dynamic_cast<CZovCanDrvApi*>(can);
    return api ? api->canInstruction2(record) : KVADRALIB_CANT_LOAD_ZOVCANDRVDLL;
}

// Puts the identifier in slots 4 to 7, highest byte first: 0x7E0 becomes 0, 0, 0x07, 0xE0.
void PutTransportIdentifier(TransportRecord& record, uint32_t id) {
    for (int i = 0; i < 4; ++i) record[4 + i] = (id >> (24 - 8 * i)) & 0xFF;
}

}  // namespace

uint32_t TransportNetFlag(IZovCanDrvApi* can) { return can->GetNet() != 21 ? 1 : 0; }

uint32_t InterfaceTransportOn(IZovCanDrvApi* can, uint32_t requestId, uint32_t responseId, uint32_t netFlag,
                              bool ids29) {
    const uint32_t n = netFlag ? 1 : 0;
    // Adds 4 for the net flag and 1 for 29-bit identifiers, so both together give 0x85 here and 5
    // in the flow control record.
    const uint32_t f = (n ? 0x84u : 0x80u) + (ids29 ? 1u : 0u);
    const uint32_t g = (n ? 4u : 0u) + (ids29 ? 1u : 0u);
    TransportRecord transmit = {kInstructionTransport, kTransportSetting, kTransportTransmitId, f};
    PutTransportIdentifier(transmit, requestId);
    transmit[8] = IsoTp::FlowControlPci(IsoTp::FlowStatus::kContinue);
    TransportRecord receive = {kInstructionTransport, kTransportSetting, kTransportReceiveId, f};
    PutTransportIdentifier(receive, responseId);
    // A first frame has type 1 in the high nibble, which gives 0x10.
    receive[8] = uint32_t(IsoTp::FrameType::kFirst) << 4;
    TransportRecord flowControl = {kInstructionTransport, kTransportSetting, kTransportFrame, g};
    for (int i = 9; i < 16; ++i) flowControl[i] = kTransportFiller;
    const TransportRecord on = {kInstructionTransport, kTransportSwitch, 1, n};
    // The switch goes last, so a refused setting leaves it unsent; settings already accepted are
    // not taken back.
    if (uint32_t r = TransportInstruction2(can, transmit)) return r;
    if (uint32_t r = can->canInstruction(receive)) return r;
    if (uint32_t r = can->canInstruction(flowControl)) return r;
    return can->canInstruction(on);
}

uint32_t InterfaceTransportOff(IZovCanDrvApi* can, uint32_t netFlag) {
    const TransportRecord off = {kInstructionTransport, kTransportSwitch, 0, netFlag ? 1u : 0u};
    return can->canInstruction(off);
}

}  // namespace Zov::Iso15765
