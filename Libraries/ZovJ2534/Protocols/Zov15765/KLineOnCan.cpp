#include "KLineOnCan.h"

#include "BackEnd.h"
#include "KLineFrame.h"

#include "Zov/CanDrv/ZovCanDrv.h"
#include "Zov/J2534/DiagAnswer.h"
#include "Zov/J2534/PassThruPieces.h"
#include "Zov/J2534/ZovCanDrvApi.h"
#include "Zov/Platform/Event.h"

#include <algorithm>
#include <atomic>

namespace Zov::Iso15765 {
namespace {

using namespace Zov::CanDrv;

constexpr uint32_t kFilterModeKLine = 4;
constexpr int32_t kStartCommunicationTimeoutMs = 200;
// A frame's length byte counts at most 255 data bytes: header, data and checksum.
constexpr size_t kMaxKLineFrame = kKLineHeader + 255 + 1;

uint32_t SendPieces(const std::vector<uint8_t>& frame, IZovCanDrvApi* can) {
    const size_t pieces = (frame.size() + 7) / 8;
    for (size_t i = 0; i < pieces; ++i) {
        CMSG piece{};
        const size_t at = i * 8;
        piece.id = uint32_t(i) << 24;
        piece.len = uint8_t(std::min<size_t>(8, frame.size() - at));
        std::copy_n(frame.begin() + ptrdiff_t(at), piece.len, piece.data);
        piece.flags2 = uint8_t(kKLinePiece | (i == 0 ? kKLineFirst : 0) | (i + 1 == pieces ? kKLineLast : 0));
        int32_t count = 1;
        const bool last = i + 1 == pieces;
        if (uint32_t r = last ? can->canWrite(&piece, &count) : can->canSend(&piece, &count)) return r;
    }
    return 0;
}

// Reads one K-Line frame: pieces until the header is there, then until its length byte's data
// and the checksum, each piece's bytes as they come.
uint32_t ReadFrame(IZovCanDrvApi* can, std::vector<uint8_t>& frame, uint32_t& stamp) {
    frame.clear();
    size_t wanted = kKLineHeader;
    while (frame.size() < wanted) {
        CMSG piece{};
        int32_t count = 1;
        if (can->canRead(&piece, &count) != 0 || count != 1) return kTimeout;
        frame.insert(frame.end(), piece.data, piece.data + std::min<uint8_t>(piece.len, 8));
        stamp = piece.time;
        if (frame.size() >= kKLineHeader) wanted = size_t(frame[3]) + kKLineHeader + 1;
    }
    frame.resize(std::min(wanted, kMaxKLineFrame));
    return 0;
}

}  // namespace

uint32_t InitKLineOnCan(const HandleConfig& config, IZovCanDrvApi* can, Platform::Event* retrigger,
                        uint32_t timeoutMs) {
    uint32_t record[16] = {kInstructionKLine, kKLineFastInit, 2, 44, 1, 25, 0, 50};
    if (uint32_t r = can->canInstruction(record)) return r;
    can->canSetTimeout(0, kStartCommunicationTimeoutMs);
    std::vector<uint8_t> answer;
    const uint8_t start = kStartCommunication;
    // StartCommunication is a transaction of the request that wakes the line, with its time.
    const uint32_t r = KLineTransactOnCan(config, &start, 1, answer, can, retrigger, timeoutMs);
    can->canSetTimeout(0, 0);
    SetKLineInitialised(r == 0);
    if (r) return r;
    if (retrigger) retrigger->Set();
    return 0;
}

uint32_t KLineTransactOnCan(const HandleConfig& config, const uint8_t* request, uint32_t length,
                            std::vector<uint8_t>& answer, IZovCanDrvApi* can, Platform::Event* retrigger,
                            uint32_t timeoutMs) {
    if (length == 0) return kInvalidSize;
    const uint8_t tester = KLineTester(config.requestId), ecu = KLineEcu(config.responseId);
    const std::vector<uint8_t> frame = BuildKLineFrame(ecu, tester, request, length);
    if (frame.empty()) return kInvalidSize;
    if (uint32_t r = can->canSetFilterMode(kFilterModeKLine)) return r;
    if (uint32_t r = can->canClearBuffer()) return r;
    if (uint32_t r = SendPieces(frame, can)) return r;
    if (retrigger) retrigger->Set();
    can->canSetTimeout(0, int32_t(KLineReadTimeout(timeoutMs)));
    std::vector<uint8_t> in;
    for (;;) {
        uint32_t stamp = 0;
        if (uint32_t r = ReadFrame(can, in, stamp)) return r;
        if (KLineChecksum(in.data(), in.size() - 1) != in.back()) return kUndefinedService;
        if (in[3] == 0) return kInvalidSize;  // no service id (the time stamp must not stand in for it)
        if (in[0] != kKLineFormat || in[1] != tester || in[2] != ecu) return kUndefinedService;
        answer.assign(in.begin() + kKLineHeader, in.end() - 1);
        Zov::J2534::Pieces::AppendTimeStamp(answer, stamp);
        if (answer[0] == Zov::J2534::PositiveResponseSid(request[0])) return 0;
        // Anything but the positive answer or a whole negative response is an error; a negative
        // response is taken whatever service it names: response pending restarts the wait,
        // without a bound, any other code ends it with the negative response.
        const Zov::J2534::DiagAnswer classified = Zov::J2534::ClassifyAnswer(answer.data(), in[3]);
        if (!classified.IsNegative()) return kUndefinedService;
        if (classified.kind != Zov::J2534::DiagAnswerKind::kPending) return kNegResponse;
        if (retrigger) retrigger->Set();
    }
}

}  // namespace Zov::Iso15765

namespace Zov::Iso15765 {

namespace {
std::atomic<bool> gKLineInitialised{false};
}

bool KLineInitialised() { return gKLineInitialised.load(); }
void SetKLineInitialised(bool on) { gKLineInitialised.store(on); }

}  // namespace Zov::Iso15765
