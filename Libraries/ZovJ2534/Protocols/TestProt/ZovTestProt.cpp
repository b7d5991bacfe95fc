// The test protocol library (see ZovTestProt.h for its script and configuration).

#include "ZovTestProt.h"

#include "Zov/J2534/PassThruPieces.h"
#include "Zov/J2534/ProtocolLibrary.h"
#include "Zov/Platform/ByteCodec.h"
#include "Zov/Platform/Event.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

// C linkage keeps the exported names unmangled, so they can be looked up by name, and default
// visibility exports them even when the library is built with hidden symbols.
#define TESTPROT_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using Bytes = std::vector<uint8_t>;
using namespace std::chrono;

// One line of a script. Rules are tried in script order and the first match wins, so a rule with
// any set hides every rule after it.
struct Rule {
    bool any = false;
    Bytes request;
    Bytes answer;
    // Changes only the result code of the request; the answer is still delivered.
    bool negative = false;
    // The delay cannot be cut short by the retrigger event. It makes no difference with a
    // keep-alive period, as that wait never listens to the event.
    bool deaf = false;
    uint32_t delayMs = 0;
    // How often the event is set during the delay; without a delay it has no effect.
    uint32_t keepAliveMs = 0;
    uint32_t repeat = 1;
    uint32_t fetchFailure = 0;  // what POnServiceResponse answers in place of each message
};

// A message kept for POnServiceResponse, or the failure that its fetch answers instead.
struct Kept {
    Bytes message;
    uint32_t failure = 0;
};

// State of one handle. Its lock guards all the fields, and arrived wakes fetches that wait for
// answers to fill.
struct HandleState {
    std::mutex lock;
    std::condition_variable arrived;
    std::vector<Rule> rules;
    std::deque<Kept> answers;
    // The id to send with, then the id to receive on. While set, requests that match no rule of
    // the handle go to the CAN bus.
    std::optional<std::pair<uint32_t, uint32_t>> busIds;
    // Replaces the time-out of the request in bus exchanges; 0 leaves the caller's in force.
    uint32_t busReadMs = 0;
    // Counts requests since the last PClose, and serves as the time stamp of the answers: the
    // first request stamps 1.
    uint32_t requests = 0;
    int64_t requestThread = 0;
    uint32_t nextFilter = 1;
    std::vector<uint32_t> filters;
};

HandleState gHandles[kProtHandleTable];
std::atomic<uint32_t> gRequestsRunning{0};

// Rules for every handle, after its own: for callers that cannot configure the library
// themselves (the engine talks to it as to a real protocol library).
std::mutex gSharedLock;
std::vector<Rule> gSharedRules;

// Handles count from 1, so handle 1 is gHandles[0]; 0 and anything above the table size give null.
HandleState* Find(uint32_t handle) { return handle >= 1 && handle <= kProtHandleTable ? &gHandles[handle - 1] : nullptr; }

// Turns pairs of hex digits into bytes: "1003" gives 10 03. A single "-" stands for no bytes, as
// an empty word cannot be written in a script.
std::optional<Bytes> ParseHex(const std::string& text) {
    if (text == "-") return Bytes{};
    if (text.size() % 2) return std::nullopt;
    Bytes out;
    for (size_t i = 0; i < text.size(); i += 2) {
        char pair[3] = {text[i], text[i + 1], 0};
        char* end = nullptr;
        unsigned long v = std::strtoul(pair, &end, 16);
        // Both characters must have been used. For "1G" the conversion stops after the first one,
        // and without this test the pair would pass as 01.
        if (end != pair + 2) return std::nullopt;
        out.push_back(uint8_t(v));
    }
    return out;
}

