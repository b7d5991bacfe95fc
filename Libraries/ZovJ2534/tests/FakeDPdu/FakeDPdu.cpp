// A stand-in for a D-PDU API library, for the ISO 15765 library's tests. It logs the calls that
// matter as lines, fails a function once when a test scripts a result for it, lists the modules a
// test names, confirms the start, stop and update primitives and a link's disconnection with
// status items, and answers each send/receive primitive with the next answer script a test
// queued, or else with the standing answer for its request that the environment's
// ZOV_FAKE_DPDU_ANSWERS gives as the API is constructed (for a program whose runtime loads the
// stand-in itself). Items reach the registered callback on a thread of the stand-in's own, as the
// API's do.
//
// Answer script: steps separated by ';', each "<delay ms> R <hex bytes> [@<us time stamp>]",
// "<delay ms> E <error code>" or "<delay ms> S <status, hex>"; an empty script is silence.
// Standing answers: entries separated by '|', each "<request hex>=<answer script>", for a request
// whose data begin with those bytes (the first such entry).

#include "DPduTypes.h"
#include "../FakeSupport.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

namespace pdu = Zov::DPdu;
using FakeClock = std::chrono::steady_clock;

constexpr pdu::T_PDU_ERROR kFakeQueueEmpty = 0x61;
constexpr pdu::UNUM32 kFakeUrid = 7;
// Parameters that belong to an ECU's responses (the unique response table entry).
const char* const kFakeEntryParams[] = {"CP_CanPhysReqExtAddr", "CP_CanRespUSDTExtAddr", "CP_CanPhysReqFormat",
                                        "CP_CanRespUSDTFormat", "CP_CanPhysReqId",       "CP_CanRespUSDTId",
                                        "CP_EcuRespSourceAddress", "CP_FuncRespTargetAddr"};

// An item handed to the caller, with the storage its pointers point into.
struct FakeItem {
    pdu::PDU_EVENT_ITEM event{};
    pdu::PDU_RESULT_DATA result{};
    pdu::PDU_ERROR_DATA error{};
    pdu::UNUM32 status = 0;
    std::vector<uint8_t> bytes;
    pdu::PDU_PARAM_ITEM param{};
    uint32_t value = 0;
    pdu::PDU_UNIQUE_RESP_ID_TABLE_ITEM table{};
    pdu::PDU_ECU_UNIQUE_RESP_DATA entry{};
    std::vector<pdu::PDU_PARAM_ITEM> params;
    std::vector<uint32_t> values;
    pdu::PDU_MODULE_ITEM modules{};
    std::vector<pdu::PDU_MODULE_DATA> moduleData;
    std::vector<std::string> moduleNames;
};

struct FakeLink {
    void* tag = nullptr;
    pdu::EventCallback callback = nullptr;
    std::deque<pdu::PDU_EVENT_ITEM*> events;
    std::map<pdu::UNUM32, uint32_t> params;
};

struct FakeDelivery {
    FakeClock::time_point due;
    pdu::UNUM32 hCll;
    pdu::UNUM32 hCop;
    std::unique_ptr<FakeItem> item;
    std::shared_ptr<bool> handedOver;  // set once the callback returned (or there was none)
};

std::mutex gLock;
std::condition_variable gWake;
std::vector<std::string> gLog;
std::map<std::string, pdu::T_PDU_ERROR> gResults;
std::vector<std::string> gModules{"HSlight USB 1"};
std::deque<std::string> gAnswers;
// For a send/receive primitive with no answer queued: the script of the first entry whose
// request bytes begin its data; none is silence.
std::vector<FakeSupport::StandingAnswer> gStandingAnswers;
std::map<std::string, pdu::UNUM32> gObjectIds;
std::map<pdu::UNUM32, FakeLink> gLinks;
std::map<void*, std::unique_ptr<FakeItem>> gItems;  // handed out, not yet destroyed
std::vector<FakeDelivery> gDeliveries;
pdu::UNUM32 gNextLink = 1, gNextCop = 1, gMod = 0;
bool gConstructed = false, gStop = false;
std::thread gThread;

std::string FakeHex(const uint8_t* bytes, size_t n) { return FakeSupport::Hex(bytes, n); }

