// The D-PDU API back-end of the ISO 15765 library.

#include "DPduBackEnd.h"

#include "DPduRootFile.h"
#include "DPduTypes.h"
#include "KLineFrame.h"

#include "Zov/Platform/Event.h"

#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace Zov::Iso15765 {
namespace {

namespace pdu = Zov::DPdu;
using namespace std::chrono_literals;
using DPduClock = std::chrono::steady_clock;

// Result codes of this back-end.
constexpr uint32_t kDPduNoModule = 0x3000C;
constexpr uint32_t kDPduObjectIds = 0x3000D;
constexpr uint32_t kDPduBaudRate = 0x3000E;
constexpr uint32_t kDPduLibrary = 0x3000F;
constexpr uint32_t kDPduConstruct = 0x30010;
constexpr uint32_t kDPduLinkCreate = 0x30011;
constexpr uint32_t kDPduCallbackOrTable = 0x30012;
constexpr uint32_t kDPduNoFreeLink = 0x30013;
constexpr uint32_t kDPduNoApi = 0x30014;
constexpr uint32_t kDPduStart = 0x30015;
constexpr uint32_t kDPduStop = 0x30016;
constexpr uint32_t kDPduLostComm = 0x30021;
constexpr uint32_t kDPduConfig = 0x30026;

constexpr int kDPduConnectAttempts = 20;
constexpr auto kDPduConnectPause = 100ms;
constexpr auto kDPduConfirmationWait = 10s;
// The API times the answer itself (its P2 is the request's time-out) and reports a more telling
// error; this wait is the bound for an API that never reports at all.
constexpr auto kDPduAnswerMargin = 500ms;
constexpr auto kDPduUnboundedRequestWait = 10s;  // a request that came without a time-out
// How often a waiting transaction looks at the caller's retrigger event.
constexpr auto kDPduRetriggerPoll = 10ms;

constexpr const char* kDPduOptions = "ScanForUSBDevices='true'";
constexpr const char* kDPduModuleName = "HSlight";
constexpr uint32_t kDPduErrorLostComm = 262;

const char* const kDPduEntryPoints[] = {
    "PDUConstruct", "PDUDestruct", "PDUModuleConnect", "PDUModuleDisconnect", "PDUIoCtl", "PDUGetVersion",
    "PDUGetStatus", "PDUGetLastError", "PDUGetResourceStatus", "PDUCreateComLogicalLink",
    "PDUDestroyComLogicalLink", "PDUConnect", "PDUDisconnect", "PDULockResource", "PDUUnlockResource",
    "PDUGetComParam", "PDUSetComParam", "PDUStartComPrimitive", "PDUCancelComPrimitive", "PDUGetEventItem",
    "PDUDestroyItem", "PDURegisterEventCallback", "PDUGetObjectId", "PDUGetModuleIds", "PDUGetResourceIds",
    "PDUGetConflictingResources", "PDUGetUniqueRespIdTable", "PDUSetUniqueRespIdTable", "PDUGetTimestamp"};

// An error item's code as this library's result.
uint32_t MapDPduLinkError(uint32_t code) {
    switch (code) {
        case 256: return kWrongSequenceNumber;
        case 257: return 0x30018;
        case 259: return 0x30025;
        case 260: return 0x30019;
        case 261: return 0x30020;
        case 262: return 0x30021;
        case 263: return 0x30022;
        default: return 0x30023;
    }
}

struct DPduParam {
    const char* name;
    uint32_t value;
};

// The communication parameters of a link for a handle's configuration.
std::vector<DPduParam> DPduLinkParams(const HandleConfig& c, bool iso14230) {
    if (iso14230) {
        // The ECU answers from its own address to the tester's.
        return {{"CP_EcuRespSourceAddress", KLineEcu(c.responseId)},
                {"CP_FuncRespTargetAddr", KLineTester(c.requestId)},
                {"CP_TesterPresentHandling", 1},
                {"CP_RC78Handling", 0},
                {"CP_P4Min", 0},
                {"CP_P3Min", 0}};
    }
    const uint32_t format = (c.extendedAddressing ? 13u : 5u) + (c.ids29Bit == 1 ? 2u : 0u);
    return {{"CP_CanPhysReqExtAddr", c.extendedAddress},
            {"CP_CanRespUSDTExtAddr", c.extendedAddress},
            {"CP_CanPhysReqFormat", format},
            {"CP_CanRespUSDTFormat", format},
            {"CP_CanPhysReqId", c.requestId},
            {"CP_CanRespUSDTId", c.responseId},
            // Filler bytes pad every frame to 8 bytes: on when frames are not sent at their length.
            {"CP_CanFillerByteHandling", c.exactLength ? 0u : 1u},
            {"CP_CanBlockSize", c.blockSize},
            {"CP_StMin", c.stmin},
            {"CP_TesterPresentHandling", 0},
            {"CP_RC78Handling", 1},
            {"CP_P3Min", 0}};
}

// The fields whose equality lets two handles share a link.
bool SameDPduLink(const HandleConfig& a, const HandleConfig& b, bool iso14230) {
    if (a.requestId != b.requestId || a.responseId != b.responseId) return false;
    if (iso14230) return true;
    return a.extendedAddress == b.extendedAddress && (a.extendedAddressing != 0) == (b.extendedAddressing != 0) &&
           a.blockSize == b.blockSize && a.ids29Bit == b.ids29Bit && (a.exactLength != 0) == (b.exactLength != 0) &&
           a.stmin == b.stmin;
}

// Writes `value` into a parameter item's data in the item's own width.
bool WriteDPduParam(pdu::PDU_PARAM_ITEM& item, uint32_t value) {
    if (!item.pComParamData) return false;
    switch (item.ComParamDataType) {
        case pdu::kParamUnum8:
        case pdu::kParamSnum8: *static_cast<uint8_t*>(item.pComParamData) = uint8_t(value); return true;
        case pdu::kParamUnum16:
        case pdu::kParamSnum16: *static_cast<uint16_t*>(item.pComParamData) = uint16_t(value); return true;
        case pdu::kParamUnum32:
        case pdu::kParamSnum32: *static_cast<uint32_t*>(item.pComParamData) = value; return true;
        default: return false;
    }
}

void OnDPduEvent(pdu::UNUM32 eventType, pdu::UNUM32 hMod, pdu::UNUM32 hCll, void* cllTag, void* apiTag);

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
    ~DPduApi() {
        std::scoped_lock both(links_[0].lock, links_[1].lock);
        Shutdown();
    }

