#pragma once
// The ISO 15765-2 transport that some CAN interfaces do themselves. Switched on, the interface
// answers each first frame of the ECU on the response identifier with a flow control frame on
// the request identifier; the library still reads every frame of the answer, but sends no flow
// control of its own. It is driven by instruction 183 records of sixteen values, the first of
// them through the driver's second instruction entry (CZovCanDrvApi::canInstruction2).

#include <cstdint>

class IZovCanDrvApi;

namespace Zov::Iso15765 {

// The net flag of the records: 1 on every net but 21. SET_CONFIG switches the transport on
// with 0 in its place; the receive filter's re-switch and every switch off carry this one.
uint32_t TransportNetFlag(IZovCanDrvApi* can);

// The interface's transport on for the request and response identifiers (29-bit with `ids29`),
// with the net flag `netFlag` (0 or 1): the transmit identifier, the receive identifier, the flow
// control frame, then on; stops at the first record the interface refuses and answers its code.
uint32_t InterfaceTransportOn(IZovCanDrvApi* can, uint32_t requestId, uint32_t responseId, uint32_t netFlag,
                              bool ids29);
uint32_t InterfaceTransportOff(IZovCanDrvApi* can, uint32_t netFlag);

}  // namespace Zov::Iso15765
