// A stand-in for an outside J2534 (04.04) interface library, for the back-end's tests. It keeps
// devices and channels in tables, logs every call as one line of text, answers the result a
// test scripted for a function (0 by default), hands out the messages a test queued for reads,
// and answers IOCTL outputs with fixed values. As the 04.04 function set prescribes, it refuses
// to write a message whose protocol is not its channel's (ERR_MSG_PROTOCOL_ID). Variants leave a
// required function out.
//
// For a program whose runtime loads the stand-in itself, ZOV_FAKE_J2534_ANSWERS (read at the
// first open) gives standing answers: entries separated by '|', each "<request hex>=<answer
// hex>". An ISO 15765 message written whose data after the 4-byte identifier begin with such a
// request is confirmed and answered (from the identifier + 8) for the reads.

#include "Zov/J2534/ZovPassThru.h"
#include "../FakeSupport.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

std::mutex gLock;
std::vector<std::string> gLog;
std::map<std::string, uint32_t> gResults;  // scripted answers, used once
std::deque<PASSTHRU_MSG> gReads;
std::map<uint32_t, std::string> gDevices;  // device id -> name
std::map<uint32_t, uint32_t> gChannels;    // channel id -> protocol id
constexpr uint32_t kErrMsgProtocolId = 21;
constexpr uint32_t kErrFailed = 7;
// Set when the objects made at the first open (below) have gone: trivially destroyed, it can
// still be read then.
bool gObjectsGone = false;
// An interface library may make objects of its own at its first open (newer than its load); a
// disconnect or close once they went fails.
struct FirstOpenObjects {
    ~FirstOpenObjects() { gObjectsGone = true; }
};
uint32_t gNextDevice = 1, gNextChannel = 1, gNextId = 1;
std::vector<FakeSupport::StandingAnswer> gStandingAnswers;
constexpr uint32_t kIso15765 = 6, kIso15765Channels = 0x9400, kIso15765ChannelsEnd = 0x9480;
constexpr uint32_t kRxTxDone = 0x08;

using FakeSupport::Hex;

std::string Describe(const PASSTHRU_MSG& m) {
    char head[64];
    std::snprintf(head, sizeof head, "p=%X f=%X ", m.ProtocolID, m.TxFlags);
    return head + Hex(m.Data, m.DataSize <= PASSTHRU_MSG_DATA_SIZE ? m.DataSize : 0);
}

// Logs the call and takes its scripted answer. Caller holds gLock.
uint32_t Called(const std::string& function, const std::string& line) {
    gLog.push_back(function + (line.empty() ? "" : " " + line));
    // A result scripted for the whole line ("Ioctl 0x2 0xA=20 0x7=10") comes first, then one for
    // the function with its first argument ("Ioctl 0x5").
    auto it = gResults.find(function + " " + line);
    if (it == gResults.end()) it = gResults.find(function + " " + line.substr(0, line.find(' ')));
    if (it == gResults.end()) it = gResults.find(function);
    if (it == gResults.end()) return 0;
    const uint32_t result = it->second;
    gResults.erase(it);
    return result;
}

// Queues the confirmation of an ISO 15765 request and its standing answer, if it has one.
// Caller holds gLock.
void AnswerStanding(const PASSTHRU_MSG& m) {
    const bool iso15765 = m.ProtocolID == kIso15765 ||
                          (m.ProtocolID >= kIso15765Channels && m.ProtocolID < kIso15765ChannelsEnd);
    constexpr uint32_t kId = 4;
    if (!iso15765 || m.DataSize <= kId || m.DataSize > PASSTHRU_MSG_DATA_SIZE) return;
    const std::string* answer =
        FakeSupport::StandingAnswerFor(gStandingAnswers, m.Data + kId, m.DataSize - kId);
    if (!answer) return;
    PASSTHRU_MSG done{};
    done.ProtocolID = m.ProtocolID;
    done.RxStatus = kRxTxDone;
    done.DataSize = kId;
    std::memcpy(done.Data, m.Data, kId);
    gReads.push_back(done);
    const std::vector<uint8_t> bytes = FakeSupport::Bytes(*answer);
    PASSTHRU_MSG reply{};
    reply.ProtocolID = m.ProtocolID;
    reply.DataSize = uint32_t(kId + std::min<size_t>(bytes.size(), PASSTHRU_MSG_DATA_SIZE - kId));
    reply.ExtraDataIndex = kId;
    const uint32_t id =
        ((uint32_t(m.Data[0]) << 24) | (uint32_t(m.Data[1]) << 16) | (uint32_t(m.Data[2]) << 8) | m.Data[3]) +
        8;
    for (uint32_t i = 0; i < kId; ++i) reply.Data[i] = uint8_t(id >> (24 - 8 * i));
    std::memcpy(reply.Data + kId, bytes.data(), reply.DataSize - kId);
    gReads.push_back(reply);
}