std::string FakeObjectName(pdu::UNUM32 id) {
    for (const auto& [name, value] : gObjectIds)
        if (value == id) return name.substr(name.find(':') + 1);
    return "?" + std::to_string(id);
}

// Logs the call; the scripted result (consumed) or 0. Caller holds gLock.
pdu::T_PDU_ERROR FakeCalled(const std::string& function, const std::string& line) {
    gLog.push_back(function + (line.empty() ? "" : " " + line));
    auto it = gResults.find(function);
    if (it == gResults.end()) return pdu::kNoError;
    const pdu::T_PDU_ERROR r = it->second;
    gResults.erase(it);
    return r;
}

std::unique_ptr<FakeItem> FakeStatus(pdu::UNUM32 hCop, pdu::UNUM32 status) {
    auto item = std::make_unique<FakeItem>();
    item->status = status;
    item->event = {pdu::kItemStatus, hCop, nullptr, 0, &item->status};
    return item;
}

std::shared_ptr<bool> FakeDeliver(pdu::UNUM32 hCll, pdu::UNUM32 hCop, std::unique_ptr<FakeItem> item,
                                  FakeClock::duration delay) {
    auto handedOver = std::make_shared<bool>(false);
    gDeliveries.push_back({FakeClock::now() + delay, hCll, hCop, std::move(item), handedOver});
    gWake.notify_all();
    return handedOver;
}

// Queues the steps of an answer script for the primitive. Caller holds gLock.
void FakeScript(pdu::UNUM32 hCll, pdu::UNUM32 hCop, const std::string& script) {
    std::stringstream steps(script);
    std::string step;
    FakeClock::duration at{};
    while (std::getline(steps, step, ';')) {
        std::stringstream in(step);
        unsigned delay = 0;
        std::string kind, value, stamp;
        if (!(in >> delay >> kind)) continue;
        in >> value >> stamp;
        at += std::chrono::milliseconds(delay);
        auto item = std::make_unique<FakeItem>();
        if (kind == "R") {
            item->bytes = FakeSupport::Bytes(value);
            item->result.NumDataBytes = pdu::UNUM32(item->bytes.size());
            item->result.pDataBytes = item->bytes.data();
            const pdu::UNUM32 us = stamp.empty() ? 0 : pdu::UNUM32(std::stoul(stamp.substr(1)));
            item->event = {pdu::kItemResult, hCop, nullptr, us, &item->result};
        } else if (kind == "E") {
            item->error.ErrorCodeId = pdu::UNUM32(std::stoul(value));
            item->event = {pdu::kItemError, hCop, nullptr, 0, &item->error};
        } else {
            item = FakeStatus(hCop, pdu::UNUM32(std::stoul(value, nullptr, 16)));
        }
        FakeDeliver(hCll, hCop, std::move(item), at);
    }
}

// Hands due items to the registered callbacks, without holding the lock while calling.
void FakeRun() {
    std::unique_lock lock(gLock);
    while (!gStop) {
        auto next = gDeliveries.end();
        for (auto it = gDeliveries.begin(); it != gDeliveries.end(); ++it)
            if (next == gDeliveries.end() || it->due < next->due) next = it;
        if (next == gDeliveries.end()) {
            gWake.wait(lock);
            continue;
        }
        if (next->due > FakeClock::now()) {
            gWake.wait_until(lock, next->due);
            continue;
        }
        const pdu::UNUM32 hCll = next->hCll;
        std::unique_ptr<FakeItem> item = std::move(next->item);
        const std::shared_ptr<bool> handedOver = next->handedOver;
        gDeliveries.erase(next);
        auto link = gLinks.find(hCll);
        if (link == gLinks.end() || !link->second.callback) {
            *handedOver = true;
            gWake.notify_all();
            continue;
        }
        auto* event = &item->event;
        gItems[event] = std::move(item);
        link->second.events.push_back(event);
        const pdu::EventCallback callback = link->second.callback;
        void* tag = link->second.tag;
        const pdu::UNUM32 mod = gMod;
        lock.unlock();
        callback(0x0801, mod, hCll, tag, nullptr);
        lock.lock();
        *handedOver = true;
        gWake.notify_all();
    }
}

