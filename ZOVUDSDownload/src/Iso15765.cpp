#include "Iso15765.h"

#include "Zov/IsoTp/IsoTp.h"
#include "Zov/IsoTp/IsoTpTransfer.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace Zov::UdsDownload {

namespace {

namespace IsoTp = Zov::J2534::IsoTp;
using IsoTp::FrameType;

constexpr auto kSendRetryPause = std::chrono::milliseconds(1);

FrameType FrameKind(const CanFrame& f) { return IsoTp::TypeOf(f.data[0]); }

// A single frame that carries a message: 1 to 7 bytes, all within the frame.
bool StartsSingleFrame(const CanFrame& f) {
    if (f.length == 0 || FrameKind(f) != FrameType::kSingle) return false;
    const unsigned n = f.data[0] & 0x0F;
    return n >= 1 && n <= 7 && n + 1u <= f.length;
}

}  // namespace

CISO15765::CISO15765(CCanChannel& channel) : channel_(channel) {}

void CISO15765::RequestAbort() {
    abort_ = true;
    channel_.Wake();
}

int CISO15765::TakeAbort() {
    abort_ = false;
    return kTpAborted;
}

std::chrono::milliseconds CISO15765::EffectiveSeparation(uint8_t received, uint8_t smallestKept) {
    // Whole milliseconds by the rule: the cast drops nothing.
    return std::chrono::duration_cast<std::chrono::milliseconds>(
        IsoTp::SeparationKept(SeparationRules(smallestKept), received));
}

CanFrame CISO15765::ToCanFrame(uint8_t type, const IsoTp::FrameData& data) {
    CanFrame f;
    f.id = MakeId(0, type, kLogicalEcu, kLogicalTester);
    std::memcpy(f.data, data.bytes.data(), data.length);
    f.length = data.length;
    return f;
}

IsoTp::Framing CISO15765::Framing() const {
    return {std::nullopt, padding_ ? std::optional<uint8_t>(paddingByte_) : std::nullopt};
}

IsoTp::SenderRules CISO15765::SeparationRules(uint8_t smallestKept) {
    IsoTp::SenderRules r;
    r.separationRule = IsoTp::SeparationRule::kLargerByteInMilliseconds;
    r.smallestStmin = smallestKept;
    return r;
}

IsoTp::SenderRules CISO15765::SendRules() const {
    IsoTp::SenderRules r = SeparationRules(smallestSeparation_);
    r.framing = Framing();
    r.flowControlTimeout = limits_.flowControl;
    r.waitFrameLimit = limits_.flowControlWaits;
    r.beyondWaitFrameLimit = IsoTp::WaitFramesBeyondLimit::kTimerRunsOn;
    r.reservedFlowStatus = IsoTp::ReservedFlowStatus::kMeansContinue;
    r.otherMessageFrameWhileAwaitingFlowControl = IsoTp::StrayFrame::kIgnored;
    r.unusableFrameWhileAwaitingFlowControl = IsoTp::StrayFrame::kIgnored;
    return r;
}

IsoTp::ReceiverRules CISO15765::ReceiveRules(const UdsMessage& message) const {
    IsoTp::ReceiverRules r;
    r.framing = Framing();
    r.capacity = std::min(message.capacity, UdsMessage::kCapacity);
    r.smallestFirstFrameLength = kMaxSingleFrame + 1;
    r.sendsFlowControl = true;
    r.blockSize = ownBlockSize_;
    r.stmin = ownSeparation_;
    r.consecutiveFrameTimeout = limits_.consecutiveFrame;
    r.unusableFrameWhileIdle = IsoTp::StrayFrame::kIgnored;
    // A new first frame replaces the answer under way; a single frame in the middle of an answer
    // is dropped, so that it cannot stand in for the answer.
    r.firstFrameDuringReception = IsoTp::FirstFrameDuringReception::kRestartsReception;
    r.otherFrameDuringReception = IsoTp::StrayFrame::kIgnored;
    r.shortConsecutiveFrame = IsoTp::ShortConsecutiveFrame::kEndsReception;
    return r;
}

int CISO15765::Transmit(const CanFrame& frame, Clock::time_point progress, std::chrono::milliseconds limit) {
    auto deadline = progress + limit;
    auto lastStep = Clock::now();
    for (;;) {
        if (abort_) return TakeAbort();
        const uint64_t seen = channel_.Signals();
        const int r = channel_.Send(frame, deadline, &abort_);
        if (r == CCanChannel::kSent) return kTpOk;
        if (r == CCanChannel::kNotOpen) return kTpFailure;
        if (abort_) return TakeAbort();
        const auto now = Clock::now();
        if (r == CCanChannel::kEcuNotResolved) {
            // While the ECU cannot be told apart the time-out window moves on with the clock:
            // sending waits until a change of the NAME table makes it unique, or an abort.
            deadline += now - lastStep;
            lastStep = now;
            channel_.WaitSignal(seen, now + limit, &abort_);
            continue;
        }
        lastStep = now;
        if (now >= deadline) return kTpSendTimeout;
        // A refused write is tried again shortly.
        channel_.WaitSignal(seen, std::min(deadline, now + kSendRetryPause), &abort_);
    }
}

