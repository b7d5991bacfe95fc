/*
 * Maps SET_CONFIG parameter ids to the fields of a handle's configuration, so that one lookup
 * serves reading and writing alike.
 */
#include "Iso15765Config.h"

namespace Zov::Iso15765 {

// The pointer leads into this object and is valid only as long as it lives. Values are not checked
// here: whoever writes through it stores them as they come.
uint32_t* HandleConfig::Field(uint32_t id) {
    switch (id) {
        case Param::DATA_RATE: return &dataRate;
        case Param::BIT_SAMPLE_POINT: return &bitSamplePoint;
        case Param::SYNC_JUMP_WIDTH: return &syncJumpWidth;
        case Param::ISO15765_BS: return &blockSize;
        case Param::ISO15765_STMIN: return &stmin;
        case Param::TX_SEPARATION_MS: return &txSeparationMs;
        case Param::EXTENDED_ADDRESS: return &extendedAddress;
        case Param::REQUEST_ID: return &requestId;
        case Param::RESPONSE_ID: return &responseId;
        case Param::EXTENDED_ADDRESSING: return &extendedAddressing;
        case Param::IDS_29_BIT: return &ids29Bit;
        case Param::EXACT_LENGTH_FRAMES: return &exactLength;
        case Param::RESERVED_10006: return &reserved6;
        case Param::KEEP_ALIVE_IN_QUEUE: return &keepAliveInQueue;
        case Param::RECEIVE_ONLY: return &receiveOnly;
        case Param::TRANSPORT_IN_INTERFACE: return &transportInInterface;
        case Param::SEND_SERVICE_FF: return &sendServiceFF;
        case Param::RESPONSE_PENDING_MS: return &responsePendingMs;
        case Param::RESPONSE_TIMEOUT_MS: return &responseTimeoutMs;
        // Callers must test for null before they use the result, since an unknown id has no field.
        default: return nullptr;
    }
}

}  // namespace Zov::Iso15765