// Reads one rule per line, with words parted by white space, the "=" included. For example "1003 =
// 5003 @200 ^50 x2" answers 10 03 with 50 03 after 200 ms, sets the event about every 50 ms
// meanwhile and queues the answer twice. On false the vector may already hold earlier lines, so
// callers parse into a local one and swap it in only on success.
bool ParseScript(const char* script, std::vector<Rule>& rules) {
    std::istringstream lines(script);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string request, equals, answer;
        if (!(words >> request) || request[0] == '#') continue;
        if (!(words >> equals) || equals != "=" || !(words >> answer)) return false;
        Rule rule;
        rule.any = request == "*";
        auto req = rule.any ? std::optional<Bytes>(Bytes{}) : ParseHex(request);
        auto ans = ParseHex(answer);
        if (!req || !ans) return false;
        rule.request = *req;
        rule.answer = *ans;
        std::string option;
        while (words >> option) {
            // The decimal number after the option letter: "@200" gives 200, and a letter alone
            // gives 0.
            const uint32_t value = option.size() > 1 ? uint32_t(std::strtoul(option.c_str() + 1, nullptr, 10)) : 0;
            switch (option[0]) {
                case '!': rule.negative = true; break;
                case '~': rule.deaf = true; break;
                case '@': rule.delayMs = value; break;
                case '^': rule.keepAliveMs = value; break;
                // At least 1, so "x" and "x0" still deliver one message.
                case 'x': rule.repeat = std::max<uint32_t>(1, value); break;
                case 'f': rule.fetchFailure = value; break;
                default: return false;
            }
        }
        rules.push_back(std::move(rule));
    }
    return true;
}

// Waits `delayMs`; with a keep-alive period the layer's time-out is restarted meanwhile,
// else the layer firing the retrigger event ends the wait (false).
bool Delay(const Rule& rule, ZovRetriggerEvent* retrigger) {
    if (!rule.delayMs) return true;
    if (rule.keepAliveMs) {
        // With a delay of 120 ms and a period of 50 ms the sleeps are about 50, 50 and 20 ms, each
        // preceded by setting the event. The shorter last sleep keeps the total near the delay
        // asked for.
        const auto end = steady_clock::now() + milliseconds(rule.delayMs);
        while (steady_clock::now() < end) {
            if (retrigger) retrigger->Set();
            std::this_thread::sleep_for(std::min<steady_clock::duration>(milliseconds(rule.keepAliveMs),
                                                                          end - steady_clock::now()));
        }
        return true;
    }
    if (!retrigger || rule.deaf) {
        std::this_thread::sleep_for(milliseconds(rule.delayMs));
        return true;
    }
    // A fired event makes this false, and ServeRequest then answers TESTPROT_TIMEOUT without
    // delivering anything.
    return !retrigger->Wait(milliseconds(rule.delayMs));
}

// Sends the request as one frame and takes the first fitting frame as the answer. The handle must
// have its bus ids set. The lock is held only to copy the settings, so other calls on the handle
// are not blocked while the bus is awaited.
uint32_t BusExchange(HandleState& s, const Bytes& request, IZovCanDrvApi* can, uint32_t timeoutMs, Bytes& answer) {
    if (!can || !can->GetHandle()) return TESTPROT_NOT_CONNECTED;
    // One classic CAN frame carries at most 8 data bytes, and requests are not split.
    if (request.size() > 8) return TESTPROT_BAD_ARGUMENT;
    uint32_t tx, rx;
    {
        std::lock_guard lock(s.lock);
        tx = s.busIds->first;
        rx = s.busIds->second;
        if (s.busReadMs) timeoutMs = s.busReadMs;
    }
    // Like a real protocol library, each exchange starts with an empty receive side: no frame
    // and no read break left over from an earlier request.
    if (uint32_t r = can->canClearBuffer()) return r;
    CMSG frame{};
    frame.id = tx;
    frame.len = uint8_t(request.size());
    std::copy(request.begin(), request.end(), frame.data);
    int32_t count = 1;
    if (uint32_t r = can->canSend(&frame, &count)) return r;
    can->canSetTimeout(0, int32_t(timeoutMs));
    // A limit for the whole exchange. Frames with other ids keep each single read from timing out,
    // so on a busy bus the read time-out alone might never end the loop.
    const auto end = steady_clock::now() + milliseconds(timeoutMs);
    while (steady_clock::now() < end) {
        CMSG in[16];
        count = 16;
        const uint32_t r = can->canRead(in, &count);
        if (r == KVADRALIB_RX_TIMEOUT) return TESTPROT_TIMEOUT;  // also a read broken by the layer
        if (r) return r;
        for (int32_t i = 0; i < count; ++i)
            if (in[i].id == rx && !(in[i].flags & Zov::CanDrv::kCanMsgEcho)) {
                // Only the first match counts; whatever follows in the batch is dropped. The
                // length is capped at 8 so that a larger len does not read past the frame's data.
                answer.assign(in[i].data, in[i].data + std::min<uint8_t>(in[i].len, 8));
                return 0;
            }
    }
    return TESTPROT_TIMEOUT;
}

}  // namespace

