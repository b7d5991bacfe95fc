// KWP 2000 exchanges on K-Line through the CAN driver's K-Line pieces, against an ECU that
// answers with any pieces: frames split anywhere, pieces that start a frame afresh, wake-ups and
// stray frames between them, wrong checksums and addresses, negative answers and responses
// pending. Every run ends in a result; a positive answer holds the answer's service id and data
// (as its length byte counts them) and then the 4-byte time stamp, a negative one starts with
// 0x7F.
//
// Input: a byte of settings (bit 0: the exchange is the initialisation, StartCommunication, else
// a request of 1 to 16 bytes whose length is the low 4 bits of byte 1 plus 1), byte 1, then
// pieces of 11 bytes: the piece flags (kKLinePiece, kKLineFirst, kKLineLast as the driver sets
// them), the length (kept as it is, above 8 too: the reader must clamp it), a byte that each byte
// of the piece's time stamp repeats, and 8 data bytes.

#include "BackEnd.h"
#include "KLineFrame.h"
#include "KLineOnCan.h"

#include "Zov/CanDrv/ZovCanDrv.h"
#include "Zov/J2534/DiagAnswer.h"
#include "Zov/J2534/ZovCanDrvApi.h"
#include "Zov/Platform/Event.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using namespace Zov::Iso15765;

constexpr size_t kKLinePieceBytes = 11;
constexpr uint8_t kFuzzTester = 0xF1, kFuzzEcu = 0x33;

// The K-Line as the exchange sees it: pieces come from the input; what it sends is checked.
class CFuzzKLine : public IZovCanDrvApi {
public:
    CFuzzKLine(const uint8_t* pieces, size_t size) : m_pieces(pieces), m_size(size) {}

    uint32_t canSend(CMSG* pieces, int32_t* count) override { return Check(pieces, count); }
    uint32_t canWrite(CMSG* pieces, int32_t* count) override { return Check(pieces, count); }
    uint32_t canRead(CMSG* piece, int32_t* count) override {
        if (m_at + kKLinePieceBytes > m_size) {
            *count = 0;
            return KVADRALIB_RX_TIMEOUT;  // nothing within the read time-out
        }
        const uint8_t* p = m_pieces + m_at;
        m_at += kKLinePieceBytes;
        *piece = CMSG{};
        piece->flags2 = p[0];
        piece->len = p[1];
        piece->time = p[2] * 0x01010101u;
        std::memcpy(piece->data, p + 3, 8);
        *count = 1;
        return 0;
    }

private:
    static uint32_t Check(const CMSG* pieces, const int32_t* count) {
        if (!pieces || !count || *count != 1 || pieces->len > 8 || !(pieces->flags2 & Zov::CanDrv::kKLinePiece))
            std::abort();
        return 0;
    }

    const uint8_t* m_pieces;
    size_t m_size;
    size_t m_at = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    HandleConfig config;
    config.requestId = kFuzzTester;
    config.responseId = kFuzzEcu;
    CFuzzKLine line(data + 2, size - 2);
    Zov::Platform::Event retrigger;
    if (data[0] & 1) {
        const uint32_t r = InitKLineOnCan(config, &line, &retrigger, 400);
        if ((r == 0) != KLineInitialised()) std::abort();
        SetKLineInitialised(false);
        return 0;
    }
    std::vector<uint8_t> request(size_t(data[1] & 0x0F) + 1, 0x00);
    request[0] = 0x21;
    std::vector<uint8_t> answer;
    const uint32_t r = KLineTransactOnCan(config, request.data(), uint32_t(request.size()), answer, &line, &retrigger, 400);
    if (r == 0 || r == kNegResponse) {
        // The service id at least, at most what a length byte counts, then the time stamp.
        if (answer.size() < 1 + 4 || answer.size() > 255 + 4) std::abort();
        if (r == 0 && answer[0] != uint8_t(request[0] + 0x40)) std::abort();
        if (r == kNegResponse && answer[0] != Zov::J2534::kNegativeResponseSid) std::abort();
    }
    return 0;
}
