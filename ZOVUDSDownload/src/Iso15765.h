#pragma once
// ISO 15765-2 transport with 29-bit normal fixed addressing (0xDA physical, 0xDB functional) on
// one CAN channel: segments requests into single, first and consecutive frames, honours the
// receiver's flow control, and reassembles answers, sending its own flow control.
//
// Messages carry logical addresses: every message is sent from 0xAA to 0x55 and every received
// diagnostic frame counts as from 0x55 to 0xAA; the channel puts in the bus addresses. Frames of
// one message are therefore told apart by their type (physical or functional) only.

#include "CanChannel.h"
#include "UdsMessage.h"

#include "Zov/IsoTp/IsoTp.h"
#include "Zov/IsoTp/IsoTpTransfer.h"

#include <atomic>
#include <chrono>
#include <cstdint>

namespace Zov::UdsDownload {

// Transport errors.
enum TransportError : int {
    kTpOk = 0,
    kTpFunctionalTooLong = 1,  // a functional request longer than 7 bytes (not sent)
    kTpSendTimeout = 3,        // frames could not be sent, or no flow control came, in time
    kTpSequence = 4,           // consecutive frames out of sequence
    kTpNoAnswer = 5,           // no (complete) answer in time
    kTpFailure = 6,            // length above 4095, flow control overflow, channel closed
    kTpAborted = 7,
};

struct TransportLimits {
    std::chrono::milliseconds frameSend{1000};        // a single or consecutive frame could not be sent
    std::chrono::milliseconds flowControl{1000};      // first frame not sent or no flow control
    std::chrono::milliseconds flowControlSend{1000};  // own flow control could not be sent
    std::chrono::milliseconds consecutiveFrame{1000}; // the next consecutive frame did not come
    unsigned flowControlWaits = 20;                   // wait frames that restart the time-out
};

class CISO15765 {
  public:
    static constexpr uint32_t kMaxMessage = J2534::IsoTp::kMaxLength;
    static constexpr uint32_t kMaxSingleFrame = J2534::IsoTp::kMaxSingleFrameLength;
    static constexpr uint8_t kLogicalTester = 0xAA;
    static constexpr uint8_t kLogicalEcu = 0x55;

    using Limits = TransportLimits;

    explicit CISO15765(CCanChannel& channel);
    virtual ~CISO15765() = default;
    CISO15765(const CISO15765&) = delete;
    CISO15765& operator=(const CISO15765&) = delete;

    // Sends the message (physically or functionally addressed): 0 or a transport error.
    int Send(UdsMessage& message, bool physical);
    // Receives one message, waiting up to `answerTimeoutMs` for it to begin: 0 or a transport
    // error. The record is changed only when 0 is returned.
    int Receive(UdsMessage& message, uint32_t answerTimeoutMs);

    // Ends the running (or next) send or receive with kTpAborted; the flag is then cleared.
    void RequestAbort();
    void ClearAbort() { abort_ = false; }

    void SetPadding(bool on, uint8_t byte) {
        padding_ = on;
        paddingByte_ = byte;
    }
    // STmin that own flow control frames request, and the smallest separation kept when sending.
    void SetSeparationTimes(uint8_t requested, uint8_t smallestKept) {
        ownSeparation_ = requested;
        smallestSeparation_ = smallestKept;
    }
    void SetLimits(const Limits& limits) { limits_ = limits; }
    CCanChannel& Channel() { return channel_; }

    // The separation kept between own consecutive frames after a flow control frame with
    // `received`: the larger of it and `smallestKept` in milliseconds, 1 ms when that byte is 0x80
    // or more. This transport counts its steps in whole milliseconds.
    static std::chrono::milliseconds EffectiveSeparation(uint8_t received, uint8_t smallestKept);

  protected:
    CCanChannel& channel_;
    std::atomic<bool> abort_{false};

  private:
    // Sends one frame, retrying while the channel cannot send until `limit` after `progress`: 0,
    // kTpSendTimeout, kTpFailure or kTpAborted.
    int Transmit(const CanFrame& frame, Clock::time_point progress, std::chrono::milliseconds limit);
    static CanFrame ToCanFrame(uint8_t type, const J2534::IsoTp::FrameData& data);
    // The rules this transport keeps in sending and receiving (IsoTpTransfer.h).
    J2534::IsoTp::Framing Framing() const;
    static J2534::IsoTp::SenderRules SeparationRules(uint8_t smallestKept);
    J2534::IsoTp::SenderRules SendRules() const;
    J2534::IsoTp::ReceiverRules ReceiveRules(const UdsMessage& message) const;
    int TakeAbort();

    Limits limits_;
    bool padding_ = true;
    uint8_t paddingByte_ = 0;
    uint8_t ownSeparation_ = 0;
    uint8_t smallestSeparation_ = 0;
    uint8_t ownBlockSize_ = 0;  // one flow control frame per received message
};

}  // namespace Zov::UdsDownload
