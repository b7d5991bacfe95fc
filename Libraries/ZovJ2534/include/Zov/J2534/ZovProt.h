#pragma once
// The generic protocol layer ZovProt: drives any protocol library (ProtocolLibrary.h)
// through seven flat functions, for up to 256 handles (1 to 256). Each open handle has its
// protocol library, its own CAN driver access object, a worker thread that runs the
// library's requests, and its events. The pass-through library's generic channel loads it
// by name and binds the functions by name (or by ordinal 1 to 7).
//
// Protocol libraries are named by the caller ("Zov15765.dll"); a bare name is looked for beside
// ZovProt, beside the program, in ZOV_LIBRARY_PATH and then by the system's library search, a
// name with a path in that path (Zov/Platform/SharedLibrary.h).

#include <cstdint>

inline constexpr uint32_t PROT_HANDLE_IS_BUSY = 0x50001;
inline constexpr uint32_t PROT_NO_FREE_HANDLE_ERROR = 0x50002;
inline constexpr uint32_t PROT_NULLPOINTER_ERROR = 0x50003;
inline constexpr uint32_t PROT_EVENT_CREATION_ERROR = 0x50004;
inline constexpr uint32_t PROT_SERVICE_THREAD_START_ERROR = 0x50005;
inline constexpr uint32_t PROT_HANDLE_OUT_OF_RANGE_ERROR = 0x50006;
inline constexpr uint32_t PROT_HANDLE_NOT_OPENED_ERROR = 0x50007;
inline constexpr uint32_t PROT_TIMEOUT_ERROR = 0x50008;
inline constexpr uint32_t PROT_CANT_LOAD_SPECIFIC_PROTOCOL_DLL = 0x50009;
inline constexpr uint32_t PROT_INTERFACEFUNCTION_UNKNOWN = 0x5000A;

inline constexpr uint32_t kProtHandleCount = 256;

extern "C" {
// Opens a handle on the protocol library `libraryName`. A failure after a handle was taken
// leaves it open with its number in *pHandle, holding what was made (it takes no request):
// Prot_Close releases it. With no free handle nothing is written.
typedef uint32_t (*PFN_Prot_Open)(const char* libraryName, uint32_t* pHandle);
typedef uint32_t (*PFN_Prot_Config)(uint32_t handle, uint32_t protocolId, uint32_t configId, void* pInput,
                                    void* pOutput);
// wait 1: runs the request and answers its result. wait 0: starts the request (on copies of
// the request and answer areas, which the layer owns) and answers PROT_HANDLE_IS_BUSY at
// once; the handle is open again when the request has ended, its answer discarded.
typedef uint32_t (*PFN_Prot_Service)(uint32_t handle, uint32_t wait, uint8_t* pRequest, uint32_t requestLength,
                                     uint8_t* pResponse, uint32_t* pResponseLength, uint32_t timeoutMs);
typedef uint32_t (*PFN_Prot_Close)(uint32_t handle);
typedef uint32_t (*PFN_Prot_StartMsgFilter)(uint32_t handle, uint32_t filterType, uint8_t* mask, uint32_t maskSize,
                                            uint32_t maskTxFlags, uint8_t* pattern, uint32_t patternSize,
                                            uint32_t patternTxFlags, uint8_t* flowControl, uint32_t flowControlSize,
                                            uint32_t flowControlTxFlags, uint32_t* pFilterId);
typedef uint32_t (*PFN_Prot_StopMsgFilter)(uint32_t handle, uint32_t filterId);
typedef uint32_t (*PFN_Prot_Response)(uint32_t handle, uint32_t reserved, uint32_t a, uint32_t b, uint8_t* pData,
                                      uint32_t* pDataSize, uint32_t* pRxStatus, uint32_t* pExtraDataIndex,
                                      uint32_t* pTimestamp, uint32_t timeoutMs);
}
