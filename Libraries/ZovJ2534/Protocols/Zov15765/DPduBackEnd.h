#pragma once
// The D-PDU API back-end: nets 102 and 104. One API object per process serves every handle on
// them, in ISO 15765 mode (two logical links on the CAN pins) or ISO 14230 mode (one link on the
// K-Line), as the first handle to connect asks; handles with the same addressing share a link.
// The API does the transport (and on K-Line the wake-up) itself.

#include "BackEnd.h"

#include <memory>

namespace Zov::Iso15765 {

inline bool IsDPduNet(uint32_t net) { return net == 102 || net == 104; }

// Connects a handle to the process's API object, loading and opening the API on first use.
// On success `backEnd` serves the handle.
uint32_t ConnectDPdu(bool iso14230, uint32_t baudRate, std::shared_ptr<BackEnd>& backEnd);

}  // namespace Zov::Iso15765