void FakeStopThread() {
    {
        std::lock_guard lock(gLock);
        gStop = true;
    }
    gWake.notify_all();
    if (gThread.joinable()) gThread.join();
    std::lock_guard lock(gLock);
    gStop = false;
    gDeliveries.clear();
}

// Set when the event thread's end (below) has gone: trivially destroyed, it can still be read then.
bool gObjectsGone = false;

// Ends the event thread when the stand-in's objects go. Made at the first construction, as an
// API may make its objects as it is constructed (newer than the library's load).
struct FakeThreadEnd {
    ~FakeThreadEnd() {
        FakeStopThread();
        gObjectsGone = true;
    }
};

}  // namespace

// --- Test controls -----------------------------------------------------------------------------

FAKE_EXPORT void FakeDPdu_Reset() {
    std::lock_guard lock(gLock);
    gLog.clear();
    gResults.clear();
    gAnswers.clear();
    gModules = {"HSlight USB 1"};
}
FAKE_EXPORT void FakeDPdu_SetResult(const char* function, uint32_t result) {
    std::lock_guard lock(gLock);
    gResults[function] = result;
}
// Module names separated by ';' (module handles 1, 2, ...).
FAKE_EXPORT void FakeDPdu_SetModules(const char* names) {
    std::lock_guard lock(gLock);
    gModules.clear();
    std::stringstream in(names);
    for (std::string name; std::getline(in, name, ';');) gModules.push_back(name);
}
FAKE_EXPORT void FakeDPdu_QueueAnswer(const char* script) {
    std::lock_guard lock(gLock);
    gAnswers.emplace_back(script);
}
// The log's text; with `take` the lines copied out leave the log.
FAKE_EXPORT size_t FakeDPdu_Log(char* out, size_t capacity, int take) {
    std::lock_guard lock(gLock);
    bool complete = false;
    const size_t length = FakeSupport::CopyLog(gLog, out, capacity, &complete);
    if (take && complete) gLog.clear();
    return length;
}

// --- The API -----------------------------------------------------------------------------------

FAKE_EXPORT pdu::T_PDU_ERROR PDUConstruct(pdu::CHAR8* options, void*) {
    static FakeThreadEnd threadEnd;
    std::unique_lock lock(gLock);
    const pdu::T_PDU_ERROR r = FakeCalled("Construct", options ? options : "(null)");
    if (r) return r;
    gConstructed = true;
    gNextLink = gNextCop = 1;
    gStandingAnswers = FakeSupport::StandingAnswers(std::getenv("ZOV_FAKE_DPDU_ANSWERS"));
    if (!gThread.joinable()) gThread = std::thread(FakeRun);
    return 0;
}

FAKE_EXPORT pdu::T_PDU_ERROR PDUDestruct() {
    {
        std::lock_guard lock(gLock);
        // A call into the stand-in after its objects went is logged as such.
        if (gObjectsGone) FakeSupport::SayCalledAfterObjectsWent("FakeDPdu", "PDUDestruct");
        FakeCalled("Destruct", gObjectsGone ? FakeSupport::kAfterObjectsWent : "");
        gConstructed = false;
        gLinks.clear();
        gObjectIds.clear();
    }
    FakeStopThread();
    return 0;
}

FAKE_EXPORT pdu::T_PDU_ERROR PDUGetModuleIds(pdu::PDU_MODULE_ITEM** list) {
    std::lock_guard lock(gLock);
    if (pdu::T_PDU_ERROR r = FakeCalled("GetModuleIds", "")) return r;
    auto item = std::make_unique<FakeItem>();
    item->moduleNames = gModules;
    for (size_t i = 0; i < item->moduleNames.size(); ++i)
        item->moduleData.push_back({0, pdu::UNUM32(i + 1), item->moduleNames[i].data(), nullptr, 0});
    item->modules = {pdu::kItemModuleIds, pdu::UNUM32(item->moduleData.size()), item->moduleData.data()};
    *list = &item->modules;
    gItems[*list] = std::move(item);
    return 0;
}

