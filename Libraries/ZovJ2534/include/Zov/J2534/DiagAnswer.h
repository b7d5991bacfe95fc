#pragma once
// What a diagnostic answer (UDS and KWP 2000 alike, service id first) is: a positive answer
// (the request's service id + 0x40), a negative response (0x7F, the refused service id, the
// code) or a response pending (a negative response with the code 0x78: the ECU has the request
// and its answer is still to come). One reading for the protocol libraries, the engine, the
// flash library and the ECU simulator. What each of them does with the kind (limits, time-outs,
// answers for another service) stays with it.

#include <cstddef>
#include <cstdint>
#include <span>

namespace Zov::J2534 {

inline constexpr uint8_t kNegativeResponseSid = 0x7F;
inline constexpr uint8_t kResponsePendingCode = 0x78;
inline constexpr uint8_t kPositiveResponseOffset = 0x40;

// The first byte of a positive answer to `service`.
constexpr uint8_t PositiveResponseSid(uint8_t service) { return uint8_t(service + kPositiveResponseOffset); }

enum class DiagAnswerKind : uint8_t {
    kEmpty,        // no bytes
    kPositive,     // any first byte but 0x7F
    kNegative,     // 0x7F, service, a code other than 0x78
    kPending,      // 0x7F, service, 0x78
    kCutNegative,  // 0x7F without its code (one or two bytes)
};

struct DiagAnswer {
    DiagAnswerKind kind = DiagAnswerKind::kEmpty;
    // The service answered: a positive answer's first byte less 0x40, a negative response's
    // second byte. Only with hasService (a lone 0x7F names none).
    uint8_t service = 0;
    bool hasService = false;
    uint8_t code = 0;  // the negative response code (kNegative, kPending)

    // A whole negative response: 0x7F, the service, the code (0x78 included).
    constexpr bool IsNegative() const { return kind == DiagAnswerKind::kNegative || kind == DiagAnswerKind::kPending; }
    // Starts with 0x7F, whole or cut.
    constexpr bool StartsNegative() const { return IsNegative() || kind == DiagAnswerKind::kCutNegative; }
    // Names `request` as the service it answers (positive, negative or a cut negative response).
    constexpr bool Answers(uint8_t request) const { return hasService && service == request; }
    // A whole negative response to `request`, response pending included.
    constexpr bool NegativeFor(uint8_t request) const { return IsNegative() && service == request; }
    // Response pending for `request`: its real answer is still to come.
    constexpr bool PendingFor(uint8_t request) const { return kind == DiagAnswerKind::kPending && service == request; }

    friend constexpr bool operator==(const DiagAnswer&, const DiagAnswer&) = default;
};

// Reads at most the first three bytes of `answer`.
constexpr DiagAnswer ClassifyAnswer(std::span<const uint8_t> answer) {
    DiagAnswer a;
    if (answer.empty()) return a;
    if (answer[0] != kNegativeResponseSid) {
        a.kind = DiagAnswerKind::kPositive;
        a.service = uint8_t(answer[0] - kPositiveResponseOffset);
        a.hasService = true;
        return a;
    }
    a.hasService = answer.size() >= 2;
    if (a.hasService) a.service = answer[1];
    if (answer.size() < 3) {
        a.kind = DiagAnswerKind::kCutNegative;
        return a;
    }
    a.code = answer[2];
    a.kind = a.code == kResponsePendingCode ? DiagAnswerKind::kPending : DiagAnswerKind::kNegative;
    return a;
}

constexpr DiagAnswer ClassifyAnswer(const uint8_t* answer, size_t length) {
    return ClassifyAnswer(std::span<const uint8_t>(answer, length));
}

}  // namespace Zov::J2534
