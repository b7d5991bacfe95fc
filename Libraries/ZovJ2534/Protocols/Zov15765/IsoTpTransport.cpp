#include "IsoTpTransport.h"

#include "InterfaceTransport.h"
#include "OwedAnswers.h"
#include "Trace.h"

#include "Zov/J2534/DiagAnswer.h"
#include "Zov/IsoTp/IsoTp.h"
#include "Zov/IsoTp/IsoTpTransfer.h"
#include "Zov/J2534/PassThruPieces.h"
#include "Zov/J2534/ZovCanDrvApi.h"
#include "Zov/Platform/Event.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <optional>
#include <thread>

namespace Zov::Iso15765 {
namespace {

using namespace std::chrono;
namespace IsoTp = Zov::J2534::IsoTp;
using IsoTp::FlowStatus;
using IsoTp::FrameType;
using Zov::J2534::ClassifyAnswer;
using Zov::J2534::DiagAnswer;

// How long an ECU may still send the answer to a request that timed out: a few of its time-outs,
// at least 2 s (a loaded tester or ECU can be that late; passing over an answer that does not
// echo the request waiting for it costs nothing).
constexpr int kOwedGraceFactor = 4;
constexpr milliseconds kMinOwedGrace{2000};
// Response pending answers one exchange takes: an ECU that never finishes cannot hold the bus
// (and its queue) for ever. The engine's own bound for pending answers it sees is the same.
constexpr uint32_t kMaxResponsePending = 100;
// Frames looked at for late answers before a request goes out (a bus full of other traffic is
// not read to its end).
constexpr uint32_t kMaxDrainedFrames = 256;

// Nets (the driver's number, bit 31 clear) on which a consecutive frame with a separation time
// goes out with the driver's write entry, and the separation follows it as a pause.
bool PausesAfterConsecutiveFrames(uint32_t net) {
    static constexpr uint32_t kNets[] = {48, 49, 57, 58, 60, 61, 84, 85};
    return std::find(std::begin(kNets), std::end(kNets), net) != std::end(kNets);
}

// Nets whose interface takes the separation time as instruction 182, in its own units; the
// others take it as the driver's transmit delay in milliseconds.
bool TakesSeparationInstruction(uint32_t net) {
    static constexpr uint32_t kNets[] = {21,  22,  24,  25,  72,  73,  74,  75,
                                         105, 106, 108, 109, 111, 112, 114, 115};
    return std::find(std::begin(kNets), std::end(kNets), net) != std::end(kNets);
}

bool IsMicrosecondStmin(uint32_t stmin) { return stmin >= 0xF1 && stmin <= 0xF9; }

// The value of instruction 182 for a separation of `separation` (an STmin byte, or the
// configured least separation in milliseconds where that is larger).
uint32_t SeparationInstructionValue(uint32_t separation) {
    if (separation == 0) return 0;
    if (separation >= 0xF1 && separation <= 0xF5) return 1;
    if (separation >= 0xF6 && separation <= 0xF9) return 2;
    return uint32_t(std::min<uint64_t>(2 * uint64_t(separation) + 1, UINT32_MAX));
}

// The transmit delay in milliseconds for the ECU's STmin byte and the configured least
// separation: the larger of the two. A delay counts whole milliseconds, so the STmin bytes of
// 100 to 900 us are kept as 1 ms, the shortest delay that is not shorter (taken as a number of
// milliseconds they would space the frames 241 to 249 ms apart).
int32_t TransmitDelayMs(uint8_t stmin, uint32_t leastMs) {
    const uint32_t fromStmin = IsMicrosecondStmin(stmin) ? 1 : stmin;
    return int32_t(std::min<uint32_t>(std::max(fromStmin, leastMs), INT32_MAX));
}

using Deadline = steady_clock::time_point;

// One CAN frame from the ECU as on the bus (extended address byte included), bytes past its
// length 0.
struct EcuFrame {
    uint8_t bytes[8];
    uint32_t length;
};

// One transaction's frame-level state.
//
// Timing: each wait for a frame from the ECU (flow control, the answer, each consecutive frame) is
// the driver's receive time-out as the transaction finds it (P2); where the driver's reads wait as
// long as their caller lets them (the protocol layer's receive setting before each request), it is
// the request's time-out. The wait for the answer starts when the request's last frame is on the
// bus; answers that do not belong to the request do not stretch it. After a response pending for
// the request the answer may take P2* (the configuration's, restarted by each further one).
// Waits longer than the caller's time-out keep it alive through the retrigger event; a read that
// the caller breaks ends the transaction.
class Transaction {
public:
    Transaction(const TransactionInput& in, IZovCanDrvApi* can, Zov::Platform::Event* retrigger,
                std::vector<uint8_t>& answer, uint32_t net)
        : cfg_(in.config), can_(can), net_(net), retrigger_(retrigger), answer_(answer),
          offset_(cfg_.extendedAddressing ? 1u : 0u), timeout_(in.timeoutMs),
          progressEvery_(std::max<milliseconds>(milliseconds(in.timeoutMs / 4), milliseconds(1))),
          lastProgress_(steady_clock::now()) {
        int32_t driverTimeout = 0;
        if (can_->canGetTimeout(0, &driverTimeout) != 0 || driverTimeout < 0) driverTimeout = 0;
        initialReadTimeout_ = milliseconds(driverTimeout);
        const bool driverTimed = driverTimeout != 0 && driverTimeout != Zov::CanDrv::kWaitWithoutLimit;
        p2_ = cfg_.responseTimeoutMs ? milliseconds(cfg_.responseTimeoutMs)
              : driverTimed          ? milliseconds(driverTimeout)
                                     : milliseconds(in.timeoutMs);
        timed_ = p2_.count() > 0;
        p2Star_ = std::max(p2_, milliseconds(cfg_.responsePendingMs ? cfg_.responsePendingMs : kDefaultResponsePendingMs));
        readTimeout_ = initialReadTimeout_;
    }
    ~Transaction() {
        // The driver's receive time-out as it was found: the next transaction may read it as its P2.
        if (readTimeout_ != initialReadTimeout_ && initialReadTimeout_.count() != 0)
            can_->canSetTimeout(0, int32_t(initialReadTimeout_.count()));
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    // `fresh`: what the driver received before this request is dropped first (the answer can
    // only come after the request).
    uint32_t Run(uint32_t requestId, const uint8_t* pdu, uint32_t length, bool fresh) {
        requestId_ = requestId;
        owed_ = FindOwedAnswers(net_, cfg_.responseId);
        if (fresh)
            if (uint32_t r = DropEarlierFrames()) {
                answer_.clear();
                return r;
            }
        if (cfg_.receiveOnly) return ReceiveResponse();
        request_ = pdu;
        requestLength_ = length;
        if (uint32_t r = SendRequest(pdu, length)) return r;
        const uint32_t result = ReceiveResponse();
        if (result == kTimeout) {
            OweAnswer(net_, cfg_.responseId, pdu, length, std::max({kOwedGraceFactor * p2_, p2Star_, kMinOwedGrace}),
                      pendingAnswers_ > 0);
            answerOwed_ = length > 0 && IsRequestServiceId(pdu[0]);
        } else if (!owed_.empty()) {
            SettleAllOwedAnswers(net_, cfg_.responseId);  // the ECU answered after them: they will not come any more
        }
        return result;
    }

    // The request timed out and its answer may still come.
    bool AnswerOwed() const { return answerOwed_; }

private:
    uint32_t PayloadRoom() const { return 8 - offset_; }

    // The place among the owed requests of the oldest one `answer` (service id on) answers; the
    // ECU answers in order. An answer that would fit this transaction's request as well is that
    // request's: a request that repeats an owed one is served first (the answer is the same,
    // and taking it for the old one would leave the new one waiting for an answer that came).
    // Only an owed request that asked something else and was acknowledged with a response
    // pending keeps it: its answer is sure to come first, and taking it would cross the two.
    std::optional<size_t> OwedAnswerIndex(const uint8_t* answer, uint32_t length) const {
        if (owed_.empty()) return std::nullopt;
        const bool fitsOwn = AnswerEchoes(answer, length, request_, requestLength_);
        for (size_t i = 0; i < owed_.size(); ++i) {
            if (!AnswerEchoes(answer, length, owed_[i].head.data(), uint32_t(owed_[i].head.size()))) continue;
            if (!fitsOwn) return i;
            if (RepeatsOwn(owed_[i])) return std::nullopt;
            if (owed_[i].acknowledged) return i;
        }
        return std::nullopt;
    }

    // True when the owed request is this transaction's request over again.
    bool RepeatsOwn(const OwedRequest& owed) const {
        return request_ && std::equal(owed.request.begin(), owed.request.end(), request_, request_ + requestLength_);
    }

    // Passes over the answer to owed request `index`: the requests owed before it will not be
    // answered any more; a response pending for it means its real answer is yet to come.
    void PassOverOwedAnswer(size_t index, bool pending) {
        Trace("\nZov15765.dll: late answer to an earlier request passed over");
        const size_t settled = pending ? index : index + 1;
        owed_.erase(owed_.begin(), owed_.begin() + ptrdiff_t(settled));
        if (pending) owed_.front().acknowledged = true;
        SettleOwedAnswers(net_, cfg_.responseId, settled);
    }

    // Drops the frames received so far. Late answers to owed requests among them came: those
    // requests are settled, so that their answers are not waited for any more.
    uint32_t DropEarlierFrames() {
        if (!owed_.empty() && timed_) {
            SetReadTimeout(milliseconds(0));
            for (uint32_t n = 0; n < kMaxDrainedFrames && !owed_.empty(); ++n) {
                CMSG frame{};
                int32_t count = 1;
                if (can_->canRead(&frame, &count) != 0 || count != 1) break;
                const uint32_t len = std::min<uint32_t>(frame.len & 0x0F, 8);
                if ((frame.flags & Zov::CanDrv::kCanMsgEcho) || frame.id != cfg_.responseId || len < offset_ + 2) continue;
                const uint8_t* payload = frame.data + offset_;
                const uint32_t size = len - offset_;
                const FrameType type = IsoTp::TypeOf(payload[0]);
                const uint8_t* pdu = type == FrameType::kSingle ? payload + 1 : payload + 2;
                const uint32_t pduLength = type == FrameType::kSingle
                                               ? std::min<uint32_t>(IsoTp::SingleFrameLength(payload[0]), size - 1)
                                               : size >= 3 ? size - 2 : 0;
                if ((type != FrameType::kSingle && type != FrameType::kFirst) || pduLength == 0) continue;
                for (size_t i = 0; i < owed_.size(); ++i)
                    if (AnswerEchoes(pdu, pduLength, owed_[i].head.data(), uint32_t(owed_[i].head.size()))) {
                        PassOverOwedAnswer(i, ClassifyAnswer(pdu, pduLength).PendingFor(owed_[i].head[0]));
                        break;
                    }
            }
        }
        return can_->canClearBuffer();
    }

    uint32_t Send(const IsoTp::FrameData& data) {
        CMSG frame = Frame(data);
        int32_t count = 1;
        return can_->canSend(&frame, &count);
    }

    CMSG Frame(const IsoTp::FrameData& data) const {
        CMSG frame{};
        frame.id = requestId_;
        frame.flags = cfg_.ids29Bit == 1 ? Zov::CanDrv::kCanMsgExtended : 0;
        std::copy(data.bytes.begin(), data.bytes.begin() + data.length, frame.data);
        frame.len = data.length;
        return frame;
    }

    // Every frame sent begins with the extended address with extended addressing; unused bytes
    // are 0, and without exact-length frames every frame is sent with 8 bytes.
    IsoTp::Framing Framing() const {
        IsoTp::Framing f;
        if (offset_) f.addressByte = uint8_t(cfg_.extendedAddress);
        if (!cfg_.exactLength) f.padding = 0x00;
        return f;
    }

    IsoTp::Duration FrameTimeout() const { return timed_ ? IsoTp::Duration(p2_) : IsoTp::kNoTimeLimit; }

    IsoTp::SenderRules SendRules() const {
        IsoTp::SenderRules r;
        r.framing = Framing();
        r.flowControlTimeout = FrameTimeout();
        r.waitFrameLimit = kMaxWaitFrames;
        r.beyondWaitFrameLimit = IsoTp::WaitFramesBeyondLimit::kEndSending;
        r.reservedFlowStatus = IsoTp::ReservedFlowStatus::kEndsSending;
        // Frames of an answer to an earlier request are passed over; anything else ends sending.
        r.otherMessageFrameWhileAwaitingFlowControl = IsoTp::StrayFrame::kIgnored;
        r.unusableFrameWhileAwaitingFlowControl = IsoTp::StrayFrame::kEndsTransfer;
        // The separation between consecutive frames is the interface's to keep
        // (SetInterfaceSeparation): the sender's own reckoning of it is not used.
        return r;
    }

    IsoTp::ReceiverRules ReceiveRules() const {
        IsoTp::ReceiverRules r;
        r.framing = Framing();
        r.capacity = kMaxIsoTpLength;
        // A first frame of any length starts an answer; one that carries the whole answer it
        // announces still has it read on to the next consecutive frame.
        r.smallestFirstFrameLength = 0;
        r.wholeFirstFrame = IsoTp::WholeFirstFrame::kAwaitsConsecutiveFrame;
        r.sendsFlowControl = cfg_.transportInInterface != 1;  // else the interface sends it
        r.blockSize = cfg_.blockSize;
        r.stmin = uint8_t(cfg_.stmin);
        r.consecutiveFrameTimeout = FrameTimeout();
        r.unusableFrameWhileIdle = IsoTp::StrayFrame::kEndsTransfer;
        r.firstFrameDuringReception = IsoTp::FirstFrameDuringReception::kEndsReception;
        r.otherFrameDuringReception = IsoTp::StrayFrame::kEndsTransfer;
        r.shortConsecutiveFrame = IsoTp::ShortConsecutiveFrame::kTakenAsItIs;
        return r;
    }

    Deadline After(milliseconds wait) const { return timed_ ? steady_clock::now() + wait : Deadline::max(); }

    void KeepCallerWaiting() {
        if (retrigger_) retrigger_->Set();
    }

    // The next frame from the ECU before `deadline` that carries more than the extended address:
    // 0 with the frame, else kTimeout (none in time, a read the caller broke because it gave up,
    // or a frame that is not the ECU's: the receive filter passes its identifier alone, and the
    // handle asked for no echoes). A frame too short to hold anything is passed over, without
    // stretching the wait: its bytes would be those the frame does not carry. A wait longer than
    // the caller's time-out is read in pieces, each ending with a sign of life.
    uint32_t Read(EcuFrame& received, Deadline deadline) {
        for (;;) {
            Deadline pieceEnd = Deadline::max();
            if (timed_) {
                // Past the deadline a frame the driver already holds still counts: the tester
                // was late to look, not the ECU to answer.
                const auto now = steady_clock::now();
                milliseconds piece = now >= deadline ? milliseconds(0) : ceil<milliseconds>(deadline - now);
                if (timeout_.count()) piece = std::min(piece, progressEvery_);
                SetReadTimeout(piece);
                pieceEnd = now + piece;
            }
            CMSG frame{};
            int32_t count = 1;
            if (can_->canRead(&frame, &count) != 0 || count != 1) {
                if (!timed_) return kTimeout;
                const auto now = steady_clock::now();
                // Before its time the read was broken: the caller gave up.
                if (now >= deadline || now + milliseconds(1) < pieceEnd) return kTimeout;
                KeepCallerWaiting();
                continue;
            }
            const uint32_t len = std::min<uint32_t>(frame.len & 0x0F, 8);
            if ((frame.flags & Zov::CanDrv::kCanMsgEcho) || frame.id != cfg_.responseId) return kTimeout;
            if (len <= offset_) continue;
            std::copy(frame.data, frame.data + len, received.bytes);
            std::fill(received.bytes + len, received.bytes + 8, uint8_t{0});
            received.length = len;
            lastTime_ = frame.time;
            return 0;
        }
    }

    void SetReadTimeout(milliseconds time) {
        if (time == readTimeout_) return;
        can_->canSetTimeout(0, int32_t(std::min<int64_t>(time.count(), INT32_MAX)));
        readTimeout_ = time;
    }

    // True when `answer` (service id on) answers this transaction's request; always without one.
    bool BelongsToRequest(const uint8_t* answer, uint32_t length) const {
        return !request_ || AnswerBelongsTo(answer, length, request_, requestLength_);
    }

    // A negative response in a single frame (`pdu`: its `length` bytes from 0x7F on) that
    // BelongsToRequest (its service is the request's; any without a service request). This
    // transport's rules: 0x7F without a code is a protocol error; response pending keeps the
    // wait going for P2* (and tells the caller so), at most kMaxResponsePending times in one
    // transaction; any other code ends the transaction with the negative response. Answers 0 to
    // keep waiting, with the new deadline.
    uint32_t OnNegative(const uint8_t* pdu, uint32_t length, Deadline& deadline) {
        const DiagAnswer answer = ClassifyAnswer(pdu, length);
        if (!answer.IsNegative()) return kUnknownProtocol;
        if (answer.kind == Zov::J2534::DiagAnswerKind::kPending) {
            if (++pendingAnswers_ > kMaxResponsePending) {
                Trace("\nZov15765.dll: response pending without end, given up");
                return kTimeout;
            }
            KeepCallerWaiting();
            deadline = After(p2Star_);
            return 0;
        }
        Finish(pdu, length);
        return kNegResponse;
    }

    // A segmented transfer may take longer than the caller's time-out while every frame comes in
    // time (slow STmin, long answers): tell the caller now and then that the ECU is still sending.
    void Progress() {
        if (!retrigger_ || !timeout_.count()) return;
        const auto now = steady_clock::now();
        if (now - lastProgress_ < progressEvery_) return;
        lastProgress_ = now;
        retrigger_->Set();
    }

    void Finish(const uint8_t* data, uint32_t size) {
        answer_.insert(answer_.end(), data, data + size);
        Zov::J2534::Pieces::AppendTimeStamp(answer_, lastTime_);
    }

    static bool IsNegativeSingleFrame(const uint8_t* payload, uint32_t size) {
        return IsoTp::TypeOf(payload[0]) == FrameType::kSingle && size >= 2 &&
               payload[1] == Zov::J2534::kNegativeResponseSid;
    }

    // Sends the request: a single frame, or a first frame and the consecutive frames under the
    // ECU's flow control, one frame per call of the driver, each handed over as soon as the call
    // before returns. Before each consecutive frame the interface is given the separation time,
    // and it keeps it; only on the nets that PausesAfterConsecutiveFrames names, whose write entry
    // carries consecutive frames with a separation time, does the library pause itself after
    // each (the same time, so that the interface's own delay adds nothing to the pause).
    uint32_t SendRequest(const uint8_t* pdu, uint32_t length) {
        IsoTp::Sender tx(SendRules());
        IsoTp::SenderAction action = tx.Start(pdu, length);
        for (;;) {
            switch (action) {
                case IsoTp::SenderAction::kDone: return 0;
                case IsoTp::SenderAction::kFail: return kInvalidSize;  // no request of 1 to 4095 bytes
                case IsoTp::SenderAction::kAwaitFlowControl:
                    if (uint32_t r = AwaitFlowControl(tx, action)) return r;
                    break;
                case IsoTp::SenderAction::kSendFrame: {
                    CMSG frame = Frame(tx.NextFrame());
                    int32_t count = 1;
                    if (IsoTp::TypeOf(frame.data[offset_]) != FrameType::kConsecutive) {
                        if (uint32_t r = can_->canSend(&frame, &count)) return r;
                    } else {
                        if (uint32_t r = SetInterfaceSeparation(tx.Stmin())) return r;
                        const int32_t pauseMs = PausesAfterConsecutiveFrames(net_)
                                                    ? TransmitDelayMs(tx.Stmin(), cfg_.txSeparationMs)
                                                    : 0;
                        const uint32_t r = pauseMs ? can_->canWrite(&frame, &count) : can_->canSend(&frame, &count);
                        if (r) return r;
                        if (pauseMs) IsoTp::WaitSeparation(milliseconds(pauseMs));
                    }
                    action = tx.FrameSent(steady_clock::now());
                    break;
                }
            }
        }
    }

    // Gives the interface the separation to keep before the next consecutive frame: the larger
    // of the ECU's STmin and the configured least separation. A refused instruction ends the
    // transaction; a transmit delay the driver refuses is kept by the access object itself.
    uint32_t SetInterfaceSeparation(uint8_t stmin) {
        if (TakesSeparationInstruction(net_)) {
            const uint32_t v = SeparationInstructionValue(std::max<uint32_t>(stmin, cfg_.txSeparationMs));
            const uint32_t record[16] = {kCanInstructionStmin, 0, v, v};
            const uint32_t r = can_->canInstruction(record);
            if (r) Trace("\nZov15765.dll: Set STMin canInstruction failed! Set Sleep-Command");
            return r;
        }
        if (can_->canSetTxDelay(TransmitDelayMs(stmin, cfg_.txSeparationMs)))
            Trace("\nZov15765.dll: Set STMin canSetTxDelay failed! Set Sleep-Command");
        return 0;
    }

    // The ECU's flow control for the request being sent. Single frames that are no answer to
    // the request and frames of an answer to an earlier one are passed over; a response pending
    // for the request keeps the wait going for P2*. 0 when the next frames may go out.
    uint32_t AwaitFlowControl(IsoTp::Sender& tx, IsoTp::SenderAction& action) {
        for (;;) {
            EcuFrame frame;
            if (uint32_t r = Read(frame, tx.Deadline())) return Fail(r);
            const uint8_t* payload = frame.bytes + offset_;
            const uint32_t size = frame.length - offset_;
            const FrameType type = IsoTp::TypeOf(payload[0]);
            const bool flowControl = type == FrameType::kFlowControl && size >= 3;
            if (flowControl) Progress();
            if (type == FrameType::kSingle) {
                const uint32_t length = std::min<uint32_t>(IsoTp::SingleFrameLength(payload[0]), size - 1);
                if (IsNegativeSingleFrame(payload, size) && BelongsToRequest(payload + 1, length)) {
                    Deadline deadline = tx.Deadline();
                    const uint32_t r = OnNegative(payload + 1, length, deadline);
                    if (r == 0) {
                        tx.AwaitFlowControlUntil(deadline);
                        continue;
                    }
                    return r == kNegResponse ? r : Fail(r);
                }
            }
            action = tx.OnFrame(frame.bytes, frame.length, steady_clock::now());
            switch (action) {
                case IsoTp::SenderAction::kAwaitFlowControl:
                    if (!flowControl) Trace("\nZov15765.dll: STATE_WAIT_FLOW_CONTROL frame of another answer passed over");
                    continue;
                case IsoTp::SenderAction::kFail:
                    // Overflow and reserved flow states end sending as protocol violations too.
                    if (tx.Error() == IsoTp::TransferError::kTooManyWaits) return Fail(kTimeout);
                    if (!flowControl) Trace("\nZov15765.dll: STATE_WAIT_FLOW_CONTROL Unknown Protocol");
                    return Fail(kUnknownProtocol);
                default: return 0;
            }
        }
    }

    // The answer to the request (or, receiving only, the ECU's next message). Answers that
    // belong to no request of this transaction are passed over: late answers to requests that
    // timed out, and answers for another service or identifier (an ECU's stray or extra
    // answers); the wait for the request's own answer goes on within its time. A segmented
    // answer that is passed over is received whole first, so that the ECU is free for the
    // request, then dropped; whose it is tells its first frame.
    uint32_t ReceiveResponse() {
        const size_t start = answer_.size();
        IsoTp::Receiver rx(ReceiveRules());
        Deadline deadline = After(p2_);
        std::optional<size_t> owedSegmented;  // of the segmented answer being received
        bool ownSegmented = false;
        for (;;) {
            EcuFrame frame;
            const bool receiving = rx.Receiving();
            if (uint32_t r = Read(frame, receiving ? rx.Deadline() : deadline)) return Fail(r, start);
            const uint8_t* payload = frame.bytes + offset_;
            const uint32_t size = frame.length - offset_;
            const FrameType type = IsoTp::TypeOf(payload[0]);
            const bool fullFirstFrame = type == FrameType::kFirst && size == IsoTp::kFrameBytes - offset_;
            if (!receiving && fullFirstFrame) {
                owedSegmented = OwedAnswerIndex(payload + 2, size - 2);
                ownSegmented = !owedSegmented && BelongsToRequest(payload + 2, size - 2);
            }
            IsoTp::ReceiverAction action = rx.OnFrame(frame.bytes, frame.length, steady_clock::now());
            if (action == IsoTp::ReceiverAction::kFail) return Fail(ReceptionFailure(rx.Error(), receiving, type, fullFirstFrame), start);
            if (receiving) Progress();  // a consecutive frame in sequence
            if (action == IsoTp::ReceiverAction::kSendFlowControl) {
                if (uint32_t r = Send(rx.FlowControl())) return Fail(r, start);
                action = rx.FlowControlSent(steady_clock::now());
            }
            if (!receiving && type == FrameType::kConsecutive) {
                // The rest of an answer whose reception an earlier transaction gave up when it
                // timed out: not the start of an answer, and a receiver that is not receiving a
                // segmented message ignores consecutive frames.
                Trace("\nZov15765.dll: consecutive frame of an earlier answer passed over");
                continue;
            }
            if (action != IsoTp::ReceiverAction::kDeliver) continue;
            const uint8_t* pdu = rx.Message();
            const uint32_t length = rx.MessageLength();
            if (!receiving && type == FrameType::kSingle) {
                if (const std::optional<size_t> owed = OwedAnswerIndex(pdu, length)) {
                    PassOverOwedAnswer(*owed, ClassifyAnswer(pdu, length).PendingFor(owed_[*owed].head[0]));
                    continue;
                }
                if (!BelongsToRequest(pdu, length)) {
                    Trace("\nZov15765.dll: answer to another request passed over");
                    continue;
                }
                if (ClassifyAnswer(pdu, length).StartsNegative()) {
                    const uint32_t r = OnNegative(pdu, length, deadline);
                    if (r == 0) continue;
                    return r == kNegResponse ? r : Fail(r, start);
                }
            } else if (!ownSegmented) {
                if (owedSegmented)
                    PassOverOwedAnswer(*owedSegmented, false);
                else
                    Trace("\nZov15765.dll: answer to another request passed over");
                continue;
            }
            Finish(pdu, length);
            return 0;
        }
    }

    // The result of a reception that failed, traced by where it stood (`receiving`: a segmented
    // answer was under way) and what the frame was.
    static uint32_t ReceptionFailure(IsoTp::TransferError error, bool receiving, FrameType type, bool fullFirstFrame) {
        if (error == IsoTp::TransferError::kSequence) return kWrongSequenceNumber;
        if (receiving)
            Trace("\nZov15765.dll: STATE_WAIT_CONSECUTIVE_FRAME No CF received!");
        else if (type != FrameType::kSingle && !fullFirstFrame)
            Trace("\nZov15765.dll: STATE_WAIT_FLOW_CONTROL Unknown Response");
        // Single frames of no bytes or more than their frame end it without a trace.
        return kUnknownProtocol;
    }

    uint32_t Fail(uint32_t code, size_t start) {
        answer_.resize(start);
        return code;
    }
    uint32_t Fail(uint32_t code) { return Fail(code, answer_.size()); }

    const HandleConfig& cfg_;
    IZovCanDrvApi* can_;
    const uint32_t net_;
    Zov::Platform::Event* retrigger_;
    std::vector<uint8_t>& answer_;
    const uint32_t offset_;
    uint32_t requestId_ = 0;
    const uint8_t* request_ = nullptr;  // service id on
    uint32_t requestLength_ = 0;
    std::vector<OwedRequest> owed_;  // oldest first
    uint32_t lastTime_ = 0;
    uint32_t pendingAnswers_ = 0;
    const milliseconds timeout_;  // the caller's: it gives up when this passes without a sign of life
    milliseconds p2_{};           // each wait for a frame from the ECU
    milliseconds p2Star_{};       // the wait for the answer after a response pending
    milliseconds readTimeout_{};  // the driver's receive time-out as last set
    milliseconds initialReadTimeout_{};  // and as the transaction found it (0: unknown or none)
    bool timed_ = false;          // false: each read waits as long as the driver's own time-out
    bool answerOwed_ = false;
    const milliseconds progressEvery_;
    steady_clock::time_point lastProgress_;
};

// Sets the driver's receive filter to the response identifier alone, which becomes the current
// filter; the frames received before are dropped by the transaction.
uint32_t SetReceiveFilter(const HandleConfig& cfg, IZovCanDrvApi* can, uint32_t& receiveFilter) {
    can->canDeleteFilterJ2534();
    receiveFilter = cfg.responseId;
    if (uint32_t r = can->canSetFilterMode(1)) {
        Trace("\nZov15765.dll: canSetFilterMode failed! erg = 0x%08X", r);
        return r;
    }
    if (uint32_t r = can->canSetFilterJ2534(1, cfg.responseId, cfg.responseId)) {
        Trace("\nZov15765.dll: canSetFilterJ2534 failed! erg = 0x%08X", r);
        return r;
    }
    return 0;
}

// The receive filter at the start of a transaction: a filter set for another response
// identifier is set anew, and the interface's transport, when on, is switched off and on again
// for the configured identifiers (what the interface answers to that, the transaction finds
// out); otherwise the filter is set every time, but kept from request to request while the
// interface's transport is on and the library only receives.
uint32_t PrepareReceiveFilter(const HandleConfig& cfg, IZovCanDrvApi* can, uint32_t& receiveFilter, bool& set) {
    const bool changed = receiveFilter != cfg.responseId;
    const bool transportOn = cfg.transportInInterface == 1;
    if (changed && transportOn) {
        const uint32_t netFlag = TransportNetFlag(can);
        InterfaceTransportOff(can, netFlag);
        InterfaceTransportOn(can, cfg.requestId, cfg.responseId, netFlag, cfg.ids29Bit == 1);
    }
    set = changed || !(transportOn && cfg.receiveOnly == 1);
    return set ? SetReceiveFilter(cfg, can, receiveFilter) : 0;
}

}  // namespace

uint32_t RunTransaction(const TransactionInput& in, const uint8_t* request, uint32_t requestLength,
                        std::vector<uint8_t>& answer, IZovCanDrvApi* can, Zov::Platform::Event* retrigger,
                        uint32_t& receiveFilter) {
    const HandleConfig& cfg = in.config;
    const uint32_t header = cfg.extendedAddressing ? 5 : 4;
    answer.clear();
    if (!can) return kNullParameter;
    if (requestLength <= header) return kInvalidSize;
    const uint32_t pduLength = requestLength - header;
    if (pduLength > kMaxIsoTpLength) return kInvalidSize;
    // The identifier as the request gives it: one the driver cannot send is refused by it.
    const uint32_t requestId =
        uint32_t(request[0]) << 24 | uint32_t(request[1]) << 16 | uint32_t(request[2]) << 8 | request[3];
    HandleConfig frameConfig = cfg;
    if (cfg.extendedAddressing) frameConfig.extendedAddress = request[4];
    if (in.responseIdPrefix) {
        answer.push_back(uint8_t((cfg.responseId >> 24) & 0x1F));
        answer.push_back(uint8_t(cfg.responseId >> 16));
        answer.push_back(uint8_t(cfg.responseId >> 8));
        answer.push_back(uint8_t(cfg.responseId));
    }
    bool filterSet = false;
    if (uint32_t r = PrepareReceiveFilter(cfg, can, receiveFilter, filterSet)) {
        answer.clear();
        return r;
    }
    Transaction t(TransactionInput{frameConfig, in.responseIdPrefix, in.timeoutMs}, can, retrigger, answer,
                  can->GetNet() & 0x7FFFFFFFu);
    const uint32_t result = t.Run(requestId, request + header, pduLength, filterSet);
    // While its answer is owed the receive filter stays: a late answer that comes before the next
    // request is then held by the driver, and that request, finding it, settles what is owed
    // instead of taking its own response pending for the late one.
    if (cfg.transportInInterface != 1 && !t.AnswerOwed()) can->canDeleteFilterJ2534();
    return result;
}

}  // namespace Zov::Iso15765
