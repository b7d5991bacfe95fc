/*
 * Plays an ECU on one thread: Run reads frames, feeds them to the shared ISO-TP receiver, and for
 * each complete request sends the answers the table gives, one after another. The receiver and
 * sender decide what comes next and until when to wait; the code here does the reading, sending
 * and waiting they ask for, and puts in the table's faults. stop_ is the flag shared with the
 * caller's thread: the reading and pausing loops check it, so that Stop can join the thread before
 * it closes the handle.
 */
#include "EcuSimulator.h"

#include "Zov/CanDrv/ZovCanDrv.h"
#include "Zov/IsoTp/IsoTp.h"
#include "Zov/IsoTp/IsoTpTransfer.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <limits>

namespace Zov::EcuSim {
namespace {

using namespace std::chrono;
namespace IsoTp = Zov::J2534::IsoTp;
using IsoTp::FlowStatus;
using IsoTp::FrameType;

// The longest read while no request is under way. A stop breaks the read at once (Stop), so an
// idle node need not wake to look for it: a short poll only cost it 50 wake-ups a second.
constexpr milliseconds kIdleRead{1000};
constexpr milliseconds kPeerTimeout{1000};  // the tester's flow control or consecutive frames

IsoTp::Framing FramingOf(const Settings& s) {
    return {s.addressByte, s.padding};
}

// A request may be announced by a first frame of any length (even one that a single frame
// could carry); anything out of place ends its reception, a short last frame counts as it is.
IsoTp::ReceiverRules RequestRules(const Settings& s) {
    IsoTp::ReceiverRules r;
    r.framing = FramingOf(s);
    r.capacity = IsoTp::kMaxLength;
    r.smallestFirstFrameLength = 0;
    r.sendsFlowControl = true;
    r.blockSize = s.blockSize;
    r.stmin = s.stmin;
    r.consecutiveFrameTimeout = kPeerTimeout;
    r.unusableFrameWhileIdle = IsoTp::StrayFrame::kIgnored;
    r.firstFrameDuringReception = IsoTp::FirstFrameDuringReception::kEndsReception;
    r.otherFrameDuringReception = IsoTp::StrayFrame::kEndsTransfer;
    r.shortConsecutiveFrame = IsoTp::ShortConsecutiveFrame::kTakenAsItIs;
    return r;
}

// The answer goes out under the tester's flow control as it asks; any other frame from the
// tester, or a flow status other than continue or wait, ends the answer.
IsoTp::SenderRules AnswerRules(const Settings& s) {
    IsoTp::SenderRules r;
    r.framing = FramingOf(s);
    r.flowControlTimeout = kPeerTimeout;
    r.waitFrameLimit = std::numeric_limits<uint32_t>::max();
    r.beyondWaitFrameLimit = IsoTp::WaitFramesBeyondLimit::kTimerRunsOn;
    r.reservedFlowStatus = IsoTp::ReservedFlowStatus::kEndsSending;
    r.otherMessageFrameWhileAwaitingFlowControl = IsoTp::StrayFrame::kEndsTransfer;
    r.unusableFrameWhileAwaitingFlowControl = IsoTp::StrayFrame::kEndsTransfer;
    r.separationRule = IsoTp::SeparationRule::kTimeOfTheByte;
    return r;
}

}  // namespace

Simulator::Simulator(Table table) : table_(std::move(table)) {}

Simulator::~Simulator() { Stop(); }

// Each driver call runs only if those before it succeeded, so r holds the first failure. The
// handle is stored and the thread started last, so a failed Start leaves neither behind.
bool Simulator::Start(std::string& error) {
    const Settings& s = table_.settings;
    int32_t h = 0;
    int32_t r = canOpen(s.net, 0, 0, 0, 0, "ZovEcuSim", "", nullptr, &h);
    if (s.klineAddress) {
        const bool klineRate = s.baud >= Zov::CanDrv::kMinKLineBaud && s.baud <= Zov::CanDrv::kMaxKLineBaud;
        const uint32_t listen[16] = {Zov::CanDrv::kInstructionKLine, Zov::CanDrv::kKLineListen};
        // A rate outside the K-Line range, such as one meant for CAN, is replaced by the default
        // rate.
        if (r == 0) r = canSetBaudrateForce(h, klineRate ? s.baud : Zov::CanDrv::kDefaultKLineBaud);
        if (r == 0) r = canInstruction(h, listen);
    } else {
        if (r == 0) r = canSetBaudrateForce(h, Zov::CanDrv::BaudIndexOf(s.baud));
        if (r == 0) r = canSetFilterMode(h, Zov::CanDrv::kFilterModeRange);
        // Both ends of the range are rxId, so the filter names that single id.
        if (r == 0) r = canSetFilterJ2534(h, 1, s.rxId, s.rxId);
    }
    if (r != 0) {
        if (h) canClose(h);
        error = "cannot open net " + std::to_string(s.net) + " (driver result " + std::to_string(r) + ")";
        return false;
    }
    handle_ = h;
    stop_ = false;
    thread_ = std::thread([this] { Run(); });
    return true;
}

// The order matters: the flag is set before the read is broken, or the thread would go back to
// reading; the thread is joined before the handle is closed, as it uses the handle until it ends.
// Without a started node, and on a second call, there is nothing left to break, join or close.
void Simulator::Stop() {
    stop_ = true;
    if (handle_) canBreakcanRead(handle_);
    if (thread_.joinable()) thread_.join();
    if (handle_) canClose(handle_);
    handle_ = 0;
}

bool Simulator::ReadFrame(Bytes& frame, steady_clock::time_point deadline) {
    while (!stop_) {
        const auto now = steady_clock::now();
        if (now >= deadline) return false;
        // Rounded up, so that the last 0.4 ms are read with a timeout of 1 ms and not 0, which
        // would make the loop spin until the deadline.
        const auto left = std::chrono::ceil<milliseconds>(deadline - now).count();
        const int32_t timeoutMs = int32_t(std::min<int64_t>(left, std::numeric_limits<int32_t>::max()));
        if (timeoutMs != timeoutMs_) {
            canSetTimeout(handle_, 0, timeoutMs);
            timeoutMs_ = timeoutMs;
        }
        CMSG msg{};
        int32_t count = 1;
        if (canRead(handle_, &msg, &count) != 0 || count != 1) continue;  // timed out or broken early
        // The low four bits of len can say up to 15, so the count is capped at what a frame holds.
        frame.assign(msg.data, msg.data + std::min<size_t>(msg.len & 0x0F, IsoTp::kFrameBytes));
        return true;
    }
    return false;
}

bool Simulator::SendFrame(const uint8_t* data, size_t length) {
    const Settings& s = table_.settings;
    CMSG frame{};
    frame.id = s.txId;
    frame.flags = s.ids29 ? Zov::CanDrv::kCanMsgExtended : 0;
    std::memcpy(frame.data, data, length);
    frame.len = uint8_t(length);
    int32_t count = 1;
    return canSend(handle_, &frame, &count) == 0;
}

// The payload and the address byte together must fit in kFrameBytes; the length is not checked
// here. Without padding the frame is only as long as its content.
bool Simulator::Send(const Bytes& payload) {
    const Settings& s = table_.settings;
    uint8_t data[IsoTp::kFrameBytes]{};
    size_t at = 0;
    if (s.addressByte) data[at++] = *s.addressByte;
    for (uint8_t b : payload) data[at++] = b;
    if (s.padding) {
        std::fill(data + at, data + IsoTp::kFrameBytes, *s.padding);
        at = IsoTp::kFrameBytes;
    }
    return SendFrame(data, at);
}

bool Simulator::SendFlowControl(const uint8_t* frame, size_t length) {
    const Settings& s = table_.settings;
    // With fcWaits 2 and fcDelayMs 50, wait frames go out after about 50 and 100 ms and the flow
    // control itself after about 150 ms.
    for (uint32_t i = 0; i < s.fcWaits; ++i) {
        if (!Pause(s.fcDelayMs) || !Send({IsoTp::FlowControlPci(FlowStatus::kWait), 0, 0})) return false;
    }
    return Pause(s.fcDelayMs) && SendFrame(frame, length);
}

// Sleeps at most 5 ms at a time, so that a stop is noticed soon. The added millisecond makes up
// for the rounding down: 0.4 ms left would otherwise be a sleep of 0. False means stopped, and
// callers then give up what they were sending.
bool Simulator::Pause(uint32_t ms) {
    const auto until = steady_clock::now() + milliseconds(ms);
    while (!stop_ && steady_clock::now() < until) std::this_thread::sleep_for(std::min(milliseconds(5), duration_cast<milliseconds>(until - steady_clock::now()) + milliseconds(1)));
    return !stop_;
}

void Simulator::Answer(const EcuSim::Answer& answer) {
    // The delay comes before the check for silence, so a silent answer with a delay still holds
    // back the answers after it.
    if (!Pause(answer.delayMs) || answer.silent) return;
    const size_t pciAt = table_.settings.addressByte ? 1 : 0;
    IsoTp::Sender tx(AnswerRules(table_.settings));
    IsoTp::SenderAction action = tx.Start(answer.data.data(), uint32_t(answer.data.size()));
    uint32_t frameNumber = 0;  // consecutive frames gone out (or left out) so far
    for (;;) {
        switch (action) {
            case IsoTp::SenderAction::kDone:
            case IsoTp::SenderAction::kFail:
                return;
            case IsoTp::SenderAction::kAwaitFlowControl: {
                Bytes frame;
                // ReadFrame returns false for a stop as well as for a passed deadline; only the
                // deadline is reported to the sender, which then decides how to go on.
                if (!ReadFrame(frame, tx.Deadline())) {
                    if (stop_) return;
                    action = tx.OnTime(steady_clock::now());
                } else {
                    action = tx.OnFrame(frame.data(), frame.size(), steady_clock::now());
                }
                continue;
            }
            case IsoTp::SenderAction::kSendFrame: {
                IsoTp::FrameData frame = tx.NextFrame();
                // Faults touch consecutive frames only; single and first frames go out as they
                // are. With cutAfterFrame 2, frames 1 and 2 go out and the answer ends when the
                // third is due, because the check comes before the count is raised.
                if (IsoTp::TypeOf(frame.bytes[pciAt]) == FrameType::kConsecutive) {
                    // The table's faults: an answer cut off, a slow ECU, a wrong sequence
                    // number, a frame left out.
                    if (answer.cutAfterFrame != 0 && frameNumber == answer.cutAfterFrame) return;
                    // Rounded up, so that the frame does not go out before the separation time the
                    // tester asked for has passed. The table's gap is added after it.
                    if (const auto at = tx.NotBefore())
                        IsoTp::WaitSeparation(std::chrono::ceil<microseconds>(*at - steady_clock::now()));
                    if (answer.frameGapMs > 0 && !Pause(answer.frameGapMs)) return;
                    ++frameNumber;
                    uint8_t& pci = frame.bytes[pciAt];
                    // Frames count from 1, so a badSeqFrame of 0 matches none. With 3, the third
                    // consecutive frame carries sequence number 4 in place of 3; the frames after
                    // it are numbered as usual.
                    if (frameNumber == answer.badSeqFrame)
                        pci = IsoTp::ConsecutiveFramePci(IsoTp::NextSequence(IsoTp::SequenceNumber(pci)));
                    // A dropped frame is still reported as sent below, so the sender moves on and
                    // the tester sees a gap: with dropFrame 2, frame 1 is followed by frame 3.
                    const bool dropped = frameNumber == answer.dropFrame;
                    if (!dropped && !SendFrame(frame.bytes.data(), frame.length)) return;
                } else if (!SendFrame(frame.bytes.data(), frame.length)) {
                    return;
                }
                action = tx.FrameSent(steady_clock::now());
                continue;
            }
        }
    }
}

void Simulator::Run() {
    if (table_.settings.klineAddress) return RunKLine();
    IsoTp::Receiver rx(RequestRules(table_.settings));
    while (!stop_) {
        Bytes frame;
        // During a reception the receiver's own deadline counts, so that a tester that falls
        // silent is noticed in time.
        const auto deadline = rx.Receiving() ? rx.Deadline() : steady_clock::now() + kIdleRead;
        IsoTp::ReceiverAction action = IsoTp::ReceiverAction::kWait;
        if (ReadFrame(frame, deadline))
            action = rx.OnFrame(frame.data(), frame.size(), steady_clock::now());
        else if (stop_)
            break;
        else
            action = rx.OnTime(steady_clock::now());
        if (action == IsoTp::ReceiverAction::kSendFlowControl) {
            const IsoTp::FrameData fc = rx.FlowControl();
            // A flow control that could not go out ends the reception: the receiver is reset and
            // waits for a new request.
            if (!SendFlowControl(fc.bytes.data(), fc.length)) {
                rx.Reset();
                continue;
            }
            // Told only after the frame has gone out, so that the delay and wait frames before it
            // do not use up the time given to the tester.
            action = rx.FlowControlSent(steady_clock::now());
        }
        if (action != IsoTp::ReceiverAction::kDeliver) continue;
        // Counted before the answers are sent, so a caller can see the count rise while the answer
        // is still on its way.
        ++requests_;
        const Bytes request(rx.Message(), rx.Message() + rx.MessageLength());
        for (const EcuSim::Answer& answer : table_.AnswersTo(request)) Answer(answer);
    }
}

}  // namespace Zov::EcuSim
