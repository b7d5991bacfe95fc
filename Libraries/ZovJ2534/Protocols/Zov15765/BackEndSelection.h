#pragma once
// The back-end of a handle, chosen by its net at connect: the D-PDU API for nets 102 and 104,
// an RP1210 library for nets 150, 151, 153 and 154, a device of the SAE J2534 library for a
// net that the device map names; none (the CAN driver) otherwise.

#include "BackEnd.h"

#include <memory>

namespace Zov::Iso15765 {

struct BackEndChoice {
    uint32_t result = 0;               // a back-end that could not be opened
    std::shared_ptr<BackEnd> backEnd;  // null: the CAN driver
};

BackEndChoice ChooseBackEnd(uint32_t net, bool iso14230, uint32_t baudRate);

}  // namespace Zov::Iso15765