std::string Num(uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%X", v);
    return b;
}

}  // namespace

// ---- control of the tests -----------------------------------------------------------------

FAKE_EXPORT void FakeJ2534_Reset() {
    std::lock_guard lock(gLock);
    gLog.clear();
    gResults.clear();
    gReads.clear();
}
FAKE_EXPORT void FakeJ2534_SetResult(const char* function, uint32_t result) {
    std::lock_guard lock(gLock);
    gResults[function] = result;
}
FAKE_EXPORT void FakeJ2534_QueueRead(const PASSTHRU_MSG* msg) {
    std::lock_guard lock(gLock);
    gReads.push_back(*msg);
}
// The call log, one line per call, '\n'-separated; the size of the whole text is returned.
FAKE_EXPORT size_t FakeJ2534_Log(char* out, size_t capacity) {
    std::lock_guard lock(gLock);
    return FakeSupport::CopyLog(gLog, out, capacity);
}
FAKE_EXPORT uint32_t FakeJ2534_OpenDevices() {
    std::lock_guard lock(gLock);
    return uint32_t(gDevices.size());
}

// ---- the J2534 functions ------------------------------------------------------------------

FAKE_EXPORT uint32_t PassThruOpen(void* name, uint32_t* deviceId) {
    static FirstOpenObjects objects;
    static_cast<void>(objects);
    std::lock_guard lock(gLock);
    const std::string device = name ? static_cast<const char*>(name) : "";
    if (const uint32_t r = Called("Open", device)) return r;
    if (gDevices.empty() && gNextDevice == 1)
        gStandingAnswers = FakeSupport::StandingAnswers(std::getenv("ZOV_FAKE_J2534_ANSWERS"));
    *deviceId = gNextDevice++;
    gDevices[*deviceId] = device;
    return 0;
}

FAKE_EXPORT uint32_t PassThruClose(uint32_t deviceId) {
    std::lock_guard lock(gLock);
    if (const uint32_t r = Called("Close", gDevices.count(deviceId) ? gDevices[deviceId] : Num(deviceId))) return r;
    if (gObjectsGone) {
        FakeSupport::SayCalledAfterObjectsWent("FakeJ2534", "PassThruClose");
        return kErrFailed;
    }
    return gDevices.erase(deviceId) ? 0 : 26;
}

FAKE_EXPORT uint32_t PassThruConnect(uint32_t deviceId, uint32_t protocolId, uint32_t flags, uint32_t baudRate,
                                     uint32_t* channelId) {
    std::lock_guard lock(gLock);
    const std::string device = gDevices.count(deviceId) ? gDevices[deviceId] : "?";
    if (const uint32_t r = Called("Connect", device + " " + Num(protocolId) + " " + Num(flags) + " " +
                                                 std::to_string(baudRate)))
        return r;
    *channelId = gNextChannel++;
    gChannels[*channelId] = protocolId;
    return 0;
}

FAKE_EXPORT uint32_t PassThruDisconnect(uint32_t channelId) {
    std::lock_guard lock(gLock);
    if (const uint32_t r = Called("Disconnect", "")) return r;
    if (gObjectsGone) {
        FakeSupport::SayCalledAfterObjectsWent("FakeJ2534", "PassThruDisconnect");
        return kErrFailed;
    }
    gChannels.erase(channelId);
    return 0;
}

FAKE_EXPORT uint32_t PassThruReadMsgs(uint32_t, PASSTHRU_MSG* msgs, uint32_t* count, uint32_t timeout) {
    std::lock_guard lock(gLock);
    const uint32_t capacity = *count;
    *count = 0;
    if (const uint32_t r = Called("Read", std::to_string(capacity) + " " + std::to_string(timeout))) return r;
    while (*count < capacity && !gReads.empty()) {
        msgs[(*count)++] = gReads.front();
        gReads.pop_front();
    }
    return *count ? 0 : 9;  // ERR_TIMEOUT
}