FAKE_EXPORT pdu::T_PDU_ERROR PDUModuleConnect(pdu::UNUM32 hMod) {
    std::lock_guard lock(gLock);
    if (pdu::T_PDU_ERROR r = FakeCalled("ModuleConnect", std::to_string(hMod))) return r;
    gMod = hMod;
    return 0;
}

FAKE_EXPORT pdu::T_PDU_ERROR PDUGetObjectId(pdu::UNUM32 type, pdu::CHAR8* name, pdu::UNUM32* id) {
    std::lock_guard lock(gLock);
    const std::string key = std::to_string(type) + ":" + name;
    if (type != pdu::kObjectComParam)
        if (pdu::T_PDU_ERROR r = FakeCalled("ObjectId", name)) return r;
    auto it = gObjectIds.find(key);
    if (it == gObjectIds.end()) it = gObjectIds.emplace(key, pdu::UNUM32(100 + gObjectIds.size())).first;
    *id = it->second;
    return 0;
}

FAKE_EXPORT pdu::T_PDU_ERROR PDUCreateComLogicalLink(pdu::UNUM32 hMod, pdu::PDU_RSC_DATA* rsc, pdu::UNUM32,
                                                     void* tag, pdu::UNUM32* hCll, pdu::PDU_FLAG_DATA*) {
    std::lock_guard lock(gLock);
    std::string line = std::to_string(hMod) + " " + FakeObjectName(rsc->ProtocolId) + " " +
                       FakeObjectName(rsc->BusTypeId);
    for (pdu::UNUM32 i = 0; i < rsc->NumPinData; ++i)
        line += " " + std::to_string(rsc->pDLCPinData[i].DLCPinNumber) + ":" +
                FakeObjectName(rsc->pDLCPinData[i].DLCPinTypeId);
    if (pdu::T_PDU_ERROR r = FakeCalled("CreateComLogicalLink", line)) return r;
    *hCll = gNextLink++;
    gLinks[*hCll].tag = tag;
    return 0;
}

FAKE_EXPORT pdu::T_PDU_ERROR PDURegisterEventCallback(pdu::UNUM32, pdu::UNUM32 hCll, pdu::EventCallback callback) {
    std::lock_guard lock(gLock);
    if (pdu::T_PDU_ERROR r = FakeCalled("RegisterEventCallback", std::to_string(hCll))) return r;
    gLinks[hCll].callback = callback;
    return 0;
}

FAKE_EXPORT pdu::T_PDU_ERROR PDUConnect(pdu::UNUM32, pdu::UNUM32 hCll) {
    std::lock_guard lock(gLock);
    return FakeCalled("Connect", std::to_string(hCll));
}

// As the APIs do, a link taken offline on request reports that it is offline, here before the
// call returns (so that tests see its effect at once).
FAKE_EXPORT pdu::T_PDU_ERROR PDUDisconnect(pdu::UNUM32, pdu::UNUM32 hCll) {
    std::unique_lock lock(gLock);
    if (pdu::T_PDU_ERROR r = FakeCalled("Disconnect", std::to_string(hCll))) return r;
    const std::shared_ptr<bool> handedOver = FakeDeliver(hCll, 0, FakeStatus(0, pdu::kLinkOffline), {});
    gWake.wait_for(lock, std::chrono::seconds(5), [&] { return *handedOver || gStop; });
    return 0;
}

FAKE_EXPORT pdu::T_PDU_ERROR PDUGetComParam(pdu::UNUM32, pdu::UNUM32 hCll, pdu::UNUM32 id, pdu::PDU_PARAM_ITEM** out) {
    std::lock_guard lock(gLock);
    auto item = std::make_unique<FakeItem>();
    item->value = gLinks[hCll].params[id];
    item->param = {pdu::kItemParam, id, pdu::kParamUnum32, 0, &item->value};
    *out = &item->param;
    gItems[*out] = std::move(item);
    return 0;
}

FAKE_EXPORT pdu::T_PDU_ERROR PDUSetComParam(pdu::UNUM32, pdu::UNUM32 hCll, pdu::PDU_PARAM_ITEM* item) {
    std::lock_guard lock(gLock);
    const uint32_t value = *static_cast<const uint32_t*>(item->pComParamData);
    const std::string line = std::to_string(hCll) + " " + FakeObjectName(item->ComParamId) + "=" + std::to_string(value);
    if (pdu::T_PDU_ERROR r = FakeCalled("SetComParam", line)) return r;
    gLinks[hCll].params[item->ComParamId] = value;
    return 0;
}

