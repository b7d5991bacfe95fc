// A stand-in for an RP1210 interface library, for the ISO 15765 library's tests. It logs every
// call as one line, answers what a test scripted for a function (once), hands out the messages
// a test queued for reads (a read finds nothing at once when none is queued) and numbers its
// clients from 0.
//
// For a program whose runtime loads the stand-in itself, ZOV_FAKE_RP1210_ANSWERS (read as the
// first client connects) gives standing answers: entries separated by '|', each "<request
// hex>=<answer hex>". A message sent whose data (after type, identifier and extended address)
// begin with such a request is echoed and answered (from the identifier + 8) for the reads.

#include "../FakeSupport.h"

#include <cstdint>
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
std::map<std::string, int16_t> gResults;
std::deque<std::vector<uint8_t>> gReads;
int16_t gNextClient = 0;
std::vector<FakeSupport::StandingAnswer> gStandingAnswers;
// Set when the objects made as the first client connects (below) have gone: trivially destroyed,
// it can still be read then.
bool gObjectsGone = false;
// An interface library may make objects of its own as its first client connects (newer than its
// load); a disconnect after they went is logged as such.
struct FirstClientObjects {
    ~FirstClientObjects() { gObjectsGone = true; }
};

using FakeSupport::Hex;

// Logs the call; the scripted result (consumed) or `otherwise`. Caller holds gLock.
int16_t Called(const std::string& function, const std::string& line, int16_t otherwise) {
    gLog.push_back(function + (line.empty() ? "" : " " + line));
    auto it = gResults.find(function);
    if (it == gResults.end()) return otherwise;
    const int16_t r = it->second;
    gResults.erase(it);
    return r;
}

// Queues the echo of a sent message and its standing answer, if it has one: time stamp (4),
// echo byte, then the message; the answer's identifier is the request's + 8. Caller holds gLock.
void AnswerStanding(const char* message, int16_t size) {
    constexpr size_t kHead = 6;  // type, identifier (4, MSB first), extended address
    if (!message || size <= int16_t(kHead)) return;
    const auto* m = reinterpret_cast<const uint8_t*>(message);
    const std::string* answer =
        FakeSupport::StandingAnswerFor(gStandingAnswers, m + kHead, size_t(size) - kHead);
    if (!answer) return;
    std::vector<uint8_t> echo{0, 0, 0, 0, 1};
    echo.insert(echo.end(), m, m + size);
    gReads.push_back(std::move(echo));
    uint32_t id = (uint32_t(m[1]) << 24 | uint32_t(m[2]) << 16 | uint32_t(m[3]) << 8 | m[4]) + 8;
    std::vector<uint8_t> reply{0, 0, 0, 0x64, 0, m[0]};
    for (int i = 0; i < 4; ++i) reply.push_back(uint8_t(id >> (24 - 8 * i)));
    reply.push_back(m[5]);
    const std::vector<uint8_t> bytes = FakeSupport::Bytes(*answer);
    reply.insert(reply.end(), bytes.begin(), bytes.end());
    gReads.push_back(std::move(reply));
}

}  // namespace

FAKE_EXPORT void FakeRp1210_Reset() {
    std::lock_guard lock(gLock);
    gLog.clear();
    gResults.clear();
    gReads.clear();
    gNextClient = 0;
}
FAKE_EXPORT void FakeRp1210_SetResult(const char* function, int16_t result) {
    std::lock_guard lock(gLock);
    gResults[function] = result;
}
FAKE_EXPORT void FakeRp1210_QueueRead(const uint8_t* message, uint32_t size) {
    std::lock_guard lock(gLock);
    gReads.emplace_back(message, message + size);
}
FAKE_EXPORT size_t FakeRp1210_Log(char* out, size_t capacity) {
    std::lock_guard lock(gLock);
    return FakeSupport::CopyLog(gLog, out, capacity);
}

FAKE_EXPORT int16_t RP1210_ClientConnect(void* window, int16_t device, const char* protocol, int32_t txBuffer,
                                         int32_t rxBuffer, int16_t packetizing) {
    static FirstClientObjects objects;
    static_cast<void>(objects);
    std::lock_guard lock(gLock);
    char line[256];
    std::snprintf(line, sizeof line, "%p %d %s %d %d %d", window, device, protocol ? protocol : "(null)", txBuffer,
                  rxBuffer, packetizing);
    if (gNextClient == 0)
        gStandingAnswers = FakeSupport::StandingAnswers(std::getenv("ZOV_FAKE_RP1210_ANSWERS"));
    return Called("ClientConnect", line, gNextClient++);
}

FAKE_EXPORT int16_t RP1210_ClientDisconnect(int16_t client) {
    std::lock_guard lock(gLock);
    if (gObjectsGone) FakeSupport::SayCalledAfterObjectsWent("FakeRp1210", "RP1210_ClientDisconnect");
    return Called(
        "ClientDisconnect",
        std::to_string(client) + (gObjectsGone ? std::string(" ") + FakeSupport::kAfterObjectsWent : ""), 0);
}

FAKE_EXPORT int16_t RP1210_SendMessage(int16_t client, const char* message, int16_t size, int16_t notify,
                                       int16_t block) {
    std::lock_guard lock(gLock);
    const int16_t r = Called("SendMessage",
                             std::to_string(client) + " " + Hex(message, size) + " " +
                                 std::to_string(notify) + " " + std::to_string(block),
                             0);
    if (r == 0) AnswerStanding(message, size);
    return r;
}

FAKE_EXPORT int16_t RP1210_ReadMessage(int16_t client, char* buffer, int16_t size, int16_t block) {
    std::lock_guard lock(gLock);
    const int16_t scripted = Called("ReadMessage", std::to_string(client) + " " + std::to_string(size) + " " +
                                                       std::to_string(block),
                                    0);
    if (scripted) return scripted;
    if (gReads.empty()) return 0;
    std::vector<uint8_t> m = std::move(gReads.front());
    gReads.pop_front();
    const size_t n = std::min<size_t>(m.size(), size_t(size));
    if (n) std::memcpy(buffer, m.data(), n);
    return int16_t(n);
}

FAKE_EXPORT int16_t RP1210_SendCommand(int16_t command, int16_t client, const char* data, int16_t size) {
    std::lock_guard lock(gLock);
    return Called("SendCommand",
                  std::to_string(command) + " " + std::to_string(client) + (size > 0 ? " " + Hex(data, size) : ""), 0);
}