// Returns 1 when the script is taken and 0 when it is null or malformed, in which case the
// previous shared rules stay. An empty script removes them all.
TESTPROT_EXPORT int ZovTestProt_SetSharedScript(const char* script) {
    std::vector<Rule> rules;
    if (!script || !ParseScript(script, rules)) return 0;
    std::lock_guard lock(gSharedLock);
    gSharedRules = std::move(rules);
    return 1;
}

// The Linux thread id of the latest request on the handle; 0 for a bad handle or when none has
// come since PClose.
TESTPROT_EXPORT int64_t ZovTestProt_RequestThread(uint32_t handle) {
    HandleState* s = Find(handle);
    if (!s) return 0;
    std::lock_guard lock(s->lock);
    return s->requestThread;
}

TESTPROT_EXPORT uint32_t ZovTestProt_RequestsRunning() { return gRequestsRunning.load(); }

// What pInput must point to depends on configId: two 32-bit integers, one, or a zero-terminated
// script. Codes of the CAN driver are passed on unchanged.
TESTPROT_EXPORT uint32_t PConfig(uint32_t handle, uint32_t /*protocolId*/, uint32_t configId, void* pInput,
                                 void* /*pOutput*/, IZovCanDrvApi* can) {
    HandleState* s = Find(handle);
    if (!s) return TESTPROT_BAD_HANDLE;
    switch (configId) {
        case kProtConfigNetBaudrate: {
            if (!pInput || !can) return TESTPROT_BAD_ARGUMENT;
            const auto* record = static_cast<const uint32_t*>(pInput);
            // The first integer goes to the open, the second is the baud rate; the rate is set
            // only once the driver is open.
            if (uint32_t r = can->canOpen(record[0], 0, 0, 0, 0)) return r;
            return can->canSetBaudrate(Zov::CanDrv::BaudIndexOf(record[1]));
        }
        case kProtConfigProtocolSetup: {
            if (!pInput) return TESTPROT_BAD_ARGUMENT;
            std::vector<Rule> rules;
            // Parsed before the lock is taken, and into a local vector, so a bad script leaves the
            // handle's rules as they were.
            if (!ParseScript(static_cast<const char*>(pInput), rules)) return TESTPROT_BAD_ARGUMENT;
            std::lock_guard lock(s->lock);
            s->rules = std::move(rules);
            return 0;
        }
        case kTestProtConfigBusIds: {
            if (!pInput) return TESTPROT_BAD_ARGUMENT;
            const auto* ids = static_cast<const uint32_t*>(pInput);
            std::lock_guard lock(s->lock);
            s->busIds = std::make_pair(ids[0], ids[1]);
            return 0;
        }
        case kTestProtConfigBusReadMs: {
            if (!pInput) return TESTPROT_BAD_ARGUMENT;
            std::lock_guard lock(s->lock);
            s->busReadMs = *static_cast<const uint32_t*>(pInput);
            return 0;
        }
        // Drops answers that were queued but not fetched; rules and the request count stay.
        case kProtConfigClearRxBuffer: {
            std::lock_guard lock(s->lock);
            s->answers.clear();
            return 0;
        }
        case kProtConfigSetConfig: return pInput ? 0 : TESTPROT_BAD_ARGUMENT;  // accepted, not used
        // nextFilter is not reset, so ids given out before the clearing do not come back for new
        // filters.
        case kProtConfigClearMsgFilters: {
            std::lock_guard lock(s->lock);
            s->filters.clear();
            return 0;
        }
        default: return TESTPROT_UNKNOWN_CONFIG;
    }
}

