// The ISO 15765-2 receiver and sender state machines on frame sequences: each row gives the
// rules, the frames and times that go in and the action expected after each of them, with the
// frame expected to go out where one does.

#include "Zov/IsoTp/IsoTpTransfer.h"

#include <gtest/gtest.h>

#include <functional>
#include <numeric>
#include <string>
#include <vector>

namespace Zov::J2534::IsoTp::TransferTest {
namespace {

using IsoTp::ReceiverAction;
using IsoTp::SenderAction;
using IsoTp::StrayFrame;
using IsoTp::TransferError;
using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;

// Counts from the clock's zero point, so the rows run on made-up times: a 100 ms timeout is tested
// without waiting, and the limits can be hit to the millisecond.
IsoTp::Time At(int ms) { return IsoTp::Time{} + std::chrono::milliseconds(ms); }

// Cuts the fixed-size byte array to the frame's length, so comparing with an expected row checks
// the length as well as the bytes.
Bytes Out(const IsoTp::FrameData& f) { return Bytes(f.bytes.begin(), f.bytes.begin() + f.length); }

// Bytes first, first + 1, ...
Bytes Count(uint8_t first, size_t count) {
    // The vector is sized first because iota fills existing elements and adds none. Rising values
    // make a lost, repeated or misplaced byte show up in a comparison.
    Bytes b(count);
    std::iota(b.begin(), b.end(), first);
    return b;
}

// Takes the first part by value and extends that copy, so a shared constant passed in stays
// unchanged.
Bytes Join(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// ---- Receiver ----

struct RxStep {
    // Selects the Receiver method that Play calls: OnFrame, FlowControlSent or OnTime. `in` is
    // read for kFrame alone; `ms` is used by all three.
    enum Kind : uint8_t { kFrame, kFlowControlSent, kTime } kind;
    int ms;
    Bytes in;  // kFrame
    ReceiverAction expect;
    TransferError error = TransferError::kNone;  // with kFail
    Bytes out = {};  // with kSendFlowControl: the flow control frame (not checked when empty)
};

// A received frame that does not fail the reception. Leave `out` empty where the flow control
// frame is of no interest; Play then checks the action alone.
RxStep In(int ms, Bytes frame, ReceiverAction expect, Bytes out = {}) {
    return {RxStep::kFrame, ms, std::move(frame), expect, TransferError::kNone, std::move(out)};
}
// A received frame that must end in kFail with exactly this error, so a row cannot pass by failing
// for another reason.
RxStep InFails(int ms, Bytes frame, TransferError error) {
    return {RxStep::kFrame, ms, std::move(frame), ReceiverAction::kFail, error};
}
// Reports that the flow control frame went out. It can fail too: a refused message ends with
// kOverflow at this step, after the overflow frame was sent.
RxStep FcSent(int ms, ReceiverAction expect, TransferError error = TransferError::kNone) {
    return {RxStep::kFlowControlSent, ms, {}, expect, error};
}
// Time passing with no frame. The expected action is the one still pending, so a tick before the
// flow control is reported expects kSendFlowControl again.
RxStep Tick(int ms, ReceiverAction expect, TransferError error = TransferError::kNone) {
    return {RxStep::kTime, ms, {}, expect, error};
}

using RxRulesChange = std::function<void(IsoTp::ReceiverRules&)>;

// Padding 0xAA, flow control frames with STmin 5, N_Cr 100 ms; the rest as changed by a row.
IsoTp::ReceiverRules RxRules(const RxRulesChange& change) {
    IsoTp::ReceiverRules r;
    r.framing.padding = 0xAA;
    r.stmin = 0x05;
    r.consecutiveFrameTimeout = 100ms;
    // Applied last, so a row can override the values above, for example by resetting the padding.
    // A row without changes passes nullptr, which makes an empty std::function; calling that would
    // throw.
    if (change) change(r);
    return r;
}

// One table row, played on a Receiver of its own. The steps depend on each other: each is judged
// in the state the earlier ones left behind.
struct RxCase {
    std::string name;
    RxRulesChange rules;
    std::vector<RxStep> steps;
    // Left empty, the content is not compared, so a row that delivers without a message here
    // checks the action alone.
    Bytes message = {};  // delivered at the last kDeliver
};

// A 20-byte message 0x40..0x53 in a first and two consecutive frames.
const Bytes kFirst20 = Join({0x10, 20}, Count(0x40, 6));
// Continues where the first frame stopped: 6 bytes from 0x40 end at 0x45, so this one starts at
// 0x46 and the next at 0x46 + 7 = 0x4D. 6 + 7 + 7 = 20, so the last frame is exactly full.
const Bytes kCf1 = Join({0x21}, Count(0x46, 7));
const Bytes kCf2 = Join({0x22}, Count(0x4D, 7));
const Bytes kMessage20 = Count(0x40, 20);
// Continue, block size 0 and the STmin of 5 from RxRules, filled up with its padding to 8 bytes.
// Changing those presets means changing this constant too.
const Bytes kFc = {0x30, 0x00, 0x05, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA};

// Feeds the steps to one Receiver and compares the action after each. The flow control frame, the
// error and the message are looked at only where the action makes them meaningful.
void Play(const RxCase& c) {
    SCOPED_TRACE(c.name);
    IsoTp::Receiver rx(RxRules(c.rules));
    // Starts at an index no step has, so a row without a delivery compares no message. With
    // several deliveries the last one wins: in the extended addressing row that is the single
    // frame at step 4, not the 13-byte message before it.
    size_t lastDelivery = c.steps.size();
    for (size_t i = 0; i < c.steps.size(); ++i)
        if (c.steps[i].expect == ReceiverAction::kDeliver) lastDelivery = i;
    for (size_t i = 0; i < c.steps.size(); ++i) {
        const RxStep& s = c.steps[i];
        SCOPED_TRACE("step " + std::to_string(i));
        ReceiverAction got = ReceiverAction::kWait;
        switch (s.kind) {
            case RxStep::kFrame: got = rx.OnFrame(s.in.data(), s.in.size(), At(s.ms)); break;
            case RxStep::kFlowControlSent: got = rx.FlowControlSent(At(s.ms)); break;
            case RxStep::kTime: got = rx.OnTime(At(s.ms)); break;
        }
        // Leaves Play on a mismatch, since the later steps assume the state this one should have
        // reached. The other rows of the table still run.
        ASSERT_EQ(int(got), int(s.expect));
        if (got == ReceiverAction::kFail) {
            EXPECT_EQ(int(rx.Error()), int(s.error));
        }
        if (got == ReceiverAction::kSendFlowControl && !s.out.empty()) {
            EXPECT_EQ(Out(rx.FlowControl()), s.out);
        }
        // Compared at once, before a later step can start another message in the same Receiver.
        if (i == lastDelivery && !c.message.empty()) {
            EXPECT_EQ(Bytes(rx.Message(), rx.Message() + rx.MessageLength()), c.message);
        }
        // Receiving() must be true while a flow control is due and false after a delivery or a
        // failure. For kWait both sides are the same call, so nothing is demanded: the receiver
        // may be idle or in the middle of a message.
        EXPECT_EQ(rx.Receiving(), got == ReceiverAction::kSendFlowControl ||
                                      (got == ReceiverAction::kWait && rx.Receiving()));
    }
}

constexpr auto kWait = ReceiverAction::kWait;
constexpr auto kSendFc = ReceiverAction::kSendFlowControl;
constexpr auto kDeliver = ReceiverAction::kDeliver;
constexpr auto kRxFail = ReceiverAction::kFail;

// The timing row in numbers, with 100 ms allowed: the tick at 500 does not fail because the flow
// control is not reported yet. Reported at 10, it sets the limit to 110, so the frame at 109 is in
// time and moves the limit to 209. 208 still waits, 209 fails, and the frame at 210 meets an idle
// receiver and is ignored.
TEST(IsoTpReceiver, MessagesAndTheirTiming) {
    // Where the receiver sends no flow control itself, the time runs from the first frame instead:
    // at 0 the limit is 100, so 99 still waits and the consecutive frame at 99 moves the limit on.
    const RxCase cases[] = {
        {"single frame", nullptr, {In(0, {0x03, 0x50, 0x03, 0x00, 0xCC, 0xCC, 0xCC, 0xCC}, kDeliver)}, {0x50, 0x03, 0x00}},
        {"segmented after own flow control",
         nullptr,
         {In(0, kFirst20, kSendFc, kFc), FcSent(1, kWait), In(2, kCf1, kWait), In(3, kCf2, kDeliver)},
         kMessage20},
        {"frames of no bytes change nothing",
         nullptr,
         {In(0, {}, kWait), In(0, kFirst20, kSendFc), In(1, {}, kSendFc), FcSent(1, kWait), In(2, {}, kWait),
          In(2, kCf1, kWait), In(3, kCf2, kDeliver)},
         kMessage20},
        {"consecutive frames while idle are ignored even where stray frames end a transfer",
         [](auto& r) { r.unusableFrameWhileIdle = StrayFrame::kEndsTransfer; },
         {In(0, kCf1, kWait), In(1, {0x02, 0x51, 0x01}, kDeliver)},
         {0x51, 0x01}},
        {"sequence numbers run from 15 to 0",
         nullptr,
         [] {
             // 6 + 7 * 16 = 118 bytes: 6 in the first frame and 16 full consecutive frames, one
             // more than the 15 sequence numbers before the wrap to 0.
             std::vector<RxStep> s{In(0, Join({0x10, 6 + 7 * 16}, Count(0, 6)), kSendFc), FcSent(0, kWait)};
             // n = 15 gives PCI 0x2F and n = 16 gives 0x20. The data of frame n starts at 6 + 7 *
             // (n - 1), so the last frame holds the values 111 to 117 and completes the message.
             for (uint8_t n = 1; n <= 16; ++n)
                 s.push_back(In(n, Join({uint8_t(0x20 | (n & 0x0F))}, Count(uint8_t(6 + 7 * (n - 1)), 7)),
                                n == 16 ? kDeliver : kWait));
             return s;
         }(),
         Count(0, 6 + 7 * 16)},
        {"the wrong sequence number ends the reception",
         nullptr,
         {In(0, kFirst20, kSendFc), FcSent(1, kWait), In(2, kCf1, kWait),
          InFails(3, Join({0x23}, Count(0x4D, 7)), TransferError::kSequence)}},
        {"N_Cr runs from own flow control and restarts with every consecutive frame",
         nullptr,
         {In(0, kFirst20, kSendFc), Tick(500, kSendFc), FcSent(10, kWait), Tick(109, kWait), In(109, kCf1, kWait),
          Tick(208, kWait), Tick(209, kRxFail, TransferError::kTimeout), In(210, kCf2, kWait)}},
        {"without a time limit the reception waits", [](auto& r) { r.consecutiveFrameTimeout = IsoTp::kNoTimeLimit; },
         {In(0, kFirst20, kSendFc), FcSent(0, kWait), Tick(1000000, kWait), In(1000001, kCf1, kWait)}},
        {"a message longer than the capacity is refused with flow status overflow",
         [](auto& r) { r.capacity = 16; },
         {In(0, kFirst20, kSendFc, {0x32, 0x00, 0x05, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA}),
          FcSent(1, kRxFail, TransferError::kOverflow), In(2, kCf1, kWait)}},
        {"own block size asks for a flow control frame after each block",
         [](auto& r) { r.blockSize = 1; },
         {In(0, kFirst20, kSendFc, {0x30, 0x01, 0x05, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA}), FcSent(1, kWait),
          In(2, kCf1, kSendFc, {0x30, 0x01, 0x05, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA}), FcSent(3, kWait),
          In(4, kCf2, kDeliver)},
         kMessage20},
        {"an interface that sends the flow control itself",
         [](auto& r) { r.sendsFlowControl = false; },
         {In(0, kFirst20, kWait), Tick(99, kWait), In(99, kCf1, kWait), In(100, kCf2, kDeliver)},
         kMessage20},
        {"flow control frames without padding carry three bytes",
         [](auto& r) { r.framing.padding.reset(); },
         {In(0, kFirst20, kSendFc, {0x30, 0x00, 0x05})}},
        {"extended addressing: the address byte is skipped and begins own frames",
         [](auto& r) { r.framing.addressByte = 0xF1; },
         {In(0, {0x0E, 0x10, 13, 1, 2, 3, 4, 5}, kSendFc, {0xF1, 0x30, 0x00, 0x05, 0xAA, 0xAA, 0xAA, 0xAA}),
          FcSent(0, kWait), In(1, {0x0E, 0x21, 6, 7, 8, 9, 10, 11}, kWait), In(2, {0x0E, 0x22, 12, 13}, kDeliver),
          In(3, {0x0E, 0x06, 1, 2, 3, 4, 5, 6}, kDeliver), In(4, {0x0E}, kWait)},
         {1, 2, 3, 4, 5, 6}},
        {"a block size beyond a byte: the frame carries its low byte, the blocks keep the count",
         [](auto& r) { r.blockSize = 0x100; },
         [] {
             // 6 + 7 * 257 bytes: a flow control after the first frame and after the 256th
             // consecutive frame.
             std::vector<RxStep> s{In(0, Join({0x17, 0x0D}, Bytes(6, 0x11)), kSendFc, {0x30, 0x00, 0x05, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA}),
                                   FcSent(0, kWait)};
             // 6 + 7 * 257 = 1805 = 0x70D, hence the first frame's PCI 0x17 0x0D. These are
             // consecutive frames 1 to 255, none of which may ask for a flow control; a receiver
             // counting blocks by the low byte, which is 0, could not be told apart until the next
             // frame.
             for (int i = 1; i < 0x100; ++i) s.push_back(In(1, Join({uint8_t(0x20 | (i & 0x0F))}, Bytes(7, 0x11)), kWait));
             // Frame 256 fills the block, and 256 & 0x0F makes its sequence number 0. 6 + 7 * 256
             // = 1798 bytes are in by now, so 7 are missing and a flow control is due.
             s.push_back(In(2, Join({0x20}, Bytes(7, 0x11)), kSendFc));
             s.push_back(FcSent(2, kWait));
             // Frame 257 has sequence number 1 and brings the last 7 bytes, which proves that the
             // reception went on after the second flow control.
             s.push_back(In(3, Join({0x21}, Bytes(7, 0x11)), kDeliver));
             return s;
         }(),
         Bytes(6 + 7 * 257, 0x11)},
    };
    for (const RxCase& c : cases) Play(c);
}

// Plays the same or a similar frame sequence under the different values of a rule, so a changed
// default or a swapped branch shows in one of the rows. Each rule is set by the row that tests it
// instead of relying on the default.
TEST(IsoTpReceiver, EachRuleInBothWays) {
    // Concerns frames that arrive with no reception running. Frames during a reception have a rule
    // of their own, otherFrameDuringReception, which the later rows set.
    const auto ignored = [](auto& r) { r.unusableFrameWhileIdle = StrayFrame::kIgnored; };
    const auto ending = [](auto& r) { r.unusableFrameWhileIdle = StrayFrame::kEndsTransfer; };
    // Announces 20 bytes but is 7 bytes long, one short of a full first frame. It serves both
    // while idle and during a reception, where it must not restart anything.
    const Bytes shortFirst = {0x10, 20, 0x40, 0x41, 0x42, 0x43, 0x44};
    // Announces 7 bytes, which would fit a single frame. Whether it starts a message depends on
    // smallestFirstFrameLength; when accepted, 6 bytes are in this frame and the seventh comes in
    // a consecutive frame.
    const Bytes first7 = Join({0x10, 7}, Count(1, 6));
    // In the restart row 6 + 7 bytes of a 30-byte message are already in when the new first frame
    // comes. The delivery must be exactly the 20 bytes of the second message, and its first
    // consecutive frame has number 1 again, so old data and the old sequence number must both be
    // gone.
    const RxCase cases[] = {
        // Frames that start no message while idle.
        {"single frame of length 0, ignored", ignored, {In(0, {0x00, 1, 2}, kWait)}},
        {"single frame of length 0, ending", ending, {InFails(0, {0x00, 1, 2}, TransferError::kUnexpectedFrame)}},
        {"single frame longer than its frame, ignored", ignored, {In(0, {0x05, 1, 2}, kWait)}},
        {"single frame longer than its frame, ending", ending,
         {InFails(0, {0x05, 1, 2}, TransferError::kUnexpectedFrame)}},
        {"first frame short of 8 bytes, ignored", ignored, {In(0, shortFirst, kWait)}},
        {"first frame short of 8 bytes, ending", ending, {InFails(0, shortFirst, TransferError::kUnexpectedFrame)}},
        {"flow control while idle, ignored", ignored, {In(0, {0x30, 0, 0}, kWait)}},
        {"flow control while idle, ending", ending, {InFails(0, {0x30, 0, 0}, TransferError::kUnexpectedFrame)}},
        {"frame type 4, ending", ending, {InFails(0, {0x40, 0, 0}, TransferError::kUnexpectedFrame)}},
        // The smallest length a first frame may announce.
        {"first frame announcing 7 below a smallest length of 8", ending,
         {InFails(0, first7, TransferError::kUnexpectedFrame)}},
        {"first frame announcing 7 at a smallest length of 7",
         [](auto& r) { r.smallestFirstFrameLength = 7; },
         {In(0, first7, kSendFc), FcSent(0, kWait), In(1, {0x21, 7}, kDeliver)},
         Count(1, 7)},
        {"first frame that carries the whole message, with no smallest length",
         [](auto& r) { r.smallestFirstFrameLength = 0; },
         {In(0, {0x10, 3, 1, 2, 3, 4, 5, 6}, kSendFc), FcSent(0, kDeliver)},
         {1, 2, 3}},
        {"first frame that carries the whole message, delivered with the next consecutive frame",
         [](auto& r) {
             // The frame announces 3 bytes and carries 6, so nothing is missing after it. The row
             // before delivers once the flow control is sent; here delivery waits for a
             // consecutive frame, whose bytes 9, 9 must not reach the message.
             r.smallestFirstFrameLength = 0;
             r.wholeFirstFrame = IsoTp::WholeFirstFrame::kAwaitsConsecutiveFrame;
         },
         {In(0, {0x10, 3, 1, 2, 3, 4, 5, 6}, kSendFc), FcSent(0, kWait), In(1, {0x21, 9, 9}, kDeliver)},
         {1, 2, 3}},
        {"... and without own flow control",
         [](auto& r) {
             // Announces 0 bytes, so again nothing is missing. The consecutive frame waited for is
             // still checked: number 2 where 1 is due fails with kSequence.
             r.smallestFirstFrameLength = 0;
             r.sendsFlowControl = false;
             r.wholeFirstFrame = IsoTp::WholeFirstFrame::kAwaitsConsecutiveFrame;
         },
         {In(0, {0x10, 0, 1, 2, 3, 4, 5, 6}, kWait), InFails(1, {0x22, 9}, TransferError::kSequence)}},
        // A first frame during a reception.
        {"first frame restarts the reception",
         [](auto& r) { r.firstFrameDuringReception = IsoTp::FirstFrameDuringReception::kRestartsReception; },
         {In(0, Join({0x10, 30}, Count(0, 6)), kSendFc), FcSent(0, kWait), In(1, {0x21, 9, 9, 9, 9, 9, 9, 9}, kWait),
          In(2, kFirst20, kSendFc), FcSent(3, kWait), In(4, kCf1, kWait), In(5, kCf2, kDeliver)},
         kMessage20},
        {"first frame ends the reception",
         [](auto& r) { r.firstFrameDuringReception = IsoTp::FirstFrameDuringReception::kEndsReception; },
         {In(0, kFirst20, kSendFc), FcSent(0, kWait), InFails(1, kFirst20, TransferError::kUnexpectedFrame),
          In(2, kCf1, kWait)}},
        {"a first frame that cannot start a message counts as another frame",
         [](auto& r) { r.otherFrameDuringReception = StrayFrame::kIgnored; },
         {In(0, kFirst20, kSendFc), FcSent(0, kWait), In(1, shortFirst, kWait), In(2, kCf1, kWait),
          In(3, kCf2, kDeliver)},
         kMessage20},
        // Other frames during a reception.
        {"single frame during a reception, ignored",
         [](auto& r) { r.otherFrameDuringReception = StrayFrame::kIgnored; },
         {In(0, kFirst20, kSendFc), FcSent(0, kWait), In(1, kCf1, kWait), In(2, {0x03, 0x7F, 0x22, 0x78}, kWait),
          In(3, {0x30, 0, 0}, kWait), In(4, {0x40}, kWait), In(5, kCf2, kDeliver)},
         kMessage20},
        {"single frame during a reception, ending",
         [](auto& r) { r.otherFrameDuringReception = StrayFrame::kEndsTransfer; },
         {In(0, kFirst20, kSendFc), FcSent(0, kWait), InFails(1, {0x03, 0x7F, 0x22, 0x78}, TransferError::kUnexpectedFrame)}},
        {"flow control during a reception, ending",
         [](auto& r) { r.otherFrameDuringReception = StrayFrame::kEndsTransfer; },
         {In(0, kFirst20, kSendFc), FcSent(0, kWait), InFails(1, {0x30, 0, 0}, TransferError::kUnexpectedFrame)}},
        // A consecutive frame too short for what is still missing.
        {"short consecutive frame ends the reception",
         [](auto& r) { r.shortConsecutiveFrame = IsoTp::ShortConsecutiveFrame::kEndsReception; },
         {In(0, kFirst20, kSendFc), FcSent(0, kWait),
          InFails(1, {0x21, 0x46, 0x47, 0x48}, TransferError::kShortConsecutiveFrame)}},
        {"short consecutive frame is taken as it is",
         [](auto& r) { r.shortConsecutiveFrame = IsoTp::ShortConsecutiveFrame::kTakenAsItIs; },
         {In(0, kFirst20, kSendFc), FcSent(0, kWait), In(1, {0x21, 0x46, 0x47, 0x48}, kWait),
          In(2, {0x22, 0x49, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F}, kWait), In(3, {0x23, 0x50, 0x51, 0x52, 0x53}, kDeliver)},
         kMessage20},
        {"the last consecutive frame needs only the bytes still missing",
         [](auto& r) { r.shortConsecutiveFrame = IsoTp::ShortConsecutiveFrame::kEndsReception; },
         {In(0, Join({0x10, 8}, Count(1, 6)), kSendFc), FcSent(0, kWait), In(1, {0x21, 7, 8}, kDeliver)},
         Count(1, 8)},
    };
    // In the row that takes short frames as they are, the message grows 6, 9, 16, 20: a short
    // frame only means that more frames follow. Under the other rule a frame of 3 bytes is enough
    // when just 2 data bytes are missing, as in the 8-byte row.
    for (const RxCase& c : cases) Play(c);
}

// ---- Sender ----

struct TxStep {
    // Selects the Sender method that Play calls: FrameSent, OnFrame, OnTime or
    // AwaitFlowControlUntil. For kUntil `ms` is the new deadline, not the present time.
    enum Kind : uint8_t { kSent, kFrame, kTime, kUntil } kind;
    int ms;
    Bytes in;            // kFrame
    // Must be at least 1: Play reports count - 1 frames that have to answer kSendFrame, then one
    // more whose answer is compared with `expect`.
    uint32_t count = 1;  // kSent: frames reported one by one, all but the last going on
    SenderAction expect;
    TransferError error = TransferError::kNone;  // with kFail
    Bytes out = {};  // with kSendFrame: the next frame (not checked when empty)
};

// One frame reported as sent. `next` is the frame expected to follow, and matters only when
// `expect` is kSendFrame.
TxStep Sent(int ms, SenderAction expect, Bytes next = {}) {
    return {TxStep::kSent, ms, {}, 1, expect, TransferError::kNone, std::move(next)};
}
// `count` frames sent one after another at `ms`: each but the last is followed by the next.
TxStep SentRun(int ms, uint32_t count, SenderAction expect, Bytes next = {}) {
    // Keeps rows with many equal steps short. The sender must not stop for a flow control before
    // the last frame of the run, so a run may not reach across a block end.
    return {TxStep::kSent, ms, {}, count, expect, TransferError::kNone, std::move(next)};
}
// Any received frame, not just a flow control: the rows for stray frames use it as well.
TxStep Fc(int ms, Bytes frame, SenderAction expect, Bytes next = {}) {
    return {TxStep::kFrame, ms, std::move(frame), 1, expect, TransferError::kNone, std::move(next)};
}
// A received frame that must end sending with exactly this error.
TxStep FcFails(int ms, Bytes frame, TransferError error) {
    return {TxStep::kFrame, ms, std::move(frame), 1, SenderAction::kFail, error};
}
// Time passing with no frame. A timeout is seen at such a step alone, since the sender compares
// its deadline in OnTime.
TxStep TxTick(int ms, SenderAction expect, TransferError error = TransferError::kNone) {
    return {TxStep::kTime, ms, {}, 1, expect, error};
}
// The flow control is awaited until `ms` (the receiver asked for more time in its own way).
TxStep AwaitUntil(int ms, SenderAction expect, Bytes next = {}) {
    // `ms` counts from the same zero as the other steps, not from the step before. The answer is
    // the action pending anyway, so between blocks it is kSendFrame.
    return {TxStep::kUntil, ms, {}, 1, expect, TransferError::kNone, std::move(next)};
}

using TxRulesChange = std::function<void(IsoTp::SenderRules&)>;

// Padding 0xAA, N_Bs 100 ms; the rest as changed by a row.
IsoTp::SenderRules TxRules(const TxRulesChange& change) {
    IsoTp::SenderRules r;
    r.framing.padding = 0xAA;
    r.flowControlTimeout = 100ms;
    // Applied last, so a row can take the padding away or change any limit. The test skips it for
    // rows that pass nullptr.
    if (change) change(r);
    return r;
}

// One table row, played on a Sender of its own. Start and the first frame are checked before the
// steps, so the steps begin with that frame being reported as sent.
struct TxCase {
    std::string name;
    TxRulesChange rules;
    // The sender keeps a pointer to these bytes instead of a copy. They live in the row, which
    // outlasts the Sender made in Play.
    Bytes message;
    Bytes first;  // the first frame to go out
    std::vector<TxStep> steps;
};

constexpr auto kSend = SenderAction::kSendFrame;
constexpr auto kAwait = SenderAction::kAwaitFlowControl;
constexpr auto kDone = SenderAction::kDone;
constexpr auto kTxFail = SenderAction::kFail;
// Continue with block size 0 and STmin 0: the whole rest may go without a pause. Padded with 0xCC,
// unlike the sender's own 0xAA; the sender reads only the first three bytes.
const Bytes kCts = {0x30, 0x00, 0x00, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC};
// Three bytes is the shortest flow control the sender accepts, for a wait frame as well, although
// its block size and STmin are not used.
const Bytes kWaitFrame = {0x31, 0x00, 0x00};

// The sending counterpart of the Play above: one Sender per row, the steps in order, and the next
// frame compared where one is due.
void Play(const TxCase& c) {
    SCOPED_TRACE(c.name);
    IsoTp::Sender tx(TxRules(c.rules));
    // Start must succeed for a table row, so lengths that are refused cannot be tested here; they
    // have a test of their own further down.
    ASSERT_EQ(int(tx.Start(c.message.data(), uint32_t(c.message.size()))), int(kSend));
    EXPECT_EQ(Out(tx.NextFrame()), c.first);
    for (size_t i = 0; i < c.steps.size(); ++i) {
        const TxStep& s = c.steps[i];
        SCOPED_TRACE("step " + std::to_string(i));
        SenderAction got = kAwait;
        switch (s.kind) {
            case TxStep::kSent:
                // A run of 15 reports 14 frames here and the fifteenth below. The number printed
                // on a failure is the frame within the run, from 1.
                for (uint32_t k = 1; k < s.count; ++k) ASSERT_EQ(int(tx.FrameSent(At(s.ms))), int(kSend)) << k;
                got = tx.FrameSent(At(s.ms));
                break;
            case TxStep::kFrame: got = tx.OnFrame(s.in.data(), s.in.size(), At(s.ms)); break;
            case TxStep::kTime: got = tx.OnTime(At(s.ms)); break;
            case TxStep::kUntil: got = tx.AwaitFlowControlUntil(At(s.ms)); break;
        }
        ASSERT_EQ(int(got), int(s.expect));
        if (got == kTxFail) {
            EXPECT_EQ(int(tx.Error()), int(s.error));
        }
        // Asking for the frame changes nothing in the sender, so checking it here does not disturb
        // the next step.
        if (got == kSend && !s.out.empty()) {
            EXPECT_EQ(Out(tx.NextFrame()), s.out);
        }
    }
}

// The timing row in numbers, with 100 ms allowed: the first frame sent at 10 sets the deadline to
// 110, so a flow control at 109 is in time. It allows a block of one frame; that frame, sent at
// 150, sets a new deadline of 250, so 249 waits and 250 fails.
TEST(IsoTpSender, MessagesAndTheirTiming) {
    // In the block size row 41 bytes are 6 + 7 * 5. The first flow control allows two frames, the
    // second has block size 0 and lets the other three go in one run. With extended addressing a
    // single frame holds 6 bytes, so 7 bytes already go as 5 in a first frame and 2 in a
    // consecutive one.
    const TxCase cases[] = {
        {"seven bytes in one padded single frame", nullptr, Count(1, 7), Join({0x07}, Count(1, 7)), {Sent(0, kDone)}},
        {"without padding a frame carries its used bytes", [](auto& r) { r.framing.padding.reset(); }, {1, 2},
         {0x02, 1, 2}, {Sent(0, kDone)}},
        {"eight bytes in a first and a consecutive frame",
         nullptr,
         Count(1, 8),
         Join({0x10, 0x08}, Count(1, 6)),
         {Sent(0, kAwait), Fc(1, kCts, kSend, {0x21, 7, 8, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA}), Sent(2, kDone)}},
        {"extended addressing: one byte less per frame",
         [](auto& r) { r.framing.addressByte = 0x0E; },
         Count(1, 7),
         {0x0E, 0x10, 0x07, 1, 2, 3, 4, 5},
         {Sent(0, kAwait), Fc(1, {0xF1, 0x30, 0, 0}, kSend, {0x0E, 0x21, 6, 7, 0xAA, 0xAA, 0xAA, 0xAA}),
          Sent(2, kDone)}},
        {"block size: the sender waits for the next flow control",
         nullptr,
         Count(0, 6 + 7 * 5),
         Join({0x10, 41}, Count(0, 6)),
         {Sent(0, kAwait), Fc(1, {0x30, 0x02, 0x00}, kSend, Join({0x21}, Count(6, 7))), Sent(2, kSend, Join({0x22}, Count(13, 7))),
          Sent(3, kAwait), Fc(4, kCts, kSend, Join({0x23}, Count(20, 7))), SentRun(5, 3, kDone)}},
        {"N_Bs runs from the first frame and from the last frame of a block",
         nullptr,
         Count(0, 30),
         Join({0x10, 30}, Count(0, 6)),
         {Sent(10, kAwait), TxTick(109, kAwait), Fc(109, {0x30, 0x01, 0x00}, kSend), Sent(150, kAwait), TxTick(249, kAwait),
          TxTick(250, kTxFail, TransferError::kTimeout)}},
        {"flow status overflow ends sending",
         nullptr,
         Count(0, 20),
         Join({0x10, 20}, Count(0, 6)),
         {Sent(0, kAwait), FcFails(1, {0x32, 0, 0}, TransferError::kOverflow)}},
        {"sequence numbers run from 15 to 0",
         nullptr,
         Count(0, 6 + 7 * 17),
         Join({0x10, 6 + 7 * 17}, Count(0, 6)),
         {Sent(0, kAwait), Fc(1, kCts, kSend), SentRun(2, 15, kSend, Join({0x20}, Count(6 + 7 * 15, 7))),
          Sent(3, kSend, Join({0x21}, Count(6 + 7 * 16, 7))),
          Sent(4, kDone)}},
    };
    for (const TxCase& c : cases) Play(c);
}

// Covers what can arrive while a flow control is awaited and the rule that decides on it. The
// 20-byte message needs two consecutive frames after the first, so a transfer that goes on still
// has something to send.
TEST(IsoTpSender, EachRuleInBothWays) {
    const Bytes message = Count(0, 20);
    const Bytes first = Join({0x10, 20}, Count(0, 6));
    const Bytes cf1 = Join({0x21}, Count(6, 7));
    // With a limit of 2 and frames at 50, 100 and 150, the deadline moves to 150, then to 200, and
    // stays there. So 199 still waits and 200 fails, and a continue at 199 is accepted.
    const auto waitLimit = [](IsoTp::WaitFramesBeyondLimit beyond) {
        // Captures by value because the returned function is called from Play, long after this
        // parameter is gone.
        return [beyond](IsoTp::SenderRules& r) {
            r.waitFrameLimit = 2;
            r.beyondWaitFrameLimit = beyond;
        };
    };
    // The first argument is for single, first and consecutive frames, the second for flow controls
    // under three bytes and unknown frame types. The type is tested before the length, so a lone
    // 0x00 counts as a single frame of another message and is ignored even where unusable frames
    // end sending.
    const auto strays = [](StrayFrame otherMessage, StrayFrame unusable) {
        return [otherMessage, unusable](IsoTp::SenderRules& r) {
            r.otherMessageFrameWhileAwaitingFlowControl = otherMessage;
            r.unusableFrameWhileAwaitingFlowControl = unusable;
        };
    };
    // The rows use 0x33 and 0x3F, the lowest and the highest reserved value. Where they mean
    // continue, block size and STmin are taken from the frame as usual.
    const auto reserved = [](IsoTp::ReservedFlowStatus rule) {
        return [rule](IsoTp::SenderRules& r) { r.reservedFlowStatus = rule; };
    };
    // A frame of no bytes is ignored whatever the rules say. Time asked for in the middle of a
    // block is dropped: the frame sent at 2 sets the deadline to 102, not 400. A wait frame can
    // even shorten a longer wait: at 10 it replaces the deadline 400 by 110.
    const TxCase cases[] = {
        // Wait frames within the limit restart N_Bs; beyond it the timer runs on, or sending ends.
        {"wait frames beyond the limit: the timer runs on",
         waitLimit(IsoTp::WaitFramesBeyondLimit::kTimerRunsOn),
         message,
         first,
         {Sent(0, kAwait), Fc(50, kWaitFrame, kAwait), Fc(100, kWaitFrame, kAwait), Fc(150, kWaitFrame, kAwait),
          TxTick(199, kAwait), TxTick(200, kTxFail, TransferError::kTimeout)}},
        {"wait frames beyond the limit: the timer runs on, and a flow control in time continues",
         waitLimit(IsoTp::WaitFramesBeyondLimit::kTimerRunsOn),
         message,
         first,
         {Sent(0, kAwait), Fc(50, kWaitFrame, kAwait), Fc(100, kWaitFrame, kAwait), Fc(150, kWaitFrame, kAwait),
          Fc(199, kCts, kSend, cf1)}},
        {"wait frames beyond the limit end sending",
         waitLimit(IsoTp::WaitFramesBeyondLimit::kEndSending),
         message,
         first,
         {Sent(0, kAwait), Fc(50, kWaitFrame, kAwait), Fc(100, kWaitFrame, kAwait),
          FcFails(101, kWaitFrame, TransferError::kTooManyWaits)}},
        {"the wait frame count starts again with every block",
         [](IsoTp::SenderRules& r) {
             // One wait frame comes before each of two blocks. If the count ran on over the
             // blocks, the frame at 4 would be the second and end sending with kTooManyWaits.
             r.waitFrameLimit = 1;
             r.beyondWaitFrameLimit = IsoTp::WaitFramesBeyondLimit::kEndSending;
         },
         message,
         first,
         {Sent(0, kAwait), Fc(1, kWaitFrame, kAwait), Fc(2, {0x30, 0x01, 0x00}, kSend), Sent(3, kAwait),
          Fc(4, kWaitFrame, kAwait), Fc(5, kCts, kSend)}},
        {"without a limit every wait frame restarts the timer", nullptr, message, first,
         [] {
             std::vector<TxStep> s{Sent(0, kAwait)};
             // Each wait frame comes 10 ms before the deadline set by the one before: at 90 the
             // deadline is 100 and moves to 190, and so on up to the frame at 4500.
             for (int i = 1; i <= 50; ++i) s.push_back(Fc(i * 90, kWaitFrame, kAwait));
             // The last wait frame at 4500 sets the deadline to 4600, so 4599 is the last moment
             // that still waits and 4600 fails.
             s.push_back(TxTick(50 * 90 + 99, kAwait));
             s.push_back(TxTick(50 * 90 + 100, kTxFail, TransferError::kTimeout));
             return s;
         }()},
        // A reserved flow status.
        {"reserved flow status means continue", reserved(IsoTp::ReservedFlowStatus::kMeansContinue), message, first,
         {Sent(0, kAwait), Fc(1, {0x33, 0x00, 0x00}, kSend, cf1)}},
        {"reserved flow status ends sending", reserved(IsoTp::ReservedFlowStatus::kEndsSending), message, first,
         {Sent(0, kAwait), FcFails(1, {0x3F, 0x00, 0x00}, TransferError::kUnexpectedFrame)}},
        // Frames other than a flow control while one is awaited.
        {"frames of another message and unusable frames ignored", strays(StrayFrame::kIgnored, StrayFrame::kIgnored),
         message, first,
         {Sent(0, kAwait), Fc(1, {0x03, 0x7F, 0x22, 0x78}, kAwait), Fc(2, {0x10, 20, 1, 2, 3, 4, 5, 6}, kAwait),
          Fc(3, {0x21, 1}, kAwait), Fc(4, {0x30, 0x00}, kAwait), Fc(5, {0x45, 0, 0}, kAwait), Fc(6, {}, kAwait),
          Fc(7, kCts, kSend, cf1)}},
        {"frames of another message ignored, unusable frames end sending",
         strays(StrayFrame::kIgnored, StrayFrame::kEndsTransfer), message, first,
         {Sent(0, kAwait), Fc(1, {0x00}, kAwait), Fc(2, {0x21, 1}, kAwait),
          FcFails(3, {0x30, 0x00}, TransferError::kUnexpectedFrame)}},
        {"unusable frame type ends sending", strays(StrayFrame::kIgnored, StrayFrame::kEndsTransfer), message, first,
         {Sent(0, kAwait), FcFails(1, {0x45, 0, 0}, TransferError::kUnexpectedFrame)}},
        {"a frame of another message ends sending", strays(StrayFrame::kEndsTransfer, StrayFrame::kEndsTransfer),
         message, first, {Sent(0, kAwait), FcFails(1, {0x02, 0x51, 0x01}, TransferError::kUnexpectedFrame)}},
        // More time asked for while a flow control is awaited: the deadline moves to the time
        // given; a wait frame after it restarts N_Bs from the wait frame.
        {"a flow control awaited longer on request", nullptr, message, first,
         {Sent(0, kAwait), TxTick(99, kAwait), AwaitUntil(400, kAwait), TxTick(399, kAwait),
          TxTick(400, kTxFail, TransferError::kTimeout)}},
        {"a wait frame after more time asked for restarts N_Bs", nullptr, message, first,
         {Sent(0, kAwait), AwaitUntil(400, kAwait), Fc(10, kWaitFrame, kAwait), TxTick(109, kAwait),
          TxTick(110, kTxFail, TransferError::kTimeout)}},
        {"more time asked for between blocks counts for the next flow control only", nullptr, message, first,
         {Sent(0, kAwait), Fc(1, {0x30, 0x01, 0x00}, kSend), AwaitUntil(400, kSend, cf1), Sent(2, kAwait),
          TxTick(101, kAwait), TxTick(102, kTxFail, TransferError::kTimeout)}},
    };
    for (const TxCase& c : cases) Play(c);
}

// The separation kept between consecutive frames: the time the receiver's STmin byte stands for;
// or, by the other rule, the larger of the receiver's and the sender's own STmin byte in
// milliseconds, 1 ms from 0x80 on.
TEST(IsoTpSender, SeparationBetweenConsecutiveFrames) {
    using std::chrono::microseconds;
    // Under this rule the bytes are compared as plain numbers before they are turned into time, so
    // a microsecond byte beats a millisecond one although it stands for less.
    constexpr auto kLargerByte = IsoTp::SeparationRule::kLargerByteInMilliseconds;
    // 0x05 against an own 0x0A gives 10 ms. 0x05 against an own 0xF5 gives 1 ms, shorter than the
    // 5 ms asked for, because the larger byte is beyond 0x7F. Rows that name no rule use the time
    // of the byte.
    const struct {
        uint8_t stmin;
        microseconds expected;
        IsoTp::SeparationRule rule = IsoTp::SeparationRule::kTimeOfTheByte;
        uint8_t smallestStmin = 0;
    } cases[] = {
        {0x00, microseconds(0)},
        {0x05, microseconds(5000)},
        {0xF3, microseconds(300)},
        {0xF9, microseconds(900)},
        {0x80, microseconds(127000)},
        {0x05, microseconds(10000), kLargerByte, 0x0A},
        {0x7F, microseconds(127000), kLargerByte, 0x00},
        {0x80, microseconds(1000), kLargerByte, 0x00},
        {0xF3, microseconds(1000), kLargerByte, 0x0A},
        {0xFF, microseconds(1000), kLargerByte, 0x00},
        {0x05, microseconds(1000), kLargerByte, 0xF5},
        {0x00, microseconds(0), kLargerByte, 0x00},
    };
    // Four consecutive frames follow the first, so the sender is still in the middle of the
    // message after the one reported below. Once done, it would give no earliest time at all.
    const Bytes message = Count(0, 6 + 7 * 4);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.stmin) + " " + std::to_string(c.smallestStmin));
        IsoTp::SenderRules rules;
        rules.separationRule = c.rule;
        rules.smallestStmin = c.smallestStmin;
        // Checks the rule by itself first; the rest of the loop shows that the sender applies it
        // to its frames.
        EXPECT_EQ(IsoTp::SeparationKept(rules, c.stmin), c.expected);
        IsoTp::Sender tx(rules);
        ASSERT_EQ(int(tx.Start(message.data(), uint32_t(message.size()))), int(kSend));
        ASSERT_EQ(int(tx.FrameSent(At(0))), int(kAwait));
        // Block size 0, so the sender does not stop for a flow control after its first consecutive
        // frame, which would also clear the earliest time.
        const Bytes fc = {0x30, 0x00, c.stmin};
        ASSERT_EQ(int(tx.OnFrame(fc.data(), fc.size(), At(1))), int(kSend));
        EXPECT_EQ(tx.Stmin(), c.stmin);
        // The first consecutive frame after a flow control goes at once; the next ones keep the
        // separation from the frame before; without one they go at once too.
        EXPECT_FALSE(tx.NotBefore());
        ASSERT_EQ(int(tx.FrameSent(At(2))), int(kSend));
        // A separation of 0 is reported as no earliest time instead of the time of the last frame,
        // so the two cases need different checks.
        if (c.expected.count()) {
            ASSERT_TRUE(tx.NotBefore());
            // Counted from the time passed to FrameSent, not from the flow control at 1: with 5 ms
            // the next frame may go at 7.
            EXPECT_EQ(*tx.NotBefore(), At(2) + c.expected);
        } else {
            EXPECT_FALSE(tx.NotBefore());
        }
    }
}

