#pragma once
// Answers an ECU may still owe. A request whose transaction timed out after it went on the bus
// can still be answered (the caller's time-out also runs while a request waits for its turn, so
// a request sent late has little of it left). An ECU answers in order, so that late answer comes
// before the answer to the next request to the same ECU and would be taken for it: the next
// transaction with that ECU passes over an answer that echoes the owed request and not its own.
// Kept per process, by net and response identifier, for a while after the time-out.

#include <chrono>
#include <cstdint>
#include <vector>

namespace Zov::Iso15765 {

struct OwedRequest {
    // The owed request's service id and the bytes after it that an answer echoes (at most 2).
    std::vector<uint8_t> head;
};

// True when `answer` (service id on; a positive answer or a negative one, 7F <service> <code>)
// answers `request` (service id on) as far as the bytes an answer echoes tell.
bool AnswerEchoes(const uint8_t* answer, uint32_t answerLength, const uint8_t* request, uint32_t requestLength);

// Notes that the ECU behind (net, responseId) still owes the answer to `request` for `grace`.
void OweAnswer(uint32_t net, uint32_t responseId, const uint8_t* request, uint32_t requestLength,
               std::chrono::milliseconds grace);
// The request the ECU still owes an answer to, if any (an expired one is dropped).
bool FindOwedAnswer(uint32_t net, uint32_t responseId, OwedRequest& owed);
// The owed answer came, or can no longer come before the answers that follow it.
void SettleOwedAnswer(uint32_t net, uint32_t responseId);

}  // namespace Zov::Iso15765