FAKE_EXPORT uint32_t PassThruWriteMsgs(uint32_t channelId, PASSTHRU_MSG* msgs, uint32_t* count, uint32_t timeout) {
    std::lock_guard lock(gLock);
    std::string line = std::to_string(*count) + " " + std::to_string(timeout);
    for (uint32_t i = 0; i < *count; ++i) line += " [" + Describe(msgs[i]) + "]";
    if (const uint32_t r = Called("Write", line)) return r;
    const auto channel = gChannels.find(channelId);
    for (uint32_t i = 0; i < *count; ++i)
        if (channel != gChannels.end() && msgs[i].ProtocolID != channel->second) {
            *count = i;
            return kErrMsgProtocolId;
        }
    for (uint32_t i = 0; i < *count; ++i) AnswerStanding(msgs[i]);
    return 0;
}

#ifndef FAKE_WITHOUT_PERIODIC
FAKE_EXPORT uint32_t PassThruStartPeriodicMsg(uint32_t, PASSTHRU_MSG* msg, uint32_t* msgId, uint32_t interval) {
    std::lock_guard lock(gLock);
    if (const uint32_t r = Called("StartPeriodic", std::to_string(interval) + " [" + Describe(*msg) + "]")) return r;
    *msgId = gNextId++;
    return 0;
}
#endif

FAKE_EXPORT uint32_t PassThruStopPeriodicMsg(uint32_t, uint32_t msgId) {
    std::lock_guard lock(gLock);
    return Called("StopPeriodic", std::to_string(msgId));
}

FAKE_EXPORT uint32_t PassThruStartMsgFilter(uint32_t, uint32_t type, PASSTHRU_MSG* mask, PASSTHRU_MSG* pattern,
                                            PASSTHRU_MSG* flowControl, uint32_t* filterId) {
    std::lock_guard lock(gLock);
    if (const uint32_t r = Called("StartFilter", std::to_string(type) + " [" + Describe(*mask) + "] [" +
                                                     Describe(*pattern) + "]" + (flowControl ? " fc" : "")))
        return r;
    *filterId = gNextId++;
    return 0;
}

FAKE_EXPORT uint32_t PassThruStopMsgFilter(uint32_t, uint32_t filterId) {
    std::lock_guard lock(gLock);
    return Called("StopFilter", std::to_string(filterId));
}

FAKE_EXPORT uint32_t PassThruSetProgrammingVoltage(uint32_t, uint32_t, uint32_t) { return 1; }

FAKE_EXPORT uint32_t PassThruReadVersion(uint32_t, char* firmware, char* dll, char* api) {
    for (char* out : {firmware, dll, api})
        if (out) std::strcpy(out, "1.0");
    return 0;
}

FAKE_EXPORT uint32_t PassThruGetLastError(char* text) {
    if (text) text[0] = 0;
    return 0;
}

FAKE_EXPORT uint32_t PassThruReadGlobal() { return 0; }

FAKE_EXPORT uint32_t PassThruIoctl(uint32_t, uint32_t ioctlId, void* input, void* output) {
    std::lock_guard lock(gLock);
    std::string line = Num(ioctlId);
    if (input && ioctlId == 2) {  // SET_CONFIG: a count and a pointer to {parameter, value} records
        struct Record {
            uint32_t parameter, value;
        };
        struct List {
            uint32_t count;
            const Record* records;
        };
        const auto* list = static_cast<const List*>(input);
        for (uint32_t i = 0; i < list->count && list->records; ++i)
            line += " " + Num(list->records[i].parameter) + "=" + std::to_string(list->records[i].value);
    }
    if (input && ioctlId == 5) line += " [" + Describe(*static_cast<const PASSTHRU_MSG*>(input)) + "]";  // FAST_INIT
    if (input && (ioctlId == 0x30002 || ioctlId == 0x30004 || ioctlId == 0x30005 || ioctlId == 0x3000A))
        line += " " + Hex(static_cast<const uint8_t*>(input), 4);
    if (const uint32_t r = Called("Ioctl", line)) return r;
    auto* out = static_cast<uint8_t*>(output);
    if (!out) return 0;
    switch (ioctlId) {
        case 0x30003: {  // bus load 12.5 %
            const double load = 12.5;
            std::memcpy(out, &load, 8);
            break;
        }
        case 0x30009: out[0] = 42; break;
        case 0x10002:  // the device's serial number
            out[0] = 0x04, out[1] = 0x03, out[2] = 0x02, out[3] = 0x01, out[4] = 5;
            break;
        default: break;
    }
    return 0;
}