FAKE_EXPORT pdu::T_PDU_ERROR PDUGetUniqueRespIdTable(pdu::UNUM32, pdu::UNUM32 hCll,
                                                     pdu::PDU_UNIQUE_RESP_ID_TABLE_ITEM** out) {
    std::lock_guard lock(gLock);
    if (pdu::T_PDU_ERROR r = FakeCalled("GetUniqueRespIdTable", std::to_string(hCll))) return r;
    auto item = std::make_unique<FakeItem>();
    // The entry holds the response parameters the caller resolved (those of its protocol).
    for (const char* name : kFakeEntryParams) {
        auto id = gObjectIds.find(std::to_string(pdu::kObjectComParam) + ":" + name);
        if (id == gObjectIds.end()) continue;
        item->params.push_back({pdu::kItemParam, id->second, pdu::kParamUnum32, 0, nullptr});
    }
    item->values.resize(item->params.size());
    for (size_t i = 0; i < item->params.size(); ++i) item->params[i].pComParamData = &item->values[i];
    item->entry = {kFakeUrid, pdu::UNUM32(item->params.size()), item->params.data()};
    item->table = {pdu::kItemUniqueRespIdTable, 1, &item->entry};
    *out = &item->table;
    gItems[*out] = std::move(item);
    return 0;
}

FAKE_EXPORT pdu::T_PDU_ERROR PDUSetUniqueRespIdTable(pdu::UNUM32, pdu::UNUM32 hCll,
                                                     pdu::PDU_UNIQUE_RESP_ID_TABLE_ITEM* table) {
    std::lock_guard lock(gLock);
    std::string line = std::to_string(hCll);
    for (pdu::UNUM32 e = 0; e < table->NumEntries; ++e) {
        const pdu::PDU_ECU_UNIQUE_RESP_DATA& entry = table->pUniqueData[e];
        line += " urid=" + std::to_string(entry.UniqueRespIdentifier);
        for (pdu::UNUM32 i = 0; i < entry.NumParamItems; ++i)
            line += " " + FakeObjectName(entry.pParams[i].ComParamId) + "=" +
                    std::to_string(*static_cast<const uint32_t*>(entry.pParams[i].pComParamData));
    }
    return FakeCalled("SetUniqueRespIdTable", line);
}

FAKE_EXPORT pdu::T_PDU_ERROR PDUStartComPrimitive(pdu::UNUM32, pdu::UNUM32 hCll, pdu::UNUM32 type, pdu::UNUM32 size,
                                                  pdu::UNUM8* data, pdu::PDU_COP_CTRL_DATA* control, void*,
                                                  pdu::UNUM32* hCop) {
    std::lock_guard lock(gLock);
    std::string line = std::to_string(hCll);
    switch (type) {
        case pdu::kStartComm: line += " STARTCOMM"; break;
        case pdu::kStopComm: line += " STOPCOMM"; break;
        case pdu::kUpdateParam: line += " UPDATEPARAM"; break;
        case pdu::kSendRecv: line += " SENDRECV"; break;
        default: line += " " + std::to_string(type);
    }
    if (type == pdu::kSendRecv && control) {
        line += " send=" + std::to_string(control->NumSendCycles) + " recv=" + std::to_string(control->NumReceiveCycles) +
                " " + FakeHex(data, size) + " expect=";
        for (pdu::UNUM32 i = 0; i < control->NumPossibleExpectedResponses; ++i) {
            const pdu::PDU_EXP_RESP_DATA& e = control->pExpectedResponseArray[i];
            line += std::string(i ? "," : "") + (e.ResponseType == pdu::kExpectPositive ? "+" : "-") +
                    FakeHex(e.pPatternData, e.NumMaskPatternBytes) + "/" + FakeHex(e.pMaskData, e.NumMaskPatternBytes);
        }
    }
    if (pdu::T_PDU_ERROR r = FakeCalled("StartComPrimitive", line)) return r;
    *hCop = gNextCop++;
    switch (type) {
        case pdu::kStartComm:
            FakeDeliver(hCll, 0, FakeStatus(0, pdu::kLinkCommStarted), {});
            FakeDeliver(hCll, *hCop, FakeStatus(*hCop, pdu::kPrimitiveFinished), {});
            break;
        case pdu::kStopComm:
        case pdu::kUpdateParam: FakeDeliver(hCll, *hCop, FakeStatus(*hCop, pdu::kPrimitiveFinished), {}); break;
        case pdu::kSendRecv:
            if (!gAnswers.empty()) {
                FakeScript(hCll, *hCop, gAnswers.front());
                gAnswers.pop_front();
            } else if (const std::string* standing =
                           FakeSupport::StandingAnswerFor(gStandingAnswers, data, size)) {
                FakeScript(hCll, *hCop, *standing);
            }
            break;
        default: break;
    }
    return 0;
}