int CISO15765::Send(UdsMessage& m, bool physical) {
    m.physical = physical;
    m.source = kLogicalTester;
    m.target = kLogicalEcu;
    if (!physical && m.length > kMaxSingleFrame) return kTpFunctionalTooLong;
    if (m.length == 0 || m.length > m.capacity || m.length > kMaxMessage || m.capacity > UdsMessage::kCapacity)
        return kTpFailure;
    if (abort_) return TakeAbort();
    const uint8_t type = physical ? kTypePhysical : kTypeFunctional;
    IsoTp::Sender tx(SendRules());
    if (tx.Start(m.data.data(), m.length) != IsoTp::SenderAction::kSendFrame) return kTpFailure;
    // A first frame not sent in time counts against the flow control limit.
    const auto firstLimit = m.length <= kMaxSingleFrame ? limits_.frameSend : limits_.flowControl;
    if (int r = Transmit(ToCanFrame(type, tx.NextFrame()), Clock::now(), firstLimit)) return r;
    // The last progress: the time-out of a frame that cannot be sent counts from it.
    auto progress = Clock::now();
    IsoTp::SenderAction action = tx.FrameSent(progress);
    for (;;) {
        switch (action) {
            case IsoTp::SenderAction::kDone: return kTpOk;
            case IsoTp::SenderAction::kFail:
                return tx.Error() == IsoTp::TransferError::kTimeout ? int(kTpSendTimeout) : int(kTpFailure);
            case IsoTp::SenderAction::kAwaitFlowControl: {
                CanFrame f;
                const auto w = channel_.ReadUntil(f, tx.Deadline(), &abort_);
                if (w == CCanChannel::Wait::kAborted) return TakeAbort();
                const auto now = Clock::now();
                if (w == CCanChannel::Wait::kTimeout) {
                    action = tx.OnTime(now);
                    continue;
                }
                if (IdType(f.id) != type) continue;
                const auto deadline = tx.Deadline();
                action = tx.OnFrame(f.data, f.length, now);
                if (tx.Deadline() != deadline) progress = now;  // a wait frame restarted the time-out
                continue;
            }
            case IsoTp::SenderAction::kSendFrame: {
                // A delay is pending only with a separation time; without one the next frame goes
                // to the channel as soon as the one before has.
                if (const auto at = tx.NotBefore(); at && !channel_.SleepUntil(*at, &abort_)) return TakeAbort();
                if (int r = Transmit(ToCanFrame(type, tx.NextFrame()), progress, limits_.frameSend)) return r;
                progress = Clock::now();
                action = tx.FrameSent(progress);
                continue;
            }
        }
    }
}

int CISO15765::Receive(UdsMessage& message, uint32_t answerTimeoutMs) {
    const auto answerDeadline = Clock::now() + std::chrono::milliseconds(answerTimeoutMs);
    IsoTp::Receiver rx(ReceiveRules(message));
    uint8_t type = 0;  // of the frames of the message under way
    for (;;) {
        if (abort_) return TakeAbort();
        CanFrame f;
        IsoTp::ReceiverAction action;
        // The time of the frame the transfer last took: the own flow control frame's send limit
        // counts from it.
        auto progress = Clock::now();
        if (!rx.Receiving()) {
            if (!channel_.WaitClaimDone(answerDeadline, &abort_)) return abort_ ? TakeAbort() : int(kTpNoAnswer);
            const auto w = channel_.ReadUntil(f, answerDeadline, &abort_);
            if (w == CCanChannel::Wait::kAborted) return TakeAbort();
            if (w == CCanChannel::Wait::kTimeout) return kTpNoAnswer;
            if (!IsDiagnosticType(IdType(f.id))) continue;
            // Only physically addressed answers come in segments.
            if (IdType(f.id) != kTypePhysical && f.length > 0 && FrameKind(f) == FrameType::kFirst) continue;
            type = IdType(f.id);
            progress = Clock::now();
            action = rx.OnFrame(f.data, f.length, progress);
        } else {
            const auto w = channel_.ReadUntil(f, rx.Deadline(), &abort_);
            if (w == CCanChannel::Wait::kAborted) return TakeAbort();
            progress = Clock::now();
            if (w == CCanChannel::Wait::kTimeout) {
                action = rx.OnTime(progress);
            } else {
                if (IdType(f.id) != type) continue;
                // A single frame instead of the next consecutive frame is a new message, complete.
                if (StartsSingleFrame(f)) rx.Reset();
                action = rx.OnFrame(f.data, f.length, progress);
            }
        }
        if (action == IsoTp::ReceiverAction::kSendFlowControl) {
            const int r = Transmit(ToCanFrame(type, rx.FlowControl()), progress, limits_.flowControlSend);
            if (r == kTpSendTimeout) return kTpNoAnswer;
            if (r != kTpOk) return r;
            action = rx.FlowControlSent(Clock::now());
        }
        switch (action) {
            case IsoTp::ReceiverAction::kWait:
            case IsoTp::ReceiverAction::kSendFlowControl: continue;
            case IsoTp::ReceiverAction::kDeliver:
                message.physical = type == kTypePhysical;
                message.source = kLogicalEcu;
                message.target = kLogicalTester;
                message.length = rx.MessageLength();
                std::memcpy(message.data.data(), rx.Message(), rx.MessageLength());
                return kTpOk;
            case IsoTp::ReceiverAction::kFail:
                switch (rx.Error()) {
                    case IsoTp::TransferError::kSequence: return kTpSequence;
                    case IsoTp::TransferError::kTimeout: return kTpNoAnswer;
                    default: return kTpFailure;  // overflow, a consecutive frame too short
                }
        }
    }
}

}  // namespace Zov::UdsDownload
