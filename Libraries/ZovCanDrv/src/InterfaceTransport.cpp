#include "InterfaceTransport.h"

#include <algorithm>
#include <chrono>
#include <new>

namespace Zov::CanDrv {
namespace {

namespace IsoTp = Zov::J2534::IsoTp;

constexpr uint32_t kTransportSetting = 4, kTransportSwitch = 5;
constexpr uint32_t kTransportTransmitId = 1, kTransportReceiveId = 2, kTransportFrame = 3;
constexpr uint32_t kTransportOff = 0, kTransportOn = 1;
// The frames a node's interface answers: first frames (their PCI's high nibble).
constexpr uint32_t kTransportAnsweredPci = uint32_t(IsoTp::FrameType::kFirst) << 4;

IsoTp::Receiver& TransportReceiverOf(TransportPlace& t) {
    return *std::launder(reinterpret_cast<IsoTp::Receiver*>(t.receiver));
}

// The interface follows each message received until its end, answers its first frame and, with
// a block size, the last frame of each block; anything out of place it leaves to the node's
// program, and a new first frame starts the next message.
IsoTp::ReceiverRules TransportRules(const TransportPlace& t) {
    IsoTp::ReceiverRules r;
    r.framing.padding = uint8_t(t.filler);
    r.blockSize = t.blockSize;
    r.stmin = uint8_t(t.stmin);
    r.unusableFrameWhileIdle = IsoTp::StrayFrame::kIgnored;
    r.firstFrameDuringReception = IsoTp::FirstFrameDuringReception::kRestartsReception;
    r.otherFrameDuringReception = IsoTp::StrayFrame::kIgnored;
    r.shortConsecutiveFrame = IsoTp::ShortConsecutiveFrame::kTakenAsItIs;
    return r;
}

// An identifier setting: value 3 its flags (bit 0: 29-bit), 4 to 7 its bytes from the most
// significant, 8 the byte that goes with it. False when the identifier is none of its kind.
bool TakeTransportIdentifier(const uint32_t* record, uint32_t& id, uint32_t& flags) {
    const bool extended = (record[3] & 1) != 0;
    uint32_t value = 0;
    for (int i = 4; i < 8; ++i) {
        if (record[i] > 0xFF) return false;
        value = value << 8 | record[i];
    }
    if (value > (extended ? 0x1FFFFFFFu : 0x7FFu)) return false;
    id = value;
    flags = extended ? kCanMsgExtended : 0;
    return true;
}

int32_t TransportSetting(TransportPlace& t, const uint32_t* record) {
    switch (record[2]) {
        case kTransportTransmitId:
            if (record[8] > 0xFF || !TakeTransportIdentifier(record, t.transmitId, t.transmitFlags))
                return kCanErrInvalidParameter;
            t.flowControlByte = record[8];
            t.given |= kTransportGivenTransmit;
            break;
        case kTransportReceiveId:
            if (record[8] != kTransportAnsweredPci) return kCanErrNotSupported;
            if (!TakeTransportIdentifier(record, t.receiveId, t.receiveFlags)) return kCanErrInvalidParameter;
            t.given |= kTransportGivenReceive;
            break;
        case kTransportFrame:
            if (record[4] > 0xFF || record[5] > 0xFF || record[9] > 0xFF) return kCanErrInvalidParameter;
            t.blockSize = record[4];
            t.stmin = record[5];
            t.filler = record[9];
            t.given |= kTransportGivenFrame;
            break;
        default: return kCanErrNotSupported;
    }
    // A setting given while on holds from the next message on.
    if (t.on) new (t.receiver) IsoTp::Receiver(TransportRules(t));
    return kCanOk;
}

int32_t TransportSwitch(TransportPlace& t, uint32_t onOrOff) {
    if (onOrOff == kTransportOff) {
        t.on = 0;
        return kCanOk;
    }
    if (onOrOff != kTransportOn) return kCanErrNotSupported;
    if (t.given != kTransportGivenAll) return kCanErrInvalidParameter;
    new (t.receiver) IsoTp::Receiver(TransportRules(t));
    t.nodeMessage = kNodeMessageWhole;
    t.on = 1;
    return kCanOk;
}

}  // namespace

int32_t TransportInstruction(Handle& h, const uint32_t* record) {
    NetBus& bus = *h.bus;
    if (!bus.Lock()) return kCanErrGeneral;
    int32_t r = kCanErrInvalidHandle;
    if (h.Owns()) {
        TransportPlace& t = bus.Shared().transports[h.place];
        if (h.Place().kline)
            r = kCanErrNotSupported;  // a K-Line node carries no CAN frames
        else if (record[1] == kTransportSetting)
            r = TransportSetting(t, record);
        else if (record[1] == kTransportSwitch)
            r = TransportSwitch(t, record[2]);
        else
            r = kCanErrNotSupported;
    }
    bus.Unlock();
    return r;
}

void ResetTransport(TransportPlace& t) {
    t.on = 0;
    t.given = 0;
    t.nodeMessage = kNodeMessageWhole;
}

void NoteNodeFrame(TransportPlace& t, const CMSG& frame) {
    if (!t.on || (frame.flags & kCanMsgRemote) || frame.id != t.transmitId ||
        (frame.flags & kCanMsgExtended) != t.transmitFlags)
        return;
    const uint32_t length = std::min<uint8_t>(frame.len, 8);
    const uint8_t pci = length ? frame.data[0] : 0;
    const bool sending = t.nodeMessage == kNodeMessageSending;
    t.nodeMessage = kNodeMessageOther;
    if (length == 0) return;
    // A new message of the node's: the reply the interface still followed is over.
    if (IsoTp::TypeOf(pci) != IsoTp::FrameType::kConsecutive) TransportReceiverOf(t).Reset();
    switch (IsoTp::TypeOf(pci)) {
        case IsoTp::FrameType::kSingle: {
            const uint32_t n = IsoTp::SingleFrameLength(pci);
            if (n >= 1 && n < length) t.nodeMessage = kNodeMessageWhole;
            return;
        }
        case IsoTp::FrameType::kFirst: {
            const uint32_t announced = IsoTp::FirstFrameLength(pci, frame.data[1]);
            if (length != IsoTp::kFrameBytes || announced <= IsoTp::kMaxSingleFrameLength) return;
            t.nodeMessage = kNodeMessageSending;
            t.nodeLength = announced;
            t.nodeSent = IsoTp::kFrameBytes - 2;
            t.nodeSequence = 1;
            return;
        }
        case IsoTp::FrameType::kConsecutive:
            if (!sending || IsoTp::SequenceNumber(pci) != t.nodeSequence) return;
            t.nodeSent += length - 1;
            t.nodeSequence = IsoTp::NextSequence(uint8_t(t.nodeSequence));
            t.nodeMessage = t.nodeSent >= t.nodeLength ? kNodeMessageWhole : kNodeMessageSending;
            return;
        default: return;
    }
}

std::optional<CMSG> FlowControlFor(TransportPlace& t, const CMSG& frame) {
    if (!t.on || (frame.flags & kCanMsgRemote) || frame.id != t.receiveId ||
        (frame.flags & kCanMsgExtended) != t.receiveFlags)
        return std::nullopt;
    IsoTp::Receiver& rx = TransportReceiverOf(t);
    // A message is followed from its first frame only after a whole message of the node's own.
    if (!rx.Receiving() && t.nodeMessage != kNodeMessageWhole) return std::nullopt;
    const auto now = std::chrono::steady_clock::now();
    if (rx.OnFrame(frame.data, std::min<uint8_t>(frame.len, 8), now) != IsoTp::ReceiverAction::kSendFlowControl)
        return std::nullopt;
    const IsoTp::FrameData data = rx.FlowControl();
    rx.FlowControlSent(now);
    CMSG fc{};
    fc.id = t.transmitId;
    fc.flags = uint8_t(t.transmitFlags);
    fc.len = data.length;
    std::copy(data.bytes.begin(), data.bytes.begin() + data.length, fc.data);
    fc.data[0] = uint8_t(t.flowControlByte);
    return fc;
}

}  // namespace Zov::CanDrv