namespace {

// Picks the source of the answer in a fixed order: the handle's own rules, then the bus if its ids
// are set, then the shared rules. The answer is queued for POnServiceResponse, or with
// TESTPROT_MINIMAL written straight to pResponse.
uint32_t ServeRequest(uint32_t handle, uint8_t* pRequest, uint32_t requestLength, uint8_t* pResponse,
                      uint32_t* pResponseLength, IZovCanDrvApi* can, ZovRetriggerEvent* retrigger,
                      uint32_t timeoutMs) {
    HandleState* s = Find(handle);
    if (!s) return TESTPROT_BAD_HANDLE;
    if (!pRequest && requestLength) return TESTPROT_BAD_ARGUMENT;
    const Bytes request(pRequest, pRequest + requestLength);
    std::optional<Rule> rule;
    bool onBus = false;
    uint32_t stamp;
    {
        std::lock_guard lock(s->lock);
        stamp = ++s->requests;
        s->requestThread = int64_t(gettid());
        for (const Rule& r : s->rules)
            if (r.any || r.request == request) {
                // A copy, because the delay runs without the lock and PConfig may replace the
                // rules meanwhile.
                rule = r;
                break;
            }
        // Bus ids keep the shared rules out altogether: a request that finds no answer on the bus
        // ends with the exchange's error.
        onBus = !rule && s->busIds.has_value();
    }
    if (!rule && !onBus) {
        // The handle's lock has been released by now, so the two locks are never held together and
        // cannot deadlock.
        std::lock_guard lock(gSharedLock);
        for (const Rule& r : gSharedRules)
            if (r.any || r.request == request) {
                rule = r;
                break;
            }
    }
    Bytes answer;
    uint32_t result = 0;
    uint32_t repeat = 1;
    uint32_t fetchFailure = 0;
    if (rule) {
        if (!Delay(*rule, retrigger)) return TESTPROT_TIMEOUT;
        answer = rule->answer;
        // A negative rule does not return early: its answer is delivered like any other and only
        // the code differs.
        result = rule->negative ? TESTPROT_NEG_RESPONSE : 0;
        repeat = rule->repeat;
        fetchFailure = rule->fetchFailure;
    } else if (onBus) {
        if (uint32_t r = BusExchange(*s, request, can, timeoutMs, answer)) return r;
    } else {
        return TESTPROT_NO_ANSWER;
    }
#ifdef TESTPROT_MINIMAL
    // One message per request: the answer followed by its time stamp.
    (void)repeat;
    (void)fetchFailure;
    Zov::J2534::Pieces::AppendTimeStamp(answer, stamp);
    // On entry *pResponseLength is the room in pResponse, which must hold the answer and its time
    // stamp; afterwards it is the length written.
    if (!pResponse || !pResponseLength || *pResponseLength < answer.size()) return TESTPROT_BAD_ARGUMENT;
    std::copy(answer.begin(), answer.end(), pResponse);
    *pResponseLength = uint32_t(answer.size());
#else
    (void)pResponse;
    (void)pResponseLength;
    {
        std::lock_guard lock(s->lock);
        // All repeats carry the same stamp, so they can be recognised as answers to one request.
        // The failure code goes with each of them.
        for (uint32_t i = 0; i < repeat; ++i) {
            Bytes message = answer;
            Zov::J2534::Pieces::AppendTimeStamp(message, stamp);
            s->answers.push_back({std::move(message), fetchFailure});
        }
    }
    s->arrived.notify_all();
#endif
    return result;
}

}  // namespace

TESTPROT_EXPORT uint32_t POnServiceRequest(uint32_t handle, uint8_t* pRequest, uint32_t requestLength,
                                           uint8_t* pResponse, uint32_t* pResponseLength, IZovCanDrvApi* can,
                                           ZovRetriggerEvent* retrigger, uint32_t timeoutMs) {
    // The count is kept here, around the call, because ServeRequest has many return paths and each
    // must take the request off again.
    gRequestsRunning.fetch_add(1);
    const uint32_t result =
        ServeRequest(handle, pRequest, requestLength, pResponse, pResponseLength, can, retrigger, timeoutMs);
    gRequestsRunning.fetch_sub(1);
    return result;
}

