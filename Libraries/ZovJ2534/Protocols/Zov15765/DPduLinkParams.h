#pragma once
// The communication parameters of a D-PDU link for a handle's configuration, when two handles
// can share a link, and the API's error codes as this library's results.

#include "DPduTypes.h"
#include "Iso15765Config.h"

#include <vector>

namespace Zov::Iso15765 {

struct DPduParam {
    const char* name;
    uint32_t value;
};

std::vector<DPduParam> DPduLinkParams(const HandleConfig& c, bool iso14230);
bool SameDPduLink(const HandleConfig& a, const HandleConfig& b, bool iso14230);
// Writes `value` into a parameter item's data in the item's own width; false for other types.
bool WriteDPduParam(DPdu::PDU_PARAM_ITEM& item, uint32_t value);
// An error item's code as this library's result.
uint32_t MapDPduLinkError(uint32_t code);

}  // namespace Zov::Iso15765
