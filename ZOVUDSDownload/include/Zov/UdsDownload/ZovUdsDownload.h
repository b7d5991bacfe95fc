#pragma once
// ZOVUDSDownload: the UDS flash download action library. An outside action host loads it by name
// ("ZOVUDSDownload.dll", the file libZOVUDSDownload.so) and drives it through the DLL_ functions
// below; every function returns a 32-bit result code (ZovUdsResult; 0 success).
//
// Records (byte-packed, multi-byte values little-endian):
// - ActionCommParams, 45 bytes, the parameters of every action: ECU NAME filter value (8) and
//   mask (8), ECU address while unresolved (1), own NAME (8), own source address (1, 0xFE claims
//   none), fingerprint tail (6), padding byte (1), padding on (1), tester present on (1), tester
//   present interval ms (4), identifier whose bits 26-28 give the priority (4), STmin requested
//   (1), smallest STmin kept (1).
// - ActionStatusRecord, 8 bytes: step code (4), value (4).
// - Action data records: the field order of the original 32-bit records, with every pointer field
//   widened to 8 bytes. Resulting sizes (32-bit size in brackets):
//     action 0 and 9 prepare 29 [21]; action 5 prepare with session list 24 [20];
//     action 1 download 7 or 8 [same]; actions 3 and 7 9 [same]; action 8 scan 13 [9];
//     0x100 node names 20 [12]; 0x101 read identifier 2 [same]; 0x102 write identifier 14 [10];
//     0x103 routine control 31 [19]; 0x104 file transfer 39 [31].
//   The offsets are in ActionRecords.h of the library's sources.

#include "Zov/UdsDownload/CanCallbacks.h"

#include <cstdint>

extern "C" {

enum ZovUdsResult : int32_t {
    kZovUdsOk = 0,
    kZovUdsNoFreeHandle = 1,
    kZovUdsBadHandle = 2,
    kZovUdsMissingArgument = 3,
    kZovUdsNotStarted = 4,  // also: the CAN driver library could not be bound at start-up
    kZovUdsConnectFlag = 5,
    kZovUdsUnknownAction = 6,
    kZovUdsTimeout = 7,
    kZovUdsAborted = 8,
    kZovUdsBusy = 10,  // also: DLL_GetStatus with an empty queue and no action running
    kZovUdsBadValue = 12,
    kZovUdsTooSmall = 13,
    kZovUdsNoSession = 128,
    kZovUdsNotUnique = 132,
    kZovUdsFunctionalTooLong = 134,
    kZovUdsRoutineLength = 135,
    kZovUdsImageUnreadable = 136,
    kZovUdsNoAnswerNotUnique = 142,
    kZovUdsNegativeBase = 1000,  // + the ECU's negative response code, or 19, 38, 49 (form errors)
    kZovUdsRoutineStatus = 4096,
    kZovUdsResetUnanswered = 7017,
    kZovUdsDependencyUnanswered = 7049,
    kZovUdsTransportBase = 0x30000,  // + a transport error
    kZovUdsSessionReleased = -1,     // action 11
};

constexpr uint32_t kZovUdsHandles = 512;
constexpr uint32_t kZovUdsParamsSize = 45;
constexpr uint32_t kZovUdsStatusRecordSize = 8;

// The host's key function of the prepare actions: turns the 4 seed bytes into the 4 key bytes in
// place (length is 4); non-zero when it did.
typedef int32_t (*ZovUdsKeyFunction)(uint32_t index, uint32_t length, uint8_t* bytes);

// The host's data function of the file transfer: block buffer and its length (in/out); 0 goes on.
typedef int32_t (*ZovUdsFileData)(uint8_t* block, uint32_t* length);

int32_t DLL_Startup();
int32_t DLL_StartupGeneric(const CanCallbacks* callbacks);
int32_t DLL_Cleanup();
int32_t DLL_Connect(uint32_t flag, uint32_t* handle);
int32_t DLL_Disconnect(uint32_t handle);
int32_t DLL_StartAction(uint32_t handle, uint32_t action, const char16_t* actionText, uint32_t baudRate, uint32_t net,
                        uint32_t timeValue, uint32_t paramsSize, const uint8_t* params, uint32_t dataSize, void* data);
int32_t DLL_AbortAction(uint32_t handle);
// *size: in, the buffer's size; out, the size of the record taken (or needed, with 13).
int32_t DLL_GetStatus(uint32_t handle, uint32_t timeoutMs, uint32_t* size, uint8_t* buffer);
int32_t DLL_GetVersion(uint32_t* major, uint32_t* minor);
int32_t DLL_GetNameInformation(uint32_t handle, uint32_t baudRate, uint32_t net, uint32_t timeValue,
                               const uint8_t* params, uint32_t value, uint8_t* buffer, uint32_t* count);
int32_t DLL_WriteDataByIdentifier(uint32_t handle, uint32_t baudRate, uint32_t net, uint32_t timeValue,
                                  const uint8_t* params, uint32_t identifier, const uint8_t* data, uint32_t length);
int32_t DLL_RoutineControl(uint32_t handle, uint32_t baudRate, uint32_t net, uint32_t timeValue, const uint8_t* params,
                           uint32_t routine, uint32_t subFunction, const uint8_t* data, uint32_t length, uint8_t* reply,
                           uint32_t* replyLength);
int32_t DLL_RoutineControlCheckFile(uint32_t handle, uint32_t baudRate, uint32_t net, uint32_t timeValue,
                                    const uint8_t* params, const uint8_t* option, uint32_t optionLength,
                                    uint8_t* reply, uint32_t* replyLength);
int32_t DLL_RoutineControlInstall(uint32_t handle, uint32_t baudRate, uint32_t net, uint32_t timeValue,
                                  const uint8_t* params, uint32_t subFunction, const uint8_t* option,
                                  uint32_t optionLength, uint8_t* reply, uint32_t* replyLength);
int32_t DLL_RoutineControlCopyFile(uint32_t handle, uint32_t baudRate, uint32_t net, uint32_t timeValue,
                                   const uint8_t* params, uint32_t subFunction, const uint8_t* option,
                                   uint32_t optionLength, uint8_t* reply, uint32_t* replyLength);
int32_t DLL_RoutineControlActivateParameter(uint32_t handle, uint32_t baudRate, uint32_t net, uint32_t timeValue,
                                            const uint8_t* params, uint32_t subFunction, const uint8_t* option,
                                            uint32_t optionLength, uint8_t* reply, uint32_t* replyLength);
int32_t DLL_RequestFileTransfer(uint32_t handle, uint32_t baudRate, uint32_t net, uint32_t timeValue,
                                const uint8_t* params, uint32_t mode, const uint8_t* path, uint32_t pathLength,
                                uint32_t dataFormat, uint32_t sizeLength, uint64_t* uncompressedSize,
                                uint64_t* compressedSize, ZovUdsFileData dataFunction);
}
