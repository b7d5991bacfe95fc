#pragma once
// Answers an ECU may still owe. A request whose transaction timed out after it went on the bus
// can still be answered (the caller's time-out also runs while a request waits for its turn, so
// a request sent late has little of it left). An ECU answers in order, so those late answers come
// before the answer to the next request to the same ECU and would be taken for it: the next
// transaction with that ECU passes over answers that echo an owed request and not its own.
// Several requests in a row can time out before the ECU answers the first, so the owed requests
// are kept in the order they were sent, per net and response identifier, each for a while after
// its time-out.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Zov::Iso15765 {

struct OwedRequest {
    // The owed request's service id and the bytes after it that an answer echoes.
    std::vector<uint8_t> head;
    // The whole request: a later request that is the same asks for the same answer.
    std::vector<uint8_t> request;
    // The ECU answered "response pending" to it: its answer is sure to come.
    bool acknowledged = false;
};

// True for the service ids of requests (UDS and KWP 2000 requests have bit 6 clear; their
// positive answers set it).
bool IsRequestServiceId(uint8_t service);

// True when `answer` (service id on; a positive answer or a negative one, 7F <service> <code>)
// answers `request` (service id on) as far as the bytes an answer echoes tell: the positive
// answer's service id, and the data identifier, local identifier or sub-function it repeats.
bool AnswerEchoes(const uint8_t* answer, uint32_t answerLength, const uint8_t* request, uint32_t requestLength);
// As AnswerEchoes for a service request; any answer belongs to a message that is none (a raw
// message whose answer has no known form).
bool AnswerBelongsTo(const uint8_t* answer, uint32_t answerLength, const uint8_t* request, uint32_t requestLength);

// Notes that the ECU behind (net, responseId) still owes the answer to `request` for `grace`,
// after the answers it already owes.
void OweAnswer(uint32_t net, uint32_t responseId, const uint8_t* request, uint32_t requestLength,
               std::chrono::milliseconds grace, bool acknowledged = false);
// The requests the ECU still owes answers to, oldest first (expired ones are dropped).
std::vector<OwedRequest> FindOwedAnswers(uint32_t net, uint32_t responseId);
// The oldest `count` owed answers came, or can no longer come before the answers that follow them.
void SettleOwedAnswers(uint32_t net, uint32_t responseId, size_t count);
// Every owed answer is settled: the ECU answered a later request.
void SettleAllOwedAnswers(uint32_t net, uint32_t responseId);

}  // namespace Zov::Iso15765
