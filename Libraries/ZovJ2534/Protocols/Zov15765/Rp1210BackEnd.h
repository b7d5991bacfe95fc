#pragma once
// The RP1210 back-end: nets 150 and 151 on "ActiaM32.dll", 153 and 154 on "Atal32.dll" (the
// first and second channel of each). One object per net keeps the library and up to five
// clients; handles with the same addressing share a client. The libraries carry ISO 15765 only:
// the K-Line requests of an ISO 14230 handle on these nets go to the CAN driver.

#include "BackEnd.h"

#include <memory>

namespace Zov::Iso15765 {

inline bool IsRp1210Net(uint32_t net) { return net == 150 || net == 151 || net == 153 || net == 154; }

// The back-end of a handle on an RP1210 net (the net's object is made on first use; the
// library is loaded and a client connected at the handle's first configuration).
std::shared_ptr<BackEnd> MakeRp1210BackEnd(uint32_t net);

}  // namespace Zov::Iso15765
