#include "Iso15765Config.h"

namespace Zov::Iso15765 {

uint32_t* HandleConfig::Field(uint32_t id) {
    switch (id) {
        case Param::kDataRate: return &dataRate;
        case Param::kBitSamplePoint: return &bitSamplePoint;
        case Param::kSyncJumpWidth: return &syncJumpWidth;
        case Param::kBlockSize: return &blockSize;
        case Param::kStmin: return &stmin;
        case Param::kTxSeparationMs: return &txSeparationMs;
        case Param::kExtendedAddress: return &extendedAddress;
        case Param::kRequestId: return &requestId;
        case Param::kResponseId: return &responseId;
        case Param::kExtendedAddressing: return &extendedAddressing;
        case Param::kIds29Bit: return &ids29Bit;
        case Param::kExactLength: return &exactLength;
        case Param::kReserved6: return &reserved6;
        case Param::kKeepAliveInQueue: return &keepAliveInQueue;
        case Param::kReceiveOnly: return &receiveOnly;
        case Param::kTransportInInterface: return &transportInInterface;
        case Param::kSendServiceFF: return &sendServiceFF;
        default: return nullptr;
    }
}

}  // namespace Zov::Iso15765
