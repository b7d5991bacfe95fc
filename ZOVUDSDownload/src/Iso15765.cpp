#include "Iso15765.h"

#include "Zov/J2534/IsoTp.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace Zov::UdsDownload {

namespace {

namespace IsoTp = Zov::J2534::IsoTp;
using IsoTp::FlowStatus;
using IsoTp::FrameType;

constexpr auto kSendRetryPause = std::chrono::milliseconds(1);

FrameType FrameKind(const CanFrame& f) { return IsoTp::TypeOf(f.data[0]); }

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

std::chrono::milliseconds CISO15765::SeparationTime(uint8_t stmin) {
    return std::chrono::ceil<std::chrono::milliseconds>(IsoTp::SeparationTime(stmin));
}

CanFrame CISO15765::MakeFrame(uint8_t type, uint8_t control, const uint8_t* payload, size_t n) const {
    CanFrame f;
    f.id = MakeId(0, type, kLogicalEcu, kLogicalTester);
    f.data[0] = control;
    std::memcpy(f.data + 1, payload, n);
    f.length = uint8_t(n + 1);
    if (padding_) {
        std::fill(f.data + f.length, f.data + 8, paddingByte_);
        f.length = 8;
    }
    return f;
}

int CISO15765::Transmit(uint8_t type, uint8_t control, const uint8_t* payload, size_t n, Clock::time_point progress,
                        std::chrono::milliseconds limit) {
    const CanFrame f = MakeFrame(type, control, payload, n);
    return TransmitRun(&f, 1, progress, limit);
}

int CISO15765::TransmitRun(const CanFrame* frames, size_t count, Clock::time_point progress,
                           std::chrono::milliseconds limit) {
    size_t done = 0;
    auto deadline = progress + limit;
    for (;;) {
        if (abort_) return TakeAbort();
        const uint64_t seen = channel_.Signals();
        size_t sent = 0;
        const int r = channel_.SendRun(frames + done, count - done, deadline, &abort_, sent);
        done += sent;
        if (done == count) return kTpOk;
        if (r == CCanChannel::kNotOpen) return kTpFailure;
        if (abort_) return TakeAbort();
        const auto now = Clock::now();
        if (sent > 0) deadline = now + limit;  // each frame has its own limit after the one before
        if (r == CCanChannel::kSent) continue;  // a longer run than one driver call takes
        if (now >= deadline) return kTpSendTimeout;
        // The ECU becomes unique again only through a change of the NAME table; a refused write
        // is tried again shortly.
        const auto until = r == CCanChannel::kEcuNotResolved ? deadline : std::min(deadline, now + kSendRetryPause);
        channel_.WaitSignal(seen, until, &abort_);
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
    const uint8_t* data = m.data.data();
    if (m.length <= kMaxSingleFrame)
        return Transmit(type, IsoTp::SingleFramePci(m.length), data, m.length, Clock::now(), limits_.frameSend);

    const auto firstPci = IsoTp::FirstFramePci(m.length);
    uint8_t first[7];
    first[0] = firstPci[1];
    std::memcpy(first + 1, data, 6);
    if (int r = Transmit(type, firstPci[0], first, 7, Clock::now(), limits_.flowControl)) return r;
    uint32_t sent = 6;
    uint8_t sequence = 1;
    auto progress = Clock::now();
    for (;;) {
        // Wait for the receiver's flow control.
        unsigned waits = 0;
        uint8_t blockSize = 0;
        std::chrono::milliseconds separation{0};
        for (;;) {
            CanFrame f;
            const auto w = channel_.ReadUntil(f, progress + limits_.flowControl, &abort_);
            if (w == CCanChannel::Wait::kAborted) return TakeAbort();
            if (w == CCanChannel::Wait::kTimeout) return kTpSendTimeout;
            if (IdType(f.id) != type || f.length < 3 || FrameKind(f) != FrameType::kFlowControl) continue;
            const FlowStatus status = IsoTp::FlowStatusOf(f.data[0]);
            if (status == FlowStatus::kOverflow) return kTpFailure;
            if (status == FlowStatus::kWait) {
                if (++waits <= limits_.flowControlWaits) progress = Clock::now();
                continue;
            }
            blockSize = f.data[1];
            separation = EffectiveSeparation(f.data[2], smallestSeparation_);
            break;
        }
        // Consecutive frames up to the block size.
        uint8_t inBlock = 0;
        bool delayPending = false;
        Clock::time_point lastFrame{};
        for (;;) {
            if (delayPending && !channel_.SleepUntil(lastFrame + separation, &abort_)) return TakeAbort();
            // Without a separation time the rest of the block goes out as one run.
            size_t runLength = 1;
            if (separation.count() == 0) {
                const uint32_t framesLeft = (m.length - sent + 6) / 7;
                const uint32_t blockLeft = blockSize == 0 ? framesLeft : uint32_t(blockSize - inBlock);
                runLength = std::min<size_t>({framesLeft, blockLeft, CCanChannel::kLargestRun});
            }
            std::array<CanFrame, CCanChannel::kLargestRun> run;
            uint32_t at = sent;
            for (size_t i = 0; i < runLength; ++i) {
                const uint32_t n = std::min<uint32_t>(7, m.length - at);
                run[i] = MakeFrame(type, IsoTp::ConsecutiveFramePci(uint32_t(sequence + i)), data + at, n);
                at += n;
            }
            if (int r = TransmitRun(run.data(), runLength, progress, limits_.frameSend)) return r;
            sent = at;
            inBlock = uint8_t(inBlock + runLength);
            sequence = uint8_t(sequence + runLength);
            lastFrame = progress = Clock::now();
            if (sent == m.length) return kTpOk;
            if (blockSize != 0 && inBlock == blockSize) break;
            delayPending = separation.count() > 0;
        }
    }
}

int CISO15765::Receive(UdsMessage& message, uint32_t answerTimeoutMs) {
    const auto answerDeadline = Clock::now() + std::chrono::milliseconds(answerTimeoutMs);
    enum class State { kWait, kSendFlowControl, kConsecutive } state = State::kWait;
    std::array<uint8_t, UdsMessage::kCapacity> buffer;
    uint8_t type = 0;
    uint32_t size = 0;
    uint32_t received = 0;
    uint8_t expected = 0;
    uint8_t inBlock = 0;
    bool overflow = false;
    Clock::time_point progress{};

    auto deliver = [&](const uint8_t* bytes, uint32_t n) {
        message.physical = type == kTypePhysical;
        message.source = kLogicalEcu;
        message.target = kLogicalTester;
        message.length = n;
        std::memcpy(message.data.data(), bytes, n);
        return kTpOk;
    };
    // A first frame starts a reception; false when it is to be ignored.
    auto startFirst = [&](const CanFrame& f) {
        const uint32_t announced = IsoTp::FirstFrameLength(f.data[0], f.data[1]);
        if (f.length < 8 || announced < 8 || IdType(f.id) != kTypePhysical) return false;
        type = IdType(f.id);
        size = announced;
        overflow = size > message.capacity || size > UdsMessage::kCapacity;
        if (!overflow) std::memcpy(buffer.data(), f.data + 2, 6);
        received = 6;
        expected = 1;
        progress = Clock::now();
        return true;
    };

    for (;;) {
        if (abort_) return TakeAbort();
        switch (state) {
            case State::kWait: {
                if (!channel_.WaitClaimDone(answerDeadline, &abort_))
                    return abort_ ? TakeAbort() : int(kTpNoAnswer);
                CanFrame f;
                const auto w = channel_.ReadUntil(f, answerDeadline, &abort_);
                if (w == CCanChannel::Wait::kAborted) return TakeAbort();
                if (w == CCanChannel::Wait::kTimeout) return kTpNoAnswer;
                if (!IsDiagnosticType(IdType(f.id)) || f.length == 0) continue;
                if (FrameKind(f) == FrameType::kSingle) {
                    const uint32_t n = IsoTp::SingleFrameLength(f.data[0]);
                    if (n == 0 || n > kMaxSingleFrame || n > f.length - 1u) continue;
                    type = IdType(f.id);
                    return deliver(f.data + 1, n);
                }
                if (FrameKind(f) == FrameType::kFirst && startFirst(f)) state = State::kSendFlowControl;
                continue;
            }
            case State::kSendFlowControl: {
                const uint8_t parameters[2] = {ownBlockSize_, ownSeparation_};
                const uint8_t control = IsoTp::FlowControlPci(overflow ? FlowStatus::kOverflow : FlowStatus::kContinue);
                const int r = Transmit(type, control, parameters, 2, progress, limits_.flowControlSend);
                if (r == kTpSendTimeout) return kTpNoAnswer;
                if (r != kTpOk) return r;
                if (overflow) return kTpFailure;
                inBlock = 0;
                progress = Clock::now();
                state = State::kConsecutive;
                continue;
            }
            case State::kConsecutive: {
                CanFrame f;
                const auto w = channel_.ReadUntil(f, progress + limits_.consecutiveFrame, &abort_);
                if (w == CCanChannel::Wait::kAborted) return TakeAbort();
                if (w == CCanChannel::Wait::kTimeout) return kTpNoAnswer;
                if (IdType(f.id) != type || f.length == 0) continue;
                if (FrameKind(f) == FrameType::kConsecutive) {
                    if (IsoTp::SequenceNumber(f.data[0]) != (expected & 0x0F)) return kTpSequence;
                    const uint32_t n = std::min<uint32_t>(7, size - received);
                    if (f.length - 1u < n) return kTpFailure;
                    std::memcpy(buffer.data() + received, f.data + 1, n);
                    received += n;
                    ++inBlock;
                    ++expected;
                    progress = Clock::now();
                    if (received == size) return deliver(buffer.data(), size);
                    if (ownBlockSize_ != 0 && inBlock == ownBlockSize_) state = State::kSendFlowControl;
                    continue;
                }
                // A new first frame replaces the answer under way; a single frame in the middle
                // of an answer is dropped, so that it cannot stand in for the answer.
                if (FrameKind(f) == FrameType::kFirst && startFirst(f)) state = State::kSendFlowControl;
                continue;
            }
        }
    }
}

}  // namespace Zov::UdsDownload
