#pragma once
// The process's D-PDU API object behind the back-end: the library and its entry points, the
// module, the logical links with the configuration each carries, and the signals the API's event
// callback gives to waiting steps and transactions.

#include "DPduLinkParams.h"
#include "DPduTypes.h"
#include "Iso15765Config.h"

#include "Zov/Platform/SharedLibrary.h"

#include <array>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace Zov::Platform {
class Event;
}

namespace Zov::Iso15765 {

namespace pdu = Zov::DPdu;

// Result codes of the D-PDU back-end.
inline constexpr uint32_t kDPduNoModule = 0x3000C;
inline constexpr uint32_t kDPduObjectIds = 0x3000D;
inline constexpr uint32_t kDPduBaudRate = 0x3000E;
inline constexpr uint32_t kDPduLibrary = 0x3000F;
inline constexpr uint32_t kDPduConstruct = 0x30010;
inline constexpr uint32_t kDPduLinkCreate = 0x30011;
inline constexpr uint32_t kDPduCallbackOrTable = 0x30012;
inline constexpr uint32_t kDPduNoFreeLink = 0x30013;
inline constexpr uint32_t kDPduNoApi = 0x30014;
inline constexpr uint32_t kDPduStart = 0x30015;
inline constexpr uint32_t kDPduStop = 0x30016;
inline constexpr uint32_t kDPduLostComm = 0x30021;
inline constexpr uint32_t kDPduConfig = 0x30026;

struct DPduFunctions {
    pdu::PFN_Construct construct = nullptr;
    pdu::PFN_Destruct destruct = nullptr;
    pdu::PFN_ModuleConnect moduleConnect = nullptr;
    pdu::PFN_GetModuleIds getModuleIds = nullptr;
    pdu::PFN_GetObjectId getObjectId = nullptr;
    pdu::PFN_CreateComLogicalLink createLink = nullptr;
    pdu::PFN_RegisterEventCallback registerCallback = nullptr;
    pdu::PFN_Link connect = nullptr;
    pdu::PFN_Link disconnect = nullptr;
    pdu::PFN_GetComParam getParam = nullptr;
    pdu::PFN_SetComParam setParam = nullptr;
    pdu::PFN_StartComPrimitive start = nullptr;
    pdu::PFN_CancelComPrimitive cancel = nullptr;
    pdu::PFN_GetEventItem getEvent = nullptr;
    pdu::PFN_DestroyItem destroy = nullptr;
    pdu::PFN_GetUniqueRespIdTable getTable = nullptr;
    pdu::PFN_SetUniqueRespIdTable setTable = nullptr;
};

struct DPduLink {
    std::mutex lock;  // a transaction; connect, configure, close and a new initialisation take both
    pdu::UNUM32 hCll = 0;
    bool created = false;
    std::optional<HandleConfig> config;  // the configuration the link carries
    uint32_t users = 0;
    uint32_t p2TimeoutMs = 0;  // the time-out last set as CP_P2Max, 0 none

    // Written by the event callback: guarded by the API's signal lock.
    bool connected = false;
    uint64_t results = 0, errors = 0, statuses = 0, confirmations = 0;
    std::vector<uint8_t> result;  // the data followed by the time stamp
    pdu::UNUM32 resultCop = 0;
    uint32_t errorCode = 0;
    pdu::UNUM32 errorCop = 0;
    pdu::UNUM32 cancelledCop = 0;  // cancelled by this library: its cancellation is no lost link
};

class DPduApi {
public:
    ~DPduApi();

    // `newHandle`: a handle that the API does not serve yet (else one connecting again).
    uint32_t Connect(bool iso14230, uint32_t baud, bool newHandle);
    uint32_t Configure(int& link, const HandleConfig& config);
    // ISO 14230 mode: the new rate on the one link.
    uint32_t SetLinkBaud(uint32_t baud);
    uint32_t Transact(int link, const HandleConfig& config, const uint8_t* request, uint32_t length,
                      std::vector<uint8_t>& answer, Platform::Event* retrigger, uint32_t timeoutMs);
    void Close(int link);
    void OnEvent(pdu::UNUM32 hCll, void* cllTag);

private:
    size_t LinkCount() const { return iso14230_ ? 1 : 2; }
    uint32_t Open(uint32_t baud, Platform::Event* retrigger);
    uint32_t Load();
    uint32_t ConnectModule();
    uint32_t MakeLinks();
    uint32_t ApplyBaud(uint32_t baud);
    uint32_t SetUpLink(size_t index, const HandleConfig& config);
    uint32_t Reinitialise(Platform::Event* retrigger);
    void Shutdown(bool keepLinkConfigs = false);
    void Leave(size_t index);
    bool SetParam(DPduLink& link, const char* name, uint32_t value);
    bool RunPrimitive(DPduLink& link, pdu::UNUM32 type, uint64_t confirmations);
    void TakeItem(DPduLink& link, const pdu::PDU_EVENT_ITEM& item);

    std::array<DPduLink, 2> links_;
    Platform::SharedLibrary library_;
    DPduFunctions fn_;
    bool iso14230_ = false;
    bool constructed_ = false;
    bool moduleChosen_ = false;
    pdu::UNUM32 hMod_ = 0;
    uint32_t baud_ = 0;
    bool baudSet_ = false;
    uint32_t handles_ = 0;
    // Communication parameter ids by name, resolved when the API opens (read-only afterwards).
    std::map<std::string, pdu::UNUM32> paramIds_;

    // The event callback's signals to waiting steps and transactions.
    std::mutex signalLock_;
    std::condition_variable signal_;
    bool reinitDue_ = false;
    uint32_t lastStamp_ = 0;
    uint32_t stampWraps_ = 0;
};

// The one object of the process (the event callback finds it here). Made on first use, it goes
// when this library is unloaded; at the process's exit it is left as it is (ProcessExit.h), once
// the exit hooks have stopped the in-process runtime, whose close of its last handle destructs
// the API while the API's library is whole.
DPduApi& TheDPduApi();

}  // namespace Zov::Iso15765
