// The D-PDU API object: loading, opening the module and the links, configuring links, a new
// initialisation and closing.

#include "DPduApi.h"

#include "DPduRootFile.h"

#include "Zov/Platform/Event.h"
#include "Zov/Platform/ProcessExit.h"

#include <chrono>
#include <cstring>
#include <thread>

namespace Zov::Iso15765 {
namespace {

using namespace std::chrono_literals;

// The pause comes before every attempt but the first, so 20 attempts spend 19 x 100 ms = 1.9 s
// pausing, plus the time of the API calls.
constexpr int kDPduConnectAttempts = 20;
constexpr auto kDPduConnectPause = 100ms;
// Longest wait of RunPrimitive for the confirmations of one primitive; when it passes, the step
// counts as failed.
constexpr auto kDPduConfirmationWait = 10s;
constexpr const char* kDPduOptions = "ScanForUSBDevices='true'";
constexpr const char* kDPduModuleName = "HSlight";

// Load rejects a library that lacks one of these names, even a name it does not bind, such as
// PDUGetTimestamp.
const char* const kDPduEntryPoints[] = {
    "PDUConstruct", "PDUDestruct", "PDUModuleConnect", "PDUModuleDisconnect", "PDUIoCtl", "PDUGetVersion",
    "PDUGetStatus", "PDUGetLastError", "PDUGetResourceStatus", "PDUCreateComLogicalLink",
    "PDUDestroyComLogicalLink", "PDUConnect", "PDUDisconnect", "PDULockResource", "PDUUnlockResource",
    "PDUGetComParam", "PDUSetComParam", "PDUStartComPrimitive", "PDUCancelComPrimitive", "PDUGetEventItem",
    "PDUDestroyItem", "PDURegisterEventCallback", "PDUGetObjectId", "PDUGetModuleIds", "PDUGetResourceIds",
    "PDUGetConflictingResources", "PDUGetUniqueRespIdTable", "PDUSetUniqueRespIdTable", "PDUGetTimestamp"};

// Its end is registered as this library loads, so the exit hooks run before it (see TheDPduApi).
Zov::Platform::ProcessObject<DPduApi> gDPduApi;

// The API calls a plain function, so the object is reached through TheDPduApi; the link handle and
// the tag given to createLink identify the link.
void OnDPduEvent(pdu::UNUM32 /*eventType*/, pdu::UNUM32 /*hMod*/, pdu::UNUM32 hCll, void* cllTag, void* /*apiTag*/) {
    TheDPduApi().OnEvent(hCll, cllTag);
}

// Set between the slow steps of an opening, as a sign of progress to whoever waits on the event.
// Connect and Configure pass null, as they have no event to set.
void SignalDPduStep(Platform::Event* retrigger) {
    if (retrigger) retrigger->Set();
}

}  // namespace

DPduApi& TheDPduApi() { return *gDPduApi; }

// Taking both link locks lets a transaction that still holds one finish before the library under
// it goes.
DPduApi::~DPduApi() {
    std::scoped_lock both(links_[0].lock, links_[1].lock);
    Shutdown();
}

// A loaded library implies bound entry points, because a library that fails the symbol check is
// unloaded again. A repeated call therefore returns at once, and a call after a failure starts
// with a new lookup.
uint32_t DPduApi::Load() {
    if (library_.IsLoaded()) return 0;
    const DPduLibraryLookup lookup = FindDPduLibrary();
    if (lookup.result) return lookup.result;
    // Loaded as the libraries of the bus stack are, so that the process's exit hooks (which stop
    // the in-process runtime) run before the API's own static objects go.
    if (library_.LoadFile(lookup.path) != Platform::LibraryStatus::Success) return kDPduLibrary;
    for (const char* name : kDPduEntryPoints)
        if (!library_.Symbol(name)) {
            library_.Unload();
            return kDPduLibrary;
        }
    // The function type is taken from the member, so each name must stand beside the member with
    // its signature; the compiler cannot notice a mix-up.
    auto bind = [&](auto& f, const char* name) { f = library_.FunctionNamed<std::remove_reference_t<decltype(f)>>(name); };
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

// On success the API is constructed and one module is connected. On failure it is left destructed,
// and the result is the reason of the last attempt: kDPduConstruct or kDPduNoModule.
uint32_t DPduApi::ConnectModule() {
    uint32_t last = 0;
    for (int attempt = 0; attempt < kDPduConnectAttempts; ++attempt) {
        if (attempt) std::this_thread::sleep_for(kDPduConnectPause);  // the interface may still be coming up
        if (!constructed_) {
            std::string options = kDPduOptions;
            const pdu::T_PDU_ERROR constructed = fn_.construct(options.data(), nullptr);
            // An API may make its own objects, and its thread's, as it is constructed: the exit
            // hooks, whose stop of the in-process runtime destructs the API, run before they go.
            library_.KeepExitHooksFirst();
            if (constructed != pdu::kNoError) {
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
                // A substring match, so the vendor's name may carry further text. A matching
                // module that refuses the connection does not end the search; the following
                // entries are still tried.
                if (!m.pVendorModuleName || !std::strstr(m.pVendorModuleName, kDPduModuleName)) continue;
                if (fn_.moduleConnect(m.hMod) == pdu::kNoError) {
                    hMod_ = m.hMod;
                    moduleChosen_ = true;
                }
            }
            // The list is the API's memory and is handed back while the API still exists; hMod_
            // has been copied out by now.
            fn_.destroy(reinterpret_cast<pdu::PDU_ITEM*>(modules));
        }
        if (moduleChosen_) return 0;
        last = kDPduNoModule;
        // Without this the next attempt would skip construction and ask the same API instance
        // again.
        fn_.destruct();
        constructed_ = false;
    }
    return last;
}

// Resolves the names to the API's numeric ids, then creates one link for K-Line or two for CAN.
// The ids are needed first, because the resource description passed to createLink is built from
// them.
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
    // Only the names count here; the zeros are not written to a link. SetParam refuses a name that
    // this loop has not resolved.
    params.push_back({"CP_Baudrate", 0});
    params.push_back({"CP_P2Max", 0});
    for (const DPduParam& p : params) {
        pdu::UNUM32 paramId = 0;
        ok = ok && id(pdu::kObjectComParam, p.name, paramId);
        paramIds_[p.name] = paramId;
    }
    if (!ok) return kDPduObjectIds;
    std::array<pdu::PDU_PIN_DATA, 2> pins{};
    // Connector pin 7 is the K-Line, pins 6 and 14 are CAN high and low. For K-Line the resource
    // counts one pin, so the second entry is ignored.
    pins[0] = iso14230_ ? pdu::PDU_PIN_DATA{7, pinA} : pdu::PDU_PIN_DATA{6, pinA};
    pins[1] = pdu::PDU_PIN_DATA{14, pinB};
    pdu::PDU_RSC_DATA resource{bus, protocol, iso14230_ ? 1u : 2u, pins.data()};
    for (size_t i = 0; i < LinkCount(); ++i) {
        DPduLink& link = links_[i];
        pdu::PDU_FLAG_DATA flags{0, nullptr};
        // The tag is the index plus one: 1 for links_[0], 2 for links_[1]. It is thus never a null
        // pointer.
        void* tag = reinterpret_cast<void*>(uintptr_t(i + 1));
        if (fn_.createLink(hMod_, &resource, pdu::kIdUndefined, tag, &link.hCll, &flags) != pdu::kNoError)
            return kDPduLinkCreate;
        link.created = true;
        if (fn_.registerCallback(hMod_, link.hCll, &OnDPduEvent) != pdu::kNoError) return kDPduCallbackOrTable;
    }
    return 0;
}

// Reads the API's item for the parameter, changes its value and writes it back, so that the item
// keeps the form the API gave it. The item is released whether or not the write succeeds. Callers
// follow up with a connect or an update primitive.
bool DPduApi::SetParam(DPduLink& link, const char* name, uint32_t value) {
    const auto id = paramIds_.find(name);
    if (id == paramIds_.end()) return false;
    pdu::PDU_PARAM_ITEM* item = nullptr;
    if (fn_.getParam(hMod_, link.hCll, id->second, &item) != pdu::kNoError || !item) return false;
    const bool ok = WriteDPduParam(*item, value) && fn_.setParam(hMod_, link.hCll, item) == pdu::kNoError;
    fn_.destroy(reinterpret_cast<pdu::PDU_ITEM*>(item));
    return ok;
}

// Starts a primitive without data and waits until the event callback has counted the given number
// of confirmations. The counter only matters relative to its start: from 7, a start of
// communication with 2 confirmations waits for 9.
bool DPduApi::RunPrimitive(DPduLink& link, pdu::UNUM32 type, uint64_t confirmations) {
    uint64_t base;
    {
        // Read before the start, since the callback may count a confirmation before start has even
        // returned.
        std::lock_guard lock(signalLock_);
        base = link.confirmations;
    }
    pdu::UNUM32 hCop = 0;
    if (fn_.start(hMod_, link.hCll, type, 0, nullptr, nullptr, nullptr, &hCop) != pdu::kNoError) return false;
    std::unique_lock lock(signalLock_);
    return signal_.wait_for(lock, kDPduConfirmationWait, [&] { return link.confirmations >= base + confirmations; });
}

// The rate is common to all links, so a handle that connects with another rate changes it for the
// others too.
uint32_t DPduApi::ApplyBaud(uint32_t baud) {
    bool connected = true;
    {
        std::lock_guard lock(signalLock_);
        for (size_t i = 0; i < LinkCount(); ++i) connected = connected && links_[i].connected;
    }
    // The stored rate alone is not enough: after Shutdown(true) it is still marked as set, but the
    // links are down and have to be connected.
    if (baudSet_ && baud == baud_ && connected) return 0;
    // All links take the rate before the first is disconnected, so a refused value leaves the
    // connections up.
    for (size_t i = 0; i < LinkCount(); ++i)
        if (!SetParam(links_[i], "CP_Baudrate", baud)) return kDPduBaudRate;
    for (size_t i = 0; i < LinkCount(); ++i) {
        DPduLink& link = links_[i];
        bool wasConnected;
        {
            // The link reports that it went offline, as after a lost communication: the next
            // request builds the API anew.
            std::lock_guard lock(signalLock_);
            wasConnected = link.connected;
            link.connected = false;
        }
        if (wasConnected) fn_.disconnect(hMod_, link.hCll);
        if (fn_.connect(hMod_, link.hCll) != pdu::kNoError) return kDPduBaudRate;
        std::lock_guard lock(signalLock_);
        link.connected = true;
    }
    // Reached only with every link connected. After a failure on the way a link stays marked as
    // down, so the next call does the work again.
    baud_ = baud;
    baudSet_ = true;
    return 0;
}

// Each step builds on the one before, and the first three return at once when already done. On an
// open API only the rate is left to apply. A failure leaves the finished steps in place for the
// caller to clear.
uint32_t DPduApi::Open(uint32_t baud, Platform::Event* retrigger) {
    if (uint32_t r = Load()) return r;
    SignalDPduStep(retrigger);
    if (uint32_t r = ConnectModule()) return r;
    SignalDPduStep(retrigger);
    if (uint32_t r = MakeLinks()) return r;
    SignalDPduStep(retrigger);
    return ApplyBaud(baud);
}

// With keepLinkConfigs the users, configurations, rate, handle count and time stamp state survive,
// which is what Reinitialise needs to rebuild the links for handles that are still open. Callers
// hold both link locks.
void DPduApi::Shutdown(bool keepLinkConfigs) {
    {
        // The lock is released again before destruct, because a callback still running may need it
        // while destruct waits for that callback.
        std::lock_guard lock(signalLock_);
        for (DPduLink& link : links_) link.connected = false;
    }
    // The API stops calling back before its destruction returns.
    if (constructed_) fn_.destruct();
    library_.Unload();
    fn_ = DPduFunctions{};
    constructed_ = moduleChosen_ = false;
    hMod_ = 0;
    paramIds_.clear();
    for (DPduLink& link : links_) {
        link.hCll = 0;
        link.created = false;
        // A newly created link has no CP_P2Max from this library yet, so the remembered value must
        // not outlive the old link.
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

// The first handle fixes the protocol for as long as handles are open. A failed opening is torn
// down only when no handle is served; otherwise the API stays for the others.
uint32_t DPduApi::Connect(bool iso14230, uint32_t baud, bool newHandle) {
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
    if (newHandle) ++handles_;
    return 0;
}

// Stops communication, writes the parameters, makes them active and starts again, in that order.
// Each parameter goes to one place: into the response table entry if the API lists it there,
// otherwise onto the link.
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
        // Sized before the loop stores addresses of its elements; growing it later would leave
        // pComParamData dangling.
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
    // One entry goes back however many the API returned, and none if its table was empty.
    pdu::PDU_UNIQUE_RESP_ID_TABLE_ITEM ours{pdu::kItemUniqueRespIdTable, table->NumEntries ? 1u : 0u, &entry};
    ok = ok && fn_.setTable(hMod_, link.hCll, &ours) == pdu::kNoError;
    // Released only after setTable, since copied parameters that were not overwritten still point
    // to the API's data.
    fn_.destroy(reinterpret_cast<pdu::PDU_ITEM*>(table));
    if (!ok || !RunPrimitive(link, pdu::kUpdateParam, 1)) return kDPduConfig;
    if (!RunPrimitive(link, pdu::kStartComm, 2)) return kDPduStart;
    // Stored last, so that Configure cannot match a handle to a link whose set-up failed.
    link.config = config;
    return 0;
}

// The last user takes the configuration with it, which marks the link as free to be set up
// differently.
void DPduApi::Leave(size_t index) {
    DPduLink& link = links_[index];
    if (link.users && --link.users == 0) link.config.reset();
}

// Handles with equal configurations share a link. On CAN, two handles with different
// configurations fill both links, and a third with yet another gets kDPduNoFreeLink. The caller's
// link index is updated in place and is -1 when the handle ends up without a link.
uint32_t DPduApi::Configure(int& link, const HandleConfig& config) {
    std::scoped_lock both(links_[0].lock, links_[1].lock);
    if (!handles_) return kDPduNoApi;
    // A lost communication is rebuilt at the next request; only an API that a failed rebuild left
    // without links is rebuilt first.
    if (!links_[0].created)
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
    // A handle that stays on its link changes no count. A sole user that had its own link set up
    // anew left it above, so its count goes from 1 to 0 and here back to 1.
    if (chosen != link) {
        ++links_[size_t(chosen)].users;
        if (link >= 0) Leave(size_t(link));
        link = chosen;
    }
    return 0;
}

// Changes the rate on the running link by an update primitive, without the disconnect and connect
// of ApplyBaud.
uint32_t DPduApi::SetLinkBaud(uint32_t baud) {
    std::scoped_lock both(links_[0].lock, links_[1].lock);
    DPduLink& link = links_[0];
    if (link.created && (!SetParam(link, "CP_Baudrate", baud) || !RunPrimitive(link, pdu::kUpdateParam, 1)))
        return kDPduBaudRate;
    baud_ = baud;  // without a link (a failed rebuild) the next one opens at this rate
    return 0;
}

// Rebuilds the API from the library upwards, then sets up each link that has users with the
// configuration it carried. Callers hold both link locks.
uint32_t DPduApi::Reinitialise(Platform::Event* retrigger) {
    Shutdown(true);
    SignalDPduStep(retrigger);
    uint32_t r = Open(baud_, retrigger);
    for (size_t i = 0; i < LinkCount() && r == 0; ++i) {
        DPduLink& link = links_[i];
        if (!link.users || !link.config) continue;
        // A copy, because the reset on the next line destroys the original that SetUpLink would
        // read.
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

// Call once for each handle counted by Connect; a link of -1 means that the handle has none. The
// last handle to go shuts the API down and unloads its library.
void DPduApi::Close(int link) {
    std::scoped_lock both(links_[0].lock, links_[1].lock);
    if (link >= 0) Leave(size_t(link));
    if (handles_ && --handles_ == 0) Shutdown();
}

}  // namespace Zov::Iso15765