#ifndef TESTPROT_WITHOUT_CLOSE
// Brings the handle back to its initial state, so its next user starts with stamp 1 and filter id
// 1 and sees no old answers. The shared rules are not touched.
TESTPROT_EXPORT uint32_t PClose(uint32_t handle, IZovCanDrvApi* can) {
    HandleState* s = Find(handle);
    if (!s) return TESTPROT_BAD_HANDLE;
    if (can) can->canClose();
    std::lock_guard lock(s->lock);
    s->rules.clear();
    s->answers.clear();
    s->busIds.reset();
    s->busReadMs = 0;
    s->requests = 0;
    s->requestThread = 0;
    s->nextFilter = 1;
    s->filters.clear();
    return 0;
}
#endif

#ifndef TESTPROT_MINIMAL
// Takes the oldest queued message, waiting up to timeoutMs for one to arrive. The handle's lock is
// given up during the wait, so a request on another thread can deliver.
TESTPROT_EXPORT uint32_t POnServiceResponse(uint32_t handle, uint32_t, uint32_t, uint8_t* pData, uint32_t* pDataSize,
                                            uint32_t* pRxStatus, uint32_t* pExtraDataIndex, uint32_t* pTimestamp,
                                            uint32_t timeoutMs, IZovCanDrvApi*) {
    HandleState* s = Find(handle);
    if (!s) return TESTPROT_BAD_HANDLE;
    if (!pData || !pDataSize || !pRxStatus || !pExtraDataIndex || !pTimestamp) return TESTPROT_BAD_ARGUMENT;
    std::unique_lock lock(s->lock);
    // With a time-out of 0 the queue is just looked at, and an empty one is reported as empty and
    // not as timed out.
    if (!s->arrived.wait_for(lock, milliseconds(timeoutMs), [s] { return !s->answers.empty(); }))
        return timeoutMs ? kProtMsgTimeout : kProtMsgBufferEmpty;
    Kept kept = std::move(s->answers.front());
    s->answers.pop_front();
    // The message is already off the queue, so a scripted failure uses it up: a rule with x2 and a
    // failure makes two fetches fail.
    if (kept.failure) return kept.failure;
    const Bytes& message = kept.message;
    // Undoes AppendTimeStamp of the request: the stamp goes to pTimestamp and only the answer's
    // own bytes to pData.
    const auto stamped = Zov::J2534::Pieces::SplitTimeStamp(message);
    if (!stamped) return kProtMsgBufferEmpty;
    std::copy(stamped->bytes.begin(), stamped->bytes.end(), pData);
    *pDataSize = uint32_t(stamped->bytes.size());
    *pRxStatus = 0;
    *pExtraDataIndex = uint32_t(stamped->bytes.size());
    *pTimestamp = stamped->stamp;
    return 0;
}

// Gives out an id and remembers it, no more: the mask and pattern are not looked at and no answer
// is held back by a filter.
TESTPROT_EXPORT uint32_t POnStartMsgFilter(uint32_t handle, uint32_t, uint8_t*, uint32_t maskSize, uint32_t, uint8_t*,
                                           uint32_t patternSize, uint32_t, uint8_t*, uint32_t flowControlSize, uint32_t,
                                           uint32_t* pFilterId, IZovCanDrvApi*) {
    HandleState* s = Find(handle);
    if (!s) return TESTPROT_BAD_HANDLE;
    if (!pFilterId) return TESTPROT_BAD_ARGUMENT;
    // The messages' data areas hold 4128 bytes: a size beyond says the caller passed what it has not.
    if (std::max({maskSize, patternSize, flowControlSize}) > kProtResponseCapacity) return TESTPROT_BAD_ARGUMENT;
    std::lock_guard lock(s->lock);
    *pFilterId = s->nextFilter++;
    // Kept so that POnStopMsgFilter can tell a running filter from an unknown id.
    s->filters.push_back(*pFilterId);
    return 0;
}

// An id that was never given out, was already stopped or went with a clearing of the filters
// answers TESTPROT_BAD_ARGUMENT.
TESTPROT_EXPORT uint32_t POnStopMsgFilter(uint32_t handle, uint32_t filterId, IZovCanDrvApi*) {
    HandleState* s = Find(handle);
    if (!s) return TESTPROT_BAD_HANDLE;
    std::lock_guard lock(s->lock);
    auto it = std::find(s->filters.begin(), s->filters.end(), filterId);
    if (it == s->filters.end()) return TESTPROT_BAD_ARGUMENT;
    s->filters.erase(it);
    return 0;
}
#endif