// Uses rules without padding, where the length of the last frame shows. The same Sender is then
// started again after a finished and after a refused message, so Start has to clear what the
// earlier run left.
TEST(IsoTpSender, ShortLastFrameAndLengthsRefused) {
    // 25 bytes: 6 in the first frame, 7 + 7 in the first block, and 5 instead of 7 in the last
    // frame.
    const Bytes message = Count(0, 6 + 7 * 3 - 2);
    IsoTp::SenderRules rules;
    IsoTp::Sender tx(rules);
    ASSERT_EQ(int(tx.Start(message.data(), uint32_t(message.size()))), int(kSend));
    ASSERT_EQ(int(tx.FrameSent(At(0))), int(kAwait));
    // Block size 2. The same frame is used for both blocks, although the second one has a single
    // frame left to send.
    const Bytes fc = {0x30, 0x02, 0x00};
    ASSERT_EQ(int(tx.OnFrame(fc.data(), fc.size(), At(1))), int(kSend));
    EXPECT_EQ(Out(tx.NextFrame()), Join({0x21}, Count(6, 7)));
    ASSERT_EQ(int(tx.FrameSent(At(2))), int(kSend));
    EXPECT_EQ(Out(tx.NextFrame()), Join({0x22}, Count(13, 7)));
    // The second frame fills the block with 20 of 25 bytes sent, so another flow control is due.
    ASSERT_EQ(int(tx.FrameSent(At(2))), int(kAwait));
    ASSERT_EQ(int(tx.OnFrame(fc.data(), fc.size(), At(3))), int(kSend));
    EXPECT_EQ(Out(tx.NextFrame()), Join({0x23}, Count(20, 5))) << "no padding: the last frame is short";
    // Done after one frame of a block of two: the end of the message counts before the block size.
    EXPECT_EQ(int(tx.FrameSent(At(4))), int(kDone));

    // One byte more than the longest message, so the buffer really holds the bytes named in each
    // call below, even in the refused one.
    const Bytes longest(IsoTp::kMaxLength + 1, 0x11);
    // Length 0 is refused although the pointer is good; there is no empty message to send.
    EXPECT_EQ(int(tx.Start(longest.data(), 0)), int(kTxFail));
    EXPECT_EQ(int(tx.Error()), int(TransferError::kInvalidLength));
    EXPECT_EQ(int(tx.Start(longest.data(), IsoTp::kMaxLength + 1)), int(kTxFail));
    // The longest length is accepted right after two refusals, so a failed Start does not block
    // the next one. Its first frame has all 12 length bits set, hence 0x1F 0xFF.
    ASSERT_EQ(int(tx.Start(longest.data(), IsoTp::kMaxLength)), int(kSend));
    EXPECT_EQ(Out(tx.NextFrame()), (Bytes{0x1F, 0xFF, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11}));
}

}  // namespace
}  // namespace Zov::J2534::IsoTp::TransferTest
