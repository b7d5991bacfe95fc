#pragma once
// The protocol library interface: what the generic protocol layer (ZovProt) calls in every
// protocol library it loads by name. A protocol library exports the six functions below with
// C linkage; PConfig, POnServiceRequest and PClose are required, the other three optional.
//
// Handles are 1 to 256, given by the layer; a library keeps per-handle state and starts
// clean for a handle number reused after a successful PClose. The CAN driver access object
// belongs to the layer: a library calls its operations (through IZovCanDrvApi's slots only)
// and never deletes it.
//
// Threads: POnServiceRequest of one handle runs on that handle's worker, never twice at once;
// PConfig and the filter functions are serialised by the layer but may run during a request
// of the same handle; POnServiceResponse and PClose run on the caller's thread without any
// lock of the layer. A library guards its per-handle state itself.
//
// Answer conventions (the generic channel relies on them):
// 1. POnServiceRequest result 0, or number 1 of the library's family (its negative-response
//    code): the answer in pResponse is valid. Any other non-zero result: failure, no answer.
// 2. A failure reported through the answer: u32 code (LE) in the first 4 bytes, 8 bytes in
//    all, returned with the negative-response code.
// 3. POnServiceResponse results 0 and 18 (ERR_BUFFER_OVERFLOW): a message was written; 9
//    (ERR_TIMEOUT) and 16 (ERR_BUFFER_EMPTY): none; others are failures.
// 4. A library without POnServiceResponse delivers one message per request: the answer of
//    the last request, whose last 4 bytes are its time stamp (u32 LE).
// 5. Long answers through POnServiceResponse come in pieces of at most 4124 data bytes; a
//    piece followed by more carries a trailing u32 (LE) with the bytes that remained before it.

#include "Zov/J2534/PassThruCodes.h"
#include "Zov/J2534/ZovCanDrvApi.h"

#include <cstdint>

namespace Zov::Platform {
class Event;
}

// The retrigger event shared by the layer and a library for one request (automatic reset).
// The library sets it to make the layer start its time-out anew (response pending, long
// transfer); the layer sets it when its time-out expired, and a library that waits for bus
// traffic includes it in its wait and gives up with its own time-out code when it fires.
using ZovRetriggerEvent = Zov::Platform::Event;

// Configuration ids of PConfig (the IOCTL ids of the pass-through channel, unchanged).
inline constexpr uint32_t kProtConfigSetConfig = Zov::J2534::IOCTL_SET_CONFIG;  // SAE J2534 SET_CONFIG list
inline constexpr uint32_t kProtConfigClearRxBuffer = Zov::J2534::IOCTL_CLEAR_RX_BUFFER;
inline constexpr uint32_t kProtConfigClearMsgFilters = Zov::J2534::IOCTL_CLEAR_MSG_FILTERS;
inline constexpr uint32_t kProtConfigSetProtocolLibrary = Zov::J2534::SET_PROTOCOL_DLL;  // consumed by the channel itself
// Record of two u32: net, bit rate in bit/s.
inline constexpr uint32_t kProtConfigNetBaudrate = Zov::J2534::IOCTL_SET_NET_BAUDRATE;
inline constexpr uint32_t kProtConfigProtocolSetup = Zov::J2534::IOCTL_PROTOCOL_SETUP;  // a record of the library's own
inline constexpr uint32_t kProtConfigLibraryFlag = Zov::J2534::IOCTL_LIBRARY_FLAG;

// Capacity of a request's answer area as the pass-through library gives it.
inline constexpr uint32_t kProtResponseCapacity = PASSTHRU_MSG_DATA_SIZE;
// Largest data piece of a long answer handed out through POnServiceResponse.
inline constexpr uint32_t kProtResponsePiece = Zov::J2534::Pieces::kPieceBytes;

// SAE J2534 codes that POnServiceResponse answers.
inline constexpr uint32_t kProtMsgTimeout = Zov::J2534::ERR_TIMEOUT;
inline constexpr uint32_t kProtMsgBufferEmpty = Zov::J2534::ERR_BUFFER_EMPTY;
inline constexpr uint32_t kProtMsgBufferOverflow = Zov::J2534::ERR_BUFFER_OVERFLOW;

// A family's code: family << 16 | number; number 1 is the family's negative-response code.
constexpr uint32_t ProtFamilyCode(uint32_t family, uint32_t number) { return (family << 16) | number; }
constexpr bool IsNegativeResponseCode(uint32_t code) { return code != 0 && (code & 0xFFFF) == 1; }

extern "C" {
typedef uint32_t (*PFN_PConfig)(uint32_t handle, uint32_t protocolId, uint32_t configId, void* pInput,
                                void* pOutput, IZovCanDrvApi* can);
typedef uint32_t (*PFN_POnServiceRequest)(uint32_t handle, uint8_t* pRequest, uint32_t requestLength,
                                          uint8_t* pResponse, uint32_t* pResponseLength, IZovCanDrvApi* can,
                                          ZovRetriggerEvent* retrigger, uint32_t timeoutMs);
typedef uint32_t (*PFN_PClose)(uint32_t handle, IZovCanDrvApi* can);
typedef uint32_t (*PFN_POnServiceResponse)(uint32_t handle, uint32_t a, uint32_t b, uint8_t* pData,
                                           uint32_t* pDataSize, uint32_t* pRxStatus, uint32_t* pExtraDataIndex,
                                           uint32_t* pTimestamp, uint32_t timeoutMs, IZovCanDrvApi* can);
typedef uint32_t (*PFN_POnStartMsgFilter)(uint32_t handle, uint32_t filterType, uint8_t* mask, uint32_t maskSize,
                                          uint32_t maskTxFlags, uint8_t* pattern, uint32_t patternSize,
                                          uint32_t patternTxFlags, uint8_t* flowControl, uint32_t flowControlSize,
                                          uint32_t flowControlTxFlags, uint32_t* pFilterId, IZovCanDrvApi* can);
typedef uint32_t (*PFN_POnStopMsgFilter)(uint32_t handle, uint32_t filterId, IZovCanDrvApi* can);
}

// The names the layer binds.
inline constexpr const char* kPConfigName = "PConfig";
inline constexpr const char* kPOnServiceRequestName = "POnServiceRequest";
inline constexpr const char* kPCloseName = "PClose";
inline constexpr const char* kPOnServiceResponseName = "POnServiceResponse";
inline constexpr const char* kPOnStartMsgFilterName = "POnStartMsgFilter";
inline constexpr const char* kPOnStopMsgFilterName = "POnStopMsgFilter";

// Handles of a protocol library's per-handle tables (the layer gives 1 to 256; libraries
// keep room for 512).
inline constexpr uint32_t kProtMaxHandle = 256;
inline constexpr uint32_t kProtHandleTable = 512;
