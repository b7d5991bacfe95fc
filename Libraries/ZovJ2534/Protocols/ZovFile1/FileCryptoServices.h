#pragma once
// File encryption and checksums: the services 0x501 to 0x505 and the rest of their range.

#include "Channel.h"

namespace Zov::File1 {

inline constexpr uint32_t kCryptoRangeFirst = 0x500;
inline constexpr uint32_t kCryptoRangeLast = 0x5FF;

// Any id of the range: stores the service's answer or the range's error answer (tag 0x5FE);
// the call's result stays 0.
void FileCryptoService(ServiceCall& call);

}  // namespace Zov::File1
