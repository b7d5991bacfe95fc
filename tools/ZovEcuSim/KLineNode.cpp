// The simulator's K-Line node: KWP 2000 frames (ISO 14230-2, length byte) carried as the
// virtual driver's K-Line pieces.

#include "EcuSimulator.h"

#include "Zov/CanDrv/ZovCanDrv.h"

#include <algorithm>

namespace Zov::EcuSim {
namespace {

using namespace Zov::CanDrv;

// Bounds each read so that an idle line still lets the loops check stop_.
constexpr int32_t kKLinePollMs = 20;
constexpr uint8_t kFormat = 0x80;
constexpr uint8_t kStartCommunication = 0x81;
const Bytes kStartCommunicationAccepted{0xC1, 0xEF, 0x8F};  // with the key bytes of a length-byte ECU

uint8_t Sum(const Bytes& bytes, size_t n) {
    uint8_t sum = 0;
    for (size_t i = 0; i < n; ++i) sum = uint8_t(sum + bytes[i]);
    return sum;
}

}  // namespace

// Gathers pieces until one frame is complete; returns false on a quiet line or on stop. It also
// tracks wake-ups in woken_ and started_, which RunKLine relies on.
bool Simulator::ReadKLineFrame(Bytes& frame) {
    canSetTimeout(handle_, 0, kKLinePollMs);
    frame.clear();
    size_t wanted = 4;
    while (!stop_ && frame.size() < wanted) {
        CMSG piece{};
        int32_t count = 1;
        if (canRead(handle_, &piece, &count) != 0 || count != 1) {
            // Only a timeout between frames returns; a frame already begun keeps waiting for its
            // remaining pieces.
            if (frame.empty()) return false;
            continue;
        }
        // A wake-up ends any running communication and voids a half-received frame, so the tester
        // must start again.
        if (piece.flags2 & kKLineWakeUp) {
            woken_ = true;
            started_ = false;
            frame.clear();
            continue;
        }
        if (!(piece.flags2 & kKLinePiece)) continue;
        if (piece.flags2 & kKLineFirst) frame.clear();
        frame.insert(frame.end(), piece.data, piece.data + std::min<uint8_t>(piece.len, 8));
        // Four header bytes, the data and one checksum byte: a length byte of 2 makes 7 bytes in
        // total.
        if (frame.size() >= 4) wanted = size_t(frame[3]) + 5;
    }
    if (frame.size() < wanted) return false;
    // Bytes past the announced length go, so that the last byte is the checksum RunKLine compares.
    frame.resize(wanted);
    return true;
}

void Simulator::AnswerKLine(const EcuSim::Answer& answer, uint8_t tester) {
    // The pause also applies to a silent answer; data over 255 bytes does not fit the length byte
    // and is not sent.
    if (!Pause(answer.delayMs) || answer.silent || answer.data.size() > 0xFF) return;
    Bytes frame{kFormat, tester, *table_.settings.klineAddress, uint8_t(answer.data.size())};
    frame.insert(frame.end(), answer.data.begin(), answer.data.end());
    // The sum covers header and data modulo 256: 80 F1 11 03 C1 EF 8F gives C4 before the offset.
    frame.push_back(uint8_t(Sum(frame, frame.size()) + answer.checksumOffset));
    // Rounds up: 4 data bytes make a 9-byte frame, sent as pieces of 8 and 1.
    const size_t pieces = (frame.size() + 7) / 8;
    for (size_t i = 0; i < pieces; ++i) {
        CMSG piece{};
        piece.id = uint32_t(i) << 24;
        piece.len = uint8_t(std::min<size_t>(8, frame.size() - i * 8));
        std::copy_n(frame.begin() + ptrdiff_t(i * 8), piece.len, piece.data);
        piece.flags2 = uint8_t(kKLinePiece | (i == 0 ? kKLineFirst : 0) | (i + 1 == pieces ? kKLineLast : 0));
        int32_t count = 1;
        if (canSend(handle_, &piece, &count) != 0) return;
    }
}

void Simulator::RunKLine() {
    const uint8_t address = *table_.settings.klineAddress;
    while (!stop_) {
        Bytes frame;
        if (!ReadKLineFrame(frame)) continue;
        // Frames to other ECUs, of another format or with a bad checksum are not for this node.
        if (frame[0] != kFormat || frame[1] != address || frame[3] == 0 || Sum(frame, frame.size() - 1) != frame.back())
            continue;
        const uint8_t tester = frame[2];
        // The zero-length check above guarantees that request[0] exists.
        const Bytes request(frame.begin() + 4, frame.end() - 1);
        if (request[0] == kStartCommunication) {
            if (!woken_) continue;  // StartCommunication belongs to a wake-up
            // Each wake-up allows one start; a repeated 81 without a new one gets no answer.
            woken_ = false;
            started_ = true;
            ++requests_;
            // Only an exact entry replaces the built-in acceptance; a prefix entry does not count.
            const bool listed = std::any_of(table_.rules.begin(), table_.rules.end(),
                                            [&](const Rule& r) { return !r.prefix && r.request == request; });
            if (!listed) {
                EcuSim::Answer accepted;
                accepted.data = kStartCommunicationAccepted;
                AnswerKLine(accepted, tester);
                continue;
            }
        } else if (!started_) {
            continue;
        } else {
            ++requests_;
        }
        for (const EcuSim::Answer& answer : table_.AnswersTo(request)) AnswerKLine(answer, tester);
    }
}

}  // namespace Zov::EcuSim
