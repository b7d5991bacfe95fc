#include "OwedAnswers.h"

#include "Zov/J2534/DiagAnswer.h"

#include <algorithm>
#include <deque>
#include <map>
#include <mutex>
#include <utility>

namespace Zov::Iso15765 {
namespace {

using Clock = std::chrono::steady_clock;
using OwedKey = std::pair<uint32_t, uint32_t>;  // net, response identifier

constexpr uint8_t kSuppressBit = 0x80;  // sub-function bit 7: suppress the positive answer

// What a positive answer repeats of its request after the service id, in UDS and in KWP 2000
// alike: the bytes a service without an entry echoes vary between the two, so only its id counts.
struct EchoRule {
    uint8_t bytes;        // request bytes after the service id that the answer repeats
    bool subFunction;     // the first of them is a sub-function: compared without bit 7
};
EchoRule EchoOf(uint8_t service) {
    switch (service) {
        case 0x22: case 0x2E: case 0x2F: return {2, false};             // data identifier
        case 0x1A: case 0x21: case 0x30: case 0x32: case 0x33: case 0x3B: return {1, false};  // local identifier
        case 0x10: case 0x11: case 0x19: case 0x27: case 0x28: case 0x31: case 0x3E: case 0x85:
            return {1, true};
        default: return {0, false};
    }
}

// More requests in a row without an answer than an ECU would still work off; the oldest go.
constexpr size_t kMaxOwedPerEcu = 16;

struct OwedEntry {
    OwedRequest request;
    Clock::time_point until;
};

std::mutex gOwedLock;
std::map<OwedKey, std::deque<OwedEntry>> gOwed;

// Drops the entries of `key` whose time is up; an emptied list goes.
std::deque<OwedEntry>* LiveOwedEntries(const OwedKey& key) {
    const auto it = gOwed.find(key);
    if (it == gOwed.end()) return nullptr;
    const Clock::time_point now = Clock::now();
    std::deque<OwedEntry>& entries = it->second;
    std::erase_if(entries, [now](const OwedEntry& entry) { return now >= entry.until; });
    if (entries.empty()) {
        gOwed.erase(it);
        return nullptr;
    }
    return &entries;
}

}  // namespace

bool IsRequestServiceId(uint8_t service) { return (service & Zov::J2534::kPositiveResponseOffset) == 0; }

bool AnswerEchoes(const uint8_t* answer, uint32_t answerLength, const uint8_t* request, uint32_t requestLength) {
    if (requestLength == 0) return false;
    const Zov::J2534::DiagAnswer classified = Zov::J2534::ClassifyAnswer(answer, answerLength);
    if (!classified.Answers(request[0])) return false;
    // A negative response echoes the service only, even one cut before its code.
    if (classified.StartsNegative()) return true;
    const EchoRule rule = EchoOf(request[0]);
    // A short answer repeats what it can; bytes it does not carry are no mismatch.
    const uint32_t echoed = std::min({uint32_t(rule.bytes), answerLength - 1, requestLength - 1});
    for (uint32_t i = 0; i < echoed; ++i) {
        const uint8_t mask = i == 0 && rule.subFunction ? uint8_t(~kSuppressBit) : uint8_t(0xFF);
        if ((answer[1 + i] & mask) != (request[1 + i] & mask)) return false;
    }
    return true;
}

bool AnswerBelongsTo(const uint8_t* answer, uint32_t answerLength, const uint8_t* request, uint32_t requestLength) {
    if (requestLength == 0 || !IsRequestServiceId(request[0])) return true;
    return AnswerEchoes(answer, answerLength, request, requestLength);
}

void OweAnswer(uint32_t net, uint32_t responseId, const uint8_t* request, uint32_t requestLength,
               std::chrono::milliseconds grace, bool acknowledged) {
    // Answers to anything but a service request cannot be told from others.
    if (requestLength == 0 || !IsRequestServiceId(request[0])) return;
    OwedEntry entry;
    entry.request.head.assign(request, request + std::min<uint32_t>(requestLength, 1 + EchoOf(request[0]).bytes));
    entry.request.request.assign(request, request + requestLength);
    entry.request.acknowledged = acknowledged;
    entry.until = Clock::now() + grace;
    std::lock_guard lock(gOwedLock);
    std::deque<OwedEntry>& entries = gOwed[{net, responseId}];
    entries.push_back(std::move(entry));
    if (entries.size() > kMaxOwedPerEcu) entries.pop_front();
}

std::vector<OwedRequest> FindOwedAnswers(uint32_t net, uint32_t responseId) {
    std::vector<OwedRequest> owed;
    std::lock_guard lock(gOwedLock);
    if (const std::deque<OwedEntry>* entries = LiveOwedEntries({net, responseId}))
        for (const OwedEntry& entry : *entries) owed.push_back(entry.request);
    return owed;
}

void SettleOwedAnswers(uint32_t net, uint32_t responseId, size_t count) {
    std::lock_guard lock(gOwedLock);
    const auto it = gOwed.find({net, responseId});
    if (it == gOwed.end()) return;
    std::deque<OwedEntry>& entries = it->second;
    entries.erase(entries.begin(), entries.begin() + ptrdiff_t(std::min(count, entries.size())));
    if (entries.empty()) gOwed.erase(it);
}

void SettleAllOwedAnswers(uint32_t net, uint32_t responseId) {
    std::lock_guard lock(gOwedLock);
    gOwed.erase({net, responseId});
}

}  // namespace Zov::Iso15765