    uint32_t Connect(bool iso14230, uint32_t baud);
    uint32_t Configure(int& link, const HandleConfig& config);
    uint32_t SetLinkBaud(int link, uint32_t baud);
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
    void* library_ = nullptr;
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

DPduApi& TheDPduApi() {
    static DPduApi api;
    return api;
}

void OnDPduEvent(pdu::UNUM32 /*eventType*/, pdu::UNUM32 /*hMod*/, pdu::UNUM32 hCll, void* cllTag, void* /*apiTag*/) {
    TheDPduApi().OnEvent(hCll, cllTag);
}

void SignalDPduStep(Platform::Event* retrigger) {
    if (retrigger) retrigger->Set();
}

uint32_t DPduApi::Load() {
    if (library_) return 0;
    const DPduLibraryLookup lookup = FindDPduLibrary();
    if (lookup.result) return lookup.result;
    library_ = dlopen(lookup.path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library_) return kDPduLibrary;
    for (const char* name : kDPduEntryPoints)
        if (!dlsym(library_, name)) {
            dlclose(library_);
            library_ = nullptr;
            return kDPduLibrary;
        }
    auto bind = [&](auto& f, const char* name) { f = reinterpret_cast<std::remove_reference_t<decltype(f)>>(dlsym(library_, name)); };
    bind(fn_.construct, "PDUConstruct");
    bind(fn_.destruct, "PDUDestruct");
    bind(fn_.moduleConnect, "PDUModuleConnect");
    bind(fn_.getModuleIds, "PDUGetModuleIds");
    bind(fn_.getObjectId, "PDUGetObjectId");
    bind(fn_.createLink, "PDUCreateComLogicalLink");
    bind(fn_.registerCallback, "PDURegisterEventCallback");
    bind(fn_.connect, "PDUConnect");
    bind(fn_.disconnect, "PDUDisconnect");
    bind(fn_.getParam, "PDUGetComParam");
    bind(fn_.setParam, "PDUSetComParam");
    bind(fn_.start, "PDUStartComPrimitive");
    bind(fn_.cancel, "PDUCancelComPrimitive");
    bind(fn_.getEvent, "PDUGetEventItem");
    bind(fn_.destroy, "PDUDestroyItem");
    bind(fn_.getTable, "PDUGetUniqueRespIdTable");
    bind(fn_.setTable, "PDUSetUniqueRespIdTable");
    return 0;
}

uint32_t DPduApi::ConnectModule() {
    uint32_t last = 0;
    for (int attempt = 0; attempt < kDPduConnectAttempts; ++attempt) {
        if (attempt) std::this_thread::sleep_for(kDPduConnectPause);  // the interface may still be coming up
        if (!constructed_) {
            std::string options = kDPduOptions;
            if (fn_.construct(options.data(), nullptr) != pdu::kNoError) {
                last = kDPduConstruct;
                continue;
            }
            constructed_ = true;
        }
        if (moduleChosen_) return 0;
        pdu::PDU_MODULE_ITEM* modules = nullptr;
        if (fn_.getModuleIds(&modules) == pdu::kNoError && modules) {
            for (pdu::UNUM32 i = 0; i < modules->NumEntries && !moduleChosen_ && modules->pModuleData; ++i) {
                const pdu::PDU_MODULE_DATA& m = modules->pModuleData[i];
                if (!m.pVendorModuleName || !std::strstr(m.pVendorModuleName, kDPduModuleName)) continue;
                if (fn_.moduleConnect(m.hMod) == pdu::kNoError) {
                    hMod_ = m.hMod;
                    moduleChosen_ = true;
                }
            }
            fn_.destroy(reinterpret_cast<pdu::PDU_ITEM*>(modules));
        }
        if (moduleChosen_) return 0;
        last = kDPduNoModule;
        fn_.destruct();
        constructed_ = false;
    }
    return last;
}

uint32_t DPduApi::MakeLinks() {
    if (links_[0].created) return 0;
    auto id = [&](pdu::UNUM32 type, const char* name, pdu::UNUM32& out) {
        std::string text = name;
        return fn_.getObjectId(type, text.data(), &out) == pdu::kNoError;
    };
    pdu::UNUM32 protocol = 0, bus = 0, pinA = 0, pinB = 0;
    bool ok = iso14230_ ? id(pdu::kObjectProtocol, "ISO_14230_3_on_ISO_14230_2", protocol) &&
                              id(pdu::kObjectBusType, "ISO_14230_1_UART", bus) && id(pdu::kObjectPinType, "K", pinA)
                        : id(pdu::kObjectProtocol, "ISO_14230_3_on_ISO_15765_2", protocol) &&
                              id(pdu::kObjectBusType, "ISO_11898_2_DWCAN", bus) &&
                              id(pdu::kObjectPinType, "HI", pinA) && id(pdu::kObjectPinType, "LOW", pinB);
    // The communication parameters this library sets, for the whole life of the API.
    std::vector<DPduParam> params = DPduLinkParams(HandleConfig{}, iso14230_);
    params.push_back({"CP_Baudrate", 0});
    params.push_back({"CP_P2Max", 0});
    for (const DPduParam& p : params) {
        pdu::UNUM32 paramId = 0;
        ok = ok && id(pdu::kObjectComParam, p.name, paramId);
        paramIds_[p.name] = paramId;
    }
    if (!ok) return kDPduObjectIds;
    std::array<pdu::PDU_PIN_DATA, 2> pins{};
    pins[0] = iso14230_ ? pdu::PDU_PIN_DATA{7, pinA} : pdu::PDU_PIN_DATA{6, pinA};
    pins[1] = pdu::PDU_PIN_DATA{14, pinB};
    pdu::PDU_RSC_DATA resource{bus, protocol, iso14230_ ? 1u : 2u, pins.data()};
    for (size_t i = 0; i < LinkCount(); ++i) {
        DPduLink& link = links_[i];
        pdu::PDU_FLAG_DATA flags{0, nullptr};
        void* tag = reinterpret_cast<void*>(uintptr_t(i + 1));
        if (fn_.createLink(hMod_, &resource, pdu::kIdUndefined, tag, &link.hCll, &flags) != pdu::kNoError)
            return kDPduLinkCreate;
        link.created = true;
        if (fn_.registerCallback(hMod_, link.hCll, &OnDPduEvent) != pdu::kNoError) return kDPduCallbackOrTable;
    }
    return 0;
}

bool DPduApi::SetParam(DPduLink& link, const char* name, uint32_t value) {
    const auto id = paramIds_.find(name);
    if (id == paramIds_.end()) return false;
    pdu::PDU_PARAM_ITEM* item = nullptr;
    if (fn_.getParam(hMod_, link.hCll, id->second, &item) != pdu::kNoError || !item) return false;
    const bool ok = WriteDPduParam(*item, value) && fn_.setParam(hMod_, link.hCll, item) == pdu::kNoError;
    fn_.destroy(reinterpret_cast<pdu::PDU_ITEM*>(item));
    return ok;
}

bool DPduApi::RunPrimitive(DPduLink& link, pdu::UNUM32 type, uint64_t confirmations) {
    uint64_t base;
    {
        std::lock_guard lock(signalLock_);
        base = link.confirmations;
    }
    pdu::UNUM32 hCop = 0;
    if (fn_.start(hMod_, link.hCll, type, 0, nullptr, nullptr, nullptr, &hCop) != pdu::kNoError) return false;
    std::unique_lock lock(signalLock_);
    return signal_.wait_for(lock, kDPduConfirmationWait, [&] { return link.confirmations >= base + confirmations; });
}

uint32_t DPduApi::ApplyBaud(uint32_t baud) {
    bool connected = true;
    {
        std::lock_guard lock(signalLock_);
        for (size_t i = 0; i < LinkCount(); ++i) connected = connected && links_[i].connected;
    }
    if (baudSet_ && baud == baud_ && connected) return 0;
    for (size_t i = 0; i < LinkCount(); ++i)
        if (!SetParam(links_[i], "CP_Baudrate", baud)) return kDPduBaudRate;
    for (size_t i = 0; i < LinkCount(); ++i) {
        DPduLink& link = links_[i];
        bool wasConnected;
        {
            // Offline on purpose: the status that follows is no lost communication.
            std::lock_guard lock(signalLock_);
            wasConnected = link.connected;
            link.connected = false;
        }
        if (wasConnected) fn_.disconnect(hMod_, link.hCll);
        if (fn_.connect(hMod_, link.hCll) != pdu::kNoError) return kDPduBaudRate;
        std::lock_guard lock(signalLock_);
        link.connected = true;
    }
    baud_ = baud;
    baudSet_ = true;
    return 0;
}

uint32_t DPduApi::Open(uint32_t baud, Platform::Event* retrigger) {
    if (uint32_t r = Load()) return r;
    SignalDPduStep(retrigger);
    if (uint32_t r = ConnectModule()) return r;
    SignalDPduStep(retrigger);
    if (uint32_t r = MakeLinks()) return r;
    SignalDPduStep(retrigger);
    return ApplyBaud(baud);
}

void DPduApi::Shutdown(bool keepLinkConfigs) {
    {
        std::lock_guard lock(signalLock_);
        for (DPduLink& link : links_) link.connected = false;
    }
    // The API stops calling back before its destruction returns.
    if (constructed_) fn_.destruct();
    if (library_) dlclose(library_);
    library_ = nullptr;
    fn_ = DPduFunctions{};
    constructed_ = moduleChosen_ = false;
    hMod_ = 0;
    paramIds_.clear();
    for (DPduLink& link : links_) {
        link.hCll = 0;
        link.created = false;
        link.p2TimeoutMs = 0;
        if (!keepLinkConfigs) {
            link.config.reset();
            link.users = 0;
        }
    }
    std::lock_guard lock(signalLock_);
    reinitDue_ = false;
    if (!keepLinkConfigs) {
        baudSet_ = false;
        handles_ = 0;
        lastStamp_ = stampWraps_ = 0;
    }
}

uint32_t DPduApi::Connect(bool iso14230, uint32_t baud) {
    std::scoped_lock both(links_[0].lock, links_[1].lock);
    if (handles_ == 0) {
        iso14230_ = iso14230;
    } else if (iso14230 != iso14230_) {
        return kDPduNoApi;  // the open API serves the other protocol
    }
    if (uint32_t r = Open(baud, nullptr)) {
        if (handles_ == 0) Shutdown();
        return r;
    }
    ++handles_;
    return 0;
}

uint32_t DPduApi::SetUpLink(size_t index, const HandleConfig& config) {
    DPduLink& link = links_[index];
    if (!RunPrimitive(link, pdu::kStopComm, 1)) return kDPduStop;
    pdu::PDU_UNIQUE_RESP_ID_TABLE_ITEM* table = nullptr;
    if (fn_.getTable(hMod_, link.hCll, &table) != pdu::kNoError || !table) return kDPduCallbackOrTable;
    // The API's first table entry says which parameters belong to the ECU's responses; the rest
    // are the link's. The entry is written back with this handle's values.
    pdu::PDU_ECU_UNIQUE_RESP_DATA entry{0, 0, nullptr};
    std::vector<pdu::PDU_PARAM_ITEM> entryParams;
    std::vector<uint32_t> entryValues;
    if (table->NumEntries && table->pUniqueData) {
        entry = table->pUniqueData[0];
        if (entry.pParams) entryParams.assign(entry.pParams, entry.pParams + entry.NumParamItems);
        entryValues.resize(entryParams.size());
    }
    bool ok = true;
    for (const DPduParam& p : DPduLinkParams(config, iso14230_)) {
        const pdu::UNUM32 id = paramIds_[p.name];
        bool inEntry = false;
        for (size_t i = 0; i < entryParams.size() && !inEntry; ++i) {
            if (entryParams[i].ComParamId != id) continue;
            inEntry = true;
            entryParams[i].pComParamData = &entryValues[i];
            ok = ok && WriteDPduParam(entryParams[i], p.value);
        }
        if (!inEntry) ok = ok && SetParam(link, p.name, p.value);
    }
    entry.NumParamItems = pdu::UNUM32(entryParams.size());
    entry.pParams = entryParams.empty() ? nullptr : entryParams.data();
    pdu::PDU_UNIQUE_RESP_ID_TABLE_ITEM ours{pdu::kItemUniqueRespIdTable, table->NumEntries ? 1u : 0u, &entry};
    ok = ok && fn_.setTable(hMod_, link.hCll, &ours) == pdu::kNoError;
    fn_.destroy(reinterpret_cast<pdu::PDU_ITEM*>(table));
    if (!ok || !RunPrimitive(link, pdu::kUpdateParam, 1)) return kDPduConfig;
    if (!RunPrimitive(link, pdu::kStartComm, 2)) return kDPduStart;
    link.config = config;
    return 0;
}

void DPduApi::Leave(size_t index) {
    DPduLink& link = links_[index];
    if (link.users && --link.users == 0) link.config.reset();
}

uint32_t DPduApi::Configure(int& link, const HandleConfig& config) {
    std::scoped_lock both(links_[0].lock, links_[1].lock);
    if (!handles_) return kDPduNoApi;
    bool due;
    {
        std::lock_guard lock(signalLock_);
        due = reinitDue_ || !links_[0].created;
    }
    if (due)
        if (uint32_t r = Reinitialise(nullptr)) return r;
    int chosen = -1;
    for (size_t i = 0; i < LinkCount() && chosen < 0; ++i)
        if (links_[i].users && links_[i].config && SameDPduLink(*links_[i].config, config, iso14230_)) chosen = int(i);
    if (chosen < 0) {
        // The handle leaves its link first: as its only user it frees the link for itself.
        if (link >= 0) Leave(size_t(link));
        link = -1;
        for (size_t i = 0; i < LinkCount() && chosen < 0; ++i)
            if (!links_[i].users) chosen = int(i);
        if (chosen < 0) return kDPduNoFreeLink;
        if (uint32_t r = SetUpLink(size_t(chosen), config)) return r;
    }
    if (chosen != link) {
        ++links_[size_t(chosen)].users;
        if (link >= 0) Leave(size_t(link));
        link = chosen;
    }
    return 0;
}

uint32_t DPduApi::SetLinkBaud(int link, uint32_t baud) {
    std::scoped_lock both(links_[0].lock, links_[1].lock);
    if (link < 0 || !links_[size_t(link)].created) return 0;  // the link takes the rate when it is set up
    if (!SetParam(links_[size_t(link)], "CP_Baudrate", baud) ||
        !RunPrimitive(links_[size_t(link)], pdu::kUpdateParam, 1))
        return kDPduBaudRate;
    baud_ = baud;
    return 0;
}

uint32_t DPduApi::Reinitialise(Platform::Event* retrigger) {
    Shutdown(true);
    SignalDPduStep(retrigger);
    uint32_t r = Open(baud_, retrigger);
    for (size_t i = 0; i < LinkCount() && r == 0; ++i) {
        DPduLink& link = links_[i];
        if (!link.users || !link.config) continue;
        const HandleConfig config = *link.config;
        link.config.reset();
        SignalDPduStep(retrigger);
        r = SetUpLink(i, config);
    }
    if (r) {
        std::lock_guard lock(signalLock_);
        reinitDue_ = true;  // the next request tries again
    }
    return r;
}

void DPduApi::Close(int link) {
    std::scoped_lock both(links_[0].lock, links_[1].lock);
    if (link >= 0) Leave(size_t(link));
    if (handles_ && --handles_ == 0) Shutdown();
}

uint32_t DPduApi::Transact(int link, const HandleConfig& config, const uint8_t* request, uint32_t length,
                           std::vector<uint8_t>& answer, Platform::Event* retrigger, uint32_t timeoutMs) {
    if (link < 0) return kInvalidConfigCall;  // not configured
    // The header the API builds itself: the identifier and, with extended addressing, the address.
    const uint32_t header = iso14230_ ? 0 : config.extendedAddressing ? 5 : 4;
    if (length <= header) return kInvalidSize;
    {
        std::scoped_lock both(links_[0].lock, links_[1].lock);
        bool due;
        {
            std::lock_guard lock(signalLock_);
            due = reinitDue_;
        }
        if (due)
            if (uint32_t r = Reinitialise(retrigger)) return r;
    }
    DPduLink& l = links_[size_t(link)];
    std::lock_guard linkLock(l.lock);
    if (!l.created) return kDPduLostComm;
    if (timeoutMs != l.p2TimeoutMs) {
        if (!SetParam(l, "CP_P2Max", uint32_t(std::min<uint64_t>(uint64_t(timeoutMs) * 1000, UINT32_MAX))) || !RunPrimitive(l, pdu::kUpdateParam, 1)) return kDPduConfig;
        l.p2TimeoutMs = timeoutMs;
    }
    std::vector<uint8_t> data(request + header, request + length);
    const uint8_t service = data[0];
    uint8_t positiveMask[1] = {0xFF}, positive[1] = {uint8_t(service + 0x40)};
    uint8_t negativeMask[2] = {0xFF, 0xFF}, negative[2] = {kNegativeResponse, service};
    pdu::PDU_EXP_RESP_DATA expected[2] = {{pdu::kExpectPositive, 1, 1, positiveMask, positive, 0, nullptr},
                                          {pdu::kExpectNegative, 2, 2, negativeMask, negative, 0, nullptr}};
    pdu::PDU_COP_CTRL_DATA control{0, config.receiveOnly ? 0 : 1, 1, 0, {0, nullptr}, 2, expected};

    uint64_t results, errors, statuses;
    {
        std::lock_guard lock(signalLock_);
        results = l.results;
        errors = l.errors;
        statuses = l.statuses;
    }
    pdu::UNUM32 hCop = 0;
    const pdu::T_PDU_ERROR started = fn_.start(hMod_, l.hCll, pdu::kSendRecv, pdu::UNUM32(data.size()), data.data(),
                                               &control, nullptr, &hCop);
    if (started == pdu::kStartFailedLostComm) {
        std::lock_guard lock(signalLock_);
        reinitDue_ = true;
        return kDPduLostComm;
    }
    if (started != pdu::kNoError) return kDPduStart;

    // The answer is awaited within the time-out. The caller sets the retrigger event when it gives
    // up; a set seen at the start, or one this wait made itself, is the caller's to consume and
    // counts only once it has been seen clear.
    const auto bound = (timeoutMs ? std::chrono::milliseconds(timeoutMs) : kDPduUnboundedRequestWait) + kDPduAnswerMargin;
    auto deadline = DPduClock::now() + bound;
    bool retriggerOurs = retrigger && retrigger->IsSet();
    std::unique_lock lock(signalLock_);
    for (;;) {
        if (l.results != results) {
            results = l.results;
            if (l.resultCop == hCop || l.resultCop == 0) {
                const std::vector<uint8_t>& r = l.result;
                const bool isNegative = r.size() >= 4 + 1 && r[0] == kNegativeResponse;
                // With the API's own pending handling on, a pending answer it hands on is not the
                // end: the caller is told the ECU still works and the wait starts anew.
                if (!iso14230_ && isNegative && r.size() >= 4 + 3 && r[1] == service && r[2] == kResponsePending) {
                    if (retrigger) retrigger->Set();
                    retriggerOurs = true;
                    deadline = DPduClock::now() + bound;
                    continue;
                }
                answer = r;
                return isNegative ? kNegResponse : 0;
            }
        }
        if (l.errors != errors && (l.errorCop == hCop || l.errorCop == 0))
            return reinitDue_ ? kDPduLostComm : MapDPduLinkError(l.errorCode);
        errors = l.errors;
        if (l.statuses != statuses) return kDPduLostComm;
        bool cancelled = false;
        if (retrigger) {
            const bool set = retrigger->IsSet();
            cancelled = set && !retriggerOurs;
            if (!set) retriggerOurs = false;
        }
        if (cancelled || DPduClock::now() >= deadline) break;
        signal_.wait_until(lock, std::min(deadline, DPduClock::now() + kDPduRetriggerPoll));
    }
    // No answer: the primitive is withdrawn so that its late answer cannot reach a later request.
    l.cancelledCop = hCop;
    lock.unlock();
    fn_.cancel(hMod_, l.hCll, hCop);
    return kTimeout;
}

void DPduApi::TakeItem(DPduLink& link, const pdu::PDU_EVENT_ITEM& item) {
    switch (item.ItemType) {
        case pdu::kItemResult: {
            const auto* r = static_cast<const pdu::PDU_RESULT_DATA*>(item.pData);
            if (!r) return;
            link.result.assign(r->pDataBytes, r->pDataBytes + (r->pDataBytes ? r->NumDataBytes : 0));
            // 100 us units that keep counting when the API's microsecond count wraps.
            if (item.Timestamp < lastStamp_) ++stampWraps_;
            lastStamp_ = item.Timestamp;
            const uint32_t stamp = item.Timestamp / 100 + 42949672u * stampWraps_;
            for (int i = 0; i < 4; ++i) link.result.push_back(uint8_t(stamp >> (8 * i)));
            link.resultCop = item.hCop;
            ++link.results;
            return;
        }
        case pdu::kItemStatus: {
            if (!item.pData) return;
            const uint32_t status = *static_cast<const uint32_t*>(item.pData);
            if (status != pdu::kPrimitiveFinished && status != pdu::kPrimitiveCancelled && status != pdu::kLinkOffline &&
                status != pdu::kLinkCommStarted && status != pdu::kModuleNotAvailable)
                return;
            ++link.confirmations;
            const bool lost = (status == pdu::kPrimitiveCancelled && (item.hCop == 0 || item.hCop != link.cancelledCop)) ||
                              (status == pdu::kLinkOffline && link.connected) || status == pdu::kModuleNotAvailable;
            if (lost) {
                reinitDue_ = true;
                ++link.statuses;
            }
            return;
        }
        case pdu::kItemError: {
            const auto* e = static_cast<const pdu::PDU_ERROR_DATA*>(item.pData);
            if (!e) return;
            if (e->ErrorCodeId == kDPduErrorLostComm) reinitDue_ = true;
            link.errorCode = e->ErrorCodeId;
            link.errorCop = item.hCop;
            ++link.errors;
            return;
        }
        default: return;
    }
}

void DPduApi::OnEvent(pdu::UNUM32 hCll, void* cllTag) {
    const uintptr_t tag = reinterpret_cast<uintptr_t>(cllTag);
    if (tag < 1 || tag > links_.size()) return;
    DPduLink& link = links_[tag - 1];
    // The API calls only while it is constructed, and its destruction waits for the call.
    for (;;) {
        pdu::PDU_EVENT_ITEM* item = nullptr;
        if (fn_.getEvent(hMod_, hCll, &item) != pdu::kNoError || !item) break;
        {
            std::lock_guard lock(signalLock_);
            TakeItem(link, *item);
        }
        fn_.destroy(reinterpret_cast<pdu::PDU_ITEM*>(item));
    }
    signal_.notify_all();
}

class DPduBackEnd : public BackEnd {
public:
    explicit DPduBackEnd(bool iso14230) : iso14230_(iso14230) {}

