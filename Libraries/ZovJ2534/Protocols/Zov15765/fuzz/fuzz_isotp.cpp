// ISO-TP transactions against an ECU that answers with any frames: flow control while a request
// goes out, the answer's reassembly, negative answers and response pending, answers still owed to
// an earlier request, other nodes' traffic and echoes. Every run ends in a result; an answer is
// whole (its length as announced, then the 4-byte time stamp) or the transaction failed and the
// answer holds nothing of it.
//
// Input: a byte of settings (bit 0 extended addressing, 1 exact frame lengths, 2 transport in the
// interface, 3 response identifier in front of the answer, 4 29-bit identifiers), the block size,
// the request length (1 to 64, its bytes made up), then frames from the bus of 10 bytes each:
// a byte whose low 4 bits are the frame length and bits 4-5 choose the identifier (the ECU's,
// another node's, or an echo of our own), and 8 data bytes.

#include "IsoTpTransport.h"
#include "OwedAnswers.h"

#include "Zov/J2534/ZovCanDrvApi.h"
#include "Zov/Platform/Event.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using namespace Zov::Iso15765;

constexpr uint32_t kResponseId = 0x7E8;
constexpr size_t kFrameBytes = 10;

// The bus as the transaction sees it: frames come from the input; what it sends is counted.
class CFuzzCan : public IZovCanDrvApi {
public:
    CFuzzCan(const uint8_t* frames, size_t size, uint32_t offset) : m_frames(frames), m_size(size), m_offset(offset) {}

    uint32_t canSend(CMSG* frames, int32_t* count) override {
        if (!frames || !count || *count < 0) std::abort();
        for (int32_t i = 0; i < *count; ++i)
            if (frames[i].len > 8) std::abort();  // the transaction never builds a frame longer than CAN's
        return 0;
    }
    uint32_t canRead(CMSG* frame, int32_t* count) override {
        if (m_at + kFrameBytes > m_size) {
            *count = 0;
            return 0x10001;  // no frame within the receive time-out
        }
        const uint8_t* f = m_frames + m_at;
        m_at += kFrameBytes;
        *frame = CMSG{};
        frame->len = f[0] & 0x0F;
        switch ((f[0] >> 4) & 3) {
            case 0: case 1: frame->id = kResponseId; break;
            case 2: frame->id = 0x7E9; break;
            case 3: frame->id = kResponseId; frame->flags = Zov::CanDrv::kCanMsgEcho; break;
        }
        std::memcpy(frame->data, f + 2, 8);
        // A flow control's separation time is a real wait of the sender: kept to 0 or a few
        // hundred microseconds, so that each input runs in well under a second.
        uint8_t* pci = frame->data + m_offset;
        if ((pci[0] & 0xF0) == 0x30) pci[2] = (pci[2] & 1) ? 0xF1 + pci[2] % 4 : 0;
        frame->time = uint32_t(f[1]) * 100;
        *count = 1;
        return 0;
    }

private:
    const uint8_t* m_frames;
    size_t m_size;
    uint32_t m_offset;
    size_t m_at = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const uint8_t settings = data[0];
    HandleConfig config;
    config.extendedAddressing = settings & 1;
    config.exactLength = (settings >> 1) & 1;
    config.transportInInterface = (settings >> 2) & 1;
    config.ids29Bit = (settings >> 4) & 1;
    config.blockSize = data[1];
    config.requestId = 0x7E0;
    config.responseId = kResponseId;
    const bool prefix = (settings >> 3) & 1;
    const uint32_t pduLength = uint32_t(data[2] % 64) + 1;

    // Request: identifier (MSB first), the extended address, then the PDU.
    std::vector<uint8_t> request = {0x00, 0x00, 0x07, 0xE0};
    if (config.extendedAddressing) request.push_back(0x10);
    for (uint32_t i = 0; i < pduLength; ++i) request.push_back(uint8_t(i == 0 ? 0x22 : 0xF0 + i));

    // Answers owed from an earlier input would make this one's outcome depend on it.
    SettleAllOwedAnswers(0, kResponseId);
    CFuzzCan can(data + 3, size - 3, config.extendedAddressing ? 1 : 0);
    Zov::Platform::Event retrigger;
    std::vector<uint8_t> answer;
    const uint32_t result = RunTransaction(TransactionInput{config, prefix, 1000}, request.data(),
                                           uint32_t(request.size()), answer, &can, &retrigger);
    const size_t head = prefix ? 4 : 0;
    if (result == 0 || result == kNegResponse) {
        // The answer (at least its service id), then the time stamp.
        if (answer.size() < head + 1 + 4 || answer.size() > head + kMaxIsoTpLength + 4) std::abort();
        if (result == kNegResponse && answer[head] != 0x7F) std::abort();
    } else if (answer.size() != head) {
        std::abort();  // a failed transaction leaves nothing of its answer
    }
    SettleAllOwedAnswers(0, kResponseId);
    return 0;
}
