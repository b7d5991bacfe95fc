#include "OwedAnswers.h"

#include <algorithm>
#include <deque>
#include <map>
#include <mutex>
#include <utility>

namespace Zov::Iso15765 {
namespace {

using Clock = std::chrono::steady_clock;
using OwedKey = std::pair<uint32_t, uint32_t>;  // net, response identifier

constexpr uint8_t kOwedNegativeResponse = 0x7F;
constexpr uint8_t kOwedPositiveOffset = 0x40;
// Bytes after the service id that positive answers echo (a data identifier, a sub-function).
constexpr uint32_t kOwedEchoBytes = 2;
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

bool AnswerEchoes(const uint8_t* answer, uint32_t answerLength, const uint8_t* request, uint32_t requestLength) {
    if (answerLength == 0 || requestLength == 0) return false;
    if (answer[0] == kOwedNegativeResponse) return answerLength >= 2 && answer[1] == request[0];
    if (answer[0] != uint8_t(request[0] + kOwedPositiveOffset)) return false;
    const uint32_t echoed = std::min({kOwedEchoBytes, answerLength - 1, requestLength - 1});
    return std::equal(answer + 1, answer + 1 + echoed, request + 1);
}

void OweAnswer(uint32_t net, uint32_t responseId, const uint8_t* request, uint32_t requestLength,
               std::chrono::milliseconds grace) {
    if (requestLength == 0) return;
    OwedEntry entry;
    entry.request.head.assign(request, request + std::min(requestLength, 1 + kOwedEchoBytes));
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