    uint32_t ForwardConfig(const SConfigList& list, const HandleConfig& stored) override {
        if (!iso14230_) return 0;  // the CAN links take a new rate at the next connect
        uint32_t rate = stored.dataRate;
        for (uint32_t i = 0; i < list.count; ++i) {
            const SConfig& r = list.records[i];
            if (r.parameter != Param::DATA_RATE || r.value == rate) continue;
            if (uint32_t result = TheDPduApi().SetLinkBaud(link_, r.value)) return result;
            rate = r.value;
        }
        return 0;
    }
    uint32_t Configure(const HandleConfig& config) override { return TheDPduApi().Configure(link_, config); }
    uint32_t Transact(const HandleConfig& config, const uint8_t* request, uint32_t length, std::vector<uint8_t>& answer,
                      Platform::Event* retrigger, uint32_t timeoutMs) override {
        return TheDPduApi().Transact(link_, config, request, length, answer, retrigger, timeoutMs);
    }
    uint32_t InitKLine(const HandleConfig&, Platform::Event*) override { return 0; }
    bool InitialisesItself() const override { return true; }
    uint32_t Close() override {
        TheDPduApi().Close(link_);
        link_ = -1;
        return 0;
    }

private:
    bool iso14230_;
    int link_ = -1;
};

}  // namespace

uint32_t ConnectDPdu(bool iso14230, uint32_t baudRate, std::shared_ptr<BackEnd>& backEnd) {
    if (uint32_t r = TheDPduApi().Connect(iso14230, baudRate)) return r;
    backEnd = std::make_shared<DPduBackEnd>(iso14230);
    return 0;
}

}  // namespace Zov::Iso15765
