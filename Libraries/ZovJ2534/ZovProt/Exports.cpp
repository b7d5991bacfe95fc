// The exports of ZovProt (names and ordinals 1 to 7). The layer lives as long as the library
// is loaded; its destructor stops the workers before the library's code is unmapped. When the
// process exits, it stays as it is: the libraries it calls, loaded after it, lose their static
// objects first, and its workers may still be inside them (Zov/Platform/ProcessExit.h).

#include "ZovProtLayer.h"

#include "Zov/Platform/ProcessExit.h"
#include "Zov/Platform/SharedLibrary.h"

#define ZOVPROT_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
Zov::Platform::ProcessObject<CZovProtLayer> gLayer;
}

ZOVPROT_EXPORT uint32_t Prot_Open(const char* libraryName, uint32_t* pHandle) {
    return gLayer->Open(libraryName, pHandle);
}
ZOVPROT_EXPORT uint32_t Prot_Config(uint32_t handle, uint32_t protocolId, uint32_t configId, void* pInput,
                                    void* pOutput) {
    return gLayer->Config(handle, protocolId, configId, pInput, pOutput);
}
ZOVPROT_EXPORT uint32_t Prot_Service(uint32_t handle, uint32_t wait, uint8_t* pRequest, uint32_t requestLength,
                                     uint8_t* pResponse, uint32_t* pResponseLength, uint32_t timeoutMs) {
    return gLayer->Service(handle, wait, pRequest, requestLength, pResponse, pResponseLength, timeoutMs);
}
ZOVPROT_EXPORT uint32_t Prot_Close(uint32_t handle) { return gLayer->Close(handle); }
ZOVPROT_EXPORT uint32_t Prot_StartMsgFilter(uint32_t handle, uint32_t filterType, uint8_t* mask, uint32_t maskSize,
                                            uint32_t maskTxFlags, uint8_t* pattern, uint32_t patternSize,
                                            uint32_t patternTxFlags, uint8_t* flowControl, uint32_t flowControlSize,
                                            uint32_t flowControlTxFlags, uint32_t* pFilterId) {
    return gLayer->StartMsgFilter(handle, filterType, mask, maskSize, maskTxFlags, pattern, patternSize,
                                 patternTxFlags, flowControl, flowControlSize, flowControlTxFlags, pFilterId);
}
ZOVPROT_EXPORT uint32_t Prot_StopMsgFilter(uint32_t handle, uint32_t filterId) {
    return gLayer->StopMsgFilter(handle, filterId);
}
ZOVPROT_EXPORT uint32_t Prot_Response(uint32_t handle, uint32_t /*reserved*/, uint32_t a, uint32_t b, uint8_t* pData,
                                      uint32_t* pDataSize, uint32_t* pRxStatus, uint32_t* pExtraDataIndex,
                                      uint32_t* pTimestamp, uint32_t timeoutMs) {
    return gLayer->Response(handle, a, b, pData, pDataSize, pRxStatus, pExtraDataIndex, pTimestamp, timeoutMs);
}

ZOV_EXPORT_ORDINAL(1, Prot_Open);
ZOV_EXPORT_ORDINAL(2, Prot_Config);
ZOV_EXPORT_ORDINAL(3, Prot_Service);
ZOV_EXPORT_ORDINAL(4, Prot_Close);
ZOV_EXPORT_ORDINAL(5, Prot_StartMsgFilter);
ZOV_EXPORT_ORDINAL(6, Prot_StopMsgFilter);
ZOV_EXPORT_ORDINAL(7, Prot_Response);

// The exports keep the types the callers bind them with.
static_assert(std::is_same_v<decltype(&Prot_Open), PFN_Prot_Open>);
static_assert(std::is_same_v<decltype(&Prot_Service), PFN_Prot_Service>);
static_assert(std::is_same_v<decltype(&Prot_Response), PFN_Prot_Response>);
static_assert(std::is_same_v<decltype(&Prot_StartMsgFilter), PFN_Prot_StartMsgFilter>);