FAKE_EXPORT pdu::T_PDU_ERROR PDUCancelComPrimitive(pdu::UNUM32, pdu::UNUM32 hCll, pdu::UNUM32 hCop) {
    std::lock_guard lock(gLock);
    FakeCalled("CancelComPrimitive", std::to_string(hCll));
    std::erase_if(gDeliveries, [&](const FakeDelivery& d) { return d.hCop == hCop; });
    FakeDeliver(hCll, hCop, FakeStatus(hCop, pdu::kPrimitiveCancelled), {});
    return 0;
}

FAKE_EXPORT pdu::T_PDU_ERROR PDUGetEventItem(pdu::UNUM32, pdu::UNUM32 hCll, pdu::PDU_EVENT_ITEM** out) {
    std::lock_guard lock(gLock);
    auto link = gLinks.find(hCll);
    if (link == gLinks.end() || link->second.events.empty()) return kFakeQueueEmpty;
    *out = link->second.events.front();
    link->second.events.pop_front();
    return 0;
}

FAKE_EXPORT pdu::T_PDU_ERROR PDUDestroyItem(pdu::PDU_ITEM* item) {
    std::lock_guard lock(gLock);
    return gItems.erase(item) ? 0 : 1;
}

// Bound by the caller but not used by it.
FAKE_EXPORT pdu::T_PDU_ERROR PDUModuleDisconnect(pdu::UNUM32) { return 0; }
FAKE_EXPORT pdu::T_PDU_ERROR PDUIoCtl(pdu::UNUM32, pdu::UNUM32, pdu::UNUM32, void*, void**) { return 0; }
FAKE_EXPORT pdu::T_PDU_ERROR PDUGetVersion(pdu::UNUM32, void*) { return 0; }
FAKE_EXPORT pdu::T_PDU_ERROR PDUGetStatus(pdu::UNUM32, pdu::UNUM32, pdu::UNUM32, void*, void*, void*) { return 0; }
FAKE_EXPORT pdu::T_PDU_ERROR PDUGetLastError(pdu::UNUM32, pdu::UNUM32, void*, void*, void*, void*) { return 0; }
FAKE_EXPORT pdu::T_PDU_ERROR PDUGetResourceStatus(void*) { return 0; }
FAKE_EXPORT pdu::T_PDU_ERROR PDUDestroyComLogicalLink(pdu::UNUM32, pdu::UNUM32) { return 0; }
FAKE_EXPORT pdu::T_PDU_ERROR PDULockResource(pdu::UNUM32, pdu::UNUM32, pdu::UNUM32) { return 0; }
FAKE_EXPORT pdu::T_PDU_ERROR PDUUnlockResource(pdu::UNUM32, pdu::UNUM32, pdu::UNUM32) { return 0; }
FAKE_EXPORT pdu::T_PDU_ERROR PDUGetResourceIds(pdu::UNUM32, void*, void**) { return 0; }
FAKE_EXPORT pdu::T_PDU_ERROR PDUGetConflictingResources(pdu::UNUM32, void*, void**) { return 0; }
FAKE_EXPORT pdu::T_PDU_ERROR PDUGetTimestamp(pdu::UNUM32, pdu::UNUM32* stamp) {
    if (stamp) *stamp = 0;
    return 0;
}
