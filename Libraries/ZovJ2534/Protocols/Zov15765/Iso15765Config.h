#pragma once
// Per-handle configuration of the ISO 15765 protocol library and its result codes.

#include "Zov/J2534/Iso15765Params.h"

#include <cstdint>

namespace Zov::Iso15765 {

// Result codes (family 3).
inline constexpr uint32_t kNegResponse = 0x30001;
inline constexpr uint32_t kInvalidSize = 0x30002;
inline constexpr uint32_t kUndefinedService = 0x30003;
inline constexpr uint32_t kUnknownProtocolId = 0x30004;
inline constexpr uint32_t kUnknownIoctlId = 0x30005;
inline constexpr uint32_t kNullParameter = 0x30006;
inline constexpr uint32_t kInvalidConfigCall = 0x30007;
inline constexpr uint32_t kUnknownProtocol = 0x30008;
inline constexpr uint32_t kTimeout = 0x30009;
inline constexpr uint32_t kWrongSequenceNumber = 0x3000A;

// The wait for the answer after a response pending when the configuration names none: the
// default P2*max of ISO 14229-2.
inline constexpr uint32_t kDefaultResponsePendingMs = 5000;

// SET_CONFIG parameter ids, as the engine sends them.
namespace Param = ::Iso15765Param;

struct HandleConfig {
    uint32_t dataRate = 100000;
    uint32_t bitSamplePoint = 80;
    uint32_t syncJumpWidth = 15;
    uint32_t blockSize = 0;
    uint32_t stmin = 0;
    uint32_t txSeparationMs = 0;
    uint32_t extendedAddress = 0xFF;
    uint32_t requestId = 0x580;
    uint32_t responseId = 0x581;
    uint32_t extendedAddressing = 0;
    uint32_t ids29Bit = 0;
    uint32_t exactLength = 1;
    uint32_t reserved6 = 0;
    uint32_t keepAliveInQueue = 0;
    uint32_t receiveOnly = 0;
    uint32_t transportInInterface = 0;
    uint32_t sendServiceFF = 0;
    uint32_t responsePendingMs = 0;  // P2*max; 0: kDefaultResponsePendingMs
    uint32_t responseTimeoutMs = 0;  // P2max; 0: the driver's receive time-out

    // The field a SET_CONFIG parameter sets, or null for an unknown id.
    uint32_t* Field(uint32_t id);
};

// The SET_CONFIG input: a count and a pointer to that many {parameter, value} records.
struct SConfig {
    uint32_t parameter;
    uint32_t value;
};
struct SConfigList {
    uint32_t count;
    SConfig* records;
};

}  // namespace Zov::Iso15765
