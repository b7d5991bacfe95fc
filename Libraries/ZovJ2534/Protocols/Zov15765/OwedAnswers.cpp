#include "OwedAnswers.h"

#include <algorithm>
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

struct OwedEntry {
    OwedRequest request;
    Clock::time_point until;
};

std::mutex gOwedLock;
std::map<OwedKey, OwedEntry> gOwed;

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
    gOwed[{net, responseId}] = std::move(entry);
}

bool FindOwedAnswer(uint32_t net, uint32_t responseId, OwedRequest& owed) {
    std::lock_guard lock(gOwedLock);
    const auto it = gOwed.find({net, responseId});
    if (it == gOwed.end()) return false;
    if (Clock::now() >= it->second.until) {
        gOwed.erase(it);
        return false;
    }
    owed = it->second.request;
    return true;
}

void SettleOwedAnswer(uint32_t net, uint32_t responseId) {
    std::lock_guard lock(gOwedLock);
    gOwed.erase({net, responseId});
}

}  // namespace Zov::Iso15765
