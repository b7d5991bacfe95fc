#pragma once
// The library's UDS (ISO 14229) client on the ISO 15765-2 transport: the request/response
// exchange with its timing (P2, P2*, response pending, retries of physical requests, suppressed
// positive responses, the gap after a suppressed request) and one operation per service the
// actions use. Operations return 0, the ECU's negative response code (1-255), kUdsTransport when
// the transport failed (the error is kept in LastTransportError()), or kUdsFormat (kUdsTransferFormat
// for a TransferData answer too long for its buffer) for an answer of the wrong form.

#include "Iso15765.h"

#include <chrono>
#include <cstdint>

namespace Zov::UdsDownload {

constexpr int kUdsOk = 0;
constexpr int kUdsTransport = 16;
constexpr int kUdsFormat = 19;
constexpr int kUdsKeyRefused = 38;
constexpr int kUdsTransferFormat = 49;

constexpr uint16_t kRoutineEraseMemory = 0xFF00;

struct UdsClientLimits {
    // An ECU that keeps answering "response pending" ends the exchange (transport error 5) after
    // this many pending answers or this long in all.
    unsigned pendingAnswers = 1000;
    std::chrono::milliseconds pendingTotal{std::chrono::minutes(10)};
};

class CISO14229 : public CISO15765 {
  public:
    static constexpr unsigned kPhysicalAttempts = 4;

    explicit CISO14229(CCanChannel& channel);

    // One exchange of the request in `record`; the answer replaces it. `suppress`: the request's
    // positive answer is suppressed (its absence is success). `physical`: physically addressed
    // and sent again after a lost answer, up to kPhysicalAttempts in all; functional requests
    // make one attempt.
    int Exchange(UdsMessage& record, bool suppress, bool physical);

    int DiagnosticSessionControl(uint8_t session, uint16_t* p2Value, uint16_t* p2StarValue, bool physical);
    // Odd level: requests the seed (returned in `value`); even level: sends `value` as the key.
    int SecurityAccess(uint8_t level, uint8_t value[4]);
    int ReadDataByIdentifier(uint16_t identifier, uint8_t* buffer, uint32_t* length);
    int WriteDataByIdentifier(uint16_t identifier, const uint8_t* data, uint32_t length);
    // Start routine: the routine status record replaces `data` (capacity *replyLength).
    int RoutineControlStart(uint16_t routine, uint8_t* data, uint32_t length, uint32_t* replyLength);
    int RoutineControl(uint8_t subFunction, uint16_t routine, const uint8_t* data, uint32_t length, uint8_t* reply,
                       uint32_t* replyLength);
    int RequestDownload(uint32_t address, uint32_t size, uint32_t* maxBlockLength);
    int TransferDataToEcu(uint8_t counter, const uint8_t* data, uint32_t length);
    int TransferDataFromEcu(uint8_t counter, uint8_t* data, uint32_t* length);
    int RequestTransferExit();
    int RequestFileTransfer(uint8_t mode, uint16_t pathLength, const uint8_t* path, uint8_t dataFormat,
                            uint8_t sizeLength, uint64_t* uncompressedSize, uint64_t* compressedSize,
                            uint32_t* maxBlockLength);

    uint32_t P2() const { return p2_; }
    uint32_t P2Star() const { return p2Star_; }
    void SetP2(uint32_t ms) { p2_ = ms; }
    void SetP2Star(uint32_t ms) { p2Star_ = ms; }
    uint32_t ResponseTimeoutOverride() const { return override_; }
    void SetResponseTimeoutOverride(uint32_t ms) { override_ = ms; }
    uint32_t FunctionalTimeout() const { return functionalTimeout_; }
    void SetFunctionalTimeout(uint32_t ms) { functionalTimeout_ = ms; }
    bool BlockLengthCorrection() const { return blockLengthCorrection_; }
    void SetBlockLengthCorrection(bool on) { blockLengthCorrection_ = on; }
    int LastTransportError() const { return lastTransportError_; }
    void SetLimits(const UdsClientLimits& limits) { limits_ = limits; }

  private:
    // One attempt; `pendingExhausted` tells that the ECU had taken the request (so it is not sent again).
    int ExchangeOnce(UdsMessage& record, bool suppress, bool physical, bool& pendingExhausted);

    uint32_t p2_ = 55;
    uint32_t p2Star_ = 5500;
    uint32_t override_ = 0;
    uint32_t functionalTimeout_ = 55;
    bool gapPending_ = false;
    Clock::time_point gapReference_{};
    bool blockLengthCorrection_ = true;
    int lastTransportError_ = 0;
    UdsClientLimits limits_;
};

}  // namespace Zov::UdsDownload
