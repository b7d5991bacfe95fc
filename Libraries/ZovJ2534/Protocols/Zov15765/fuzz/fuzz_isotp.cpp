// ISO-TP transactions against ECUs that answer with any frames: flow control while a request
// goes out, the answer's reassembly, negative answers and response pending, other nodes'
// traffic and echoes, and a bounded sequence of transactions in one input, so that requests
// that timed out leave answers owed to the next ones (retries of the same request among them),
// and late answers arrive before a request goes out or while it waits. Every run ends in a
// result; an answer is whole (its length as announced, then the 4-byte time stamp) and answers
// the request it was returned for, or the transaction failed and the answer holds nothing of it.
//
// Input: a byte of settings (bit 0 extended addressing, 1 exact frame lengths, 2 transport in the
// interface, 3 response identifier in front of the answer, 4 29-bit identifiers), the block size,
// the first request's length (1 to 64, its bytes made up: 22 F1 F2 ...), then frames from the
// bus of 10 bytes each: a byte whose low 4 bits are the frame length, bits 4-5 choose the
// identifier (ECU A's, ECU A's, ECU B's, or an echo of our own), bit 6 marks a frame that was
// received before the transaction's request went out, bit 7 ends the transaction's frames;
// then the time stamp and 8 data bytes. After a frame with bit 7 a byte chooses the next
// request (bits 0-2 the request, 3-5 bytes added to it, 6 sent to ECU B) and its frames follow.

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

constexpr uint32_t kEcuA = 0x7E8;
constexpr uint32_t kEcuB = 0x7E9;
constexpr size_t kFrameBytes = 10;
constexpr uint8_t kQueuedFrame = 0x40;
constexpr uint8_t kLastFrame = 0x80;
// Transactions one input runs at most.
constexpr int kMaxTransactions = 8;

// The bus as one transaction sees it: frames come from the input; what it sends is counted.
// Frames marked as received before the request are in the driver's buffer from the start (a
// clear of the buffer drops them); the others come once the request is on its way.
class CFuzzCan : public IZovCanDrvApi {
public:
    CFuzzCan(const uint8_t* frames, size_t size, uint32_t offset) : m_frames(frames), m_size(size), m_offset(offset) {}

    uint32_t canSend(CMSG* frames, int32_t* count) override {
        if (!frames || !count || *count < 0) std::abort();
        for (int32_t i = 0; i < *count; ++i)
            if (frames[i].len > 8) std::abort();  // the transaction never builds a frame longer than CAN's
        m_sent = true;
        return 0;
    }
    uint32_t canRead(CMSG* frame, int32_t* count) override {
        if (m_ended || m_at + kFrameBytes > m_size || (!m_sent && !(m_frames[m_at] & kQueuedFrame))) {
            *count = 0;
            return KVADRALIB_RX_TIMEOUT;  // no frame within the receive time-out
        }
        const uint8_t* f = m_frames + m_at;
        m_at += kFrameBytes;
        m_ended = (f[0] & kLastFrame) != 0;
        *frame = CMSG{};
        frame->len = f[0] & 0x0F;
        switch ((f[0] >> 4) & 3) {
            case 0: case 1: frame->id = kEcuA; break;
            case 2: frame->id = kEcuB; break;
            case 3: frame->id = kEcuA; frame->flags = Zov::CanDrv::kCanMsgEcho; break;
        }
        std::memcpy(frame->data, f + 2, 8);
        // A flow control's separation time is kept to 0 or a few hundred microseconds, so that
        // each input runs in well under a second wherever the separation is waited out.
        uint8_t* pci = frame->data + m_offset;
        if ((pci[0] & 0xF0) == 0x30) pci[2] = (pci[2] & 1) ? 0xF1 + pci[2] % 4 : 0;
        frame->time = uint32_t(f[1]) * 100;
        *count = 1;
        return 0;
    }
    // What arrived before the request and was not read goes.
    uint32_t canClearBuffer() override {
        while (!m_ended && m_at + kFrameBytes <= m_size && (m_frames[m_at] & kQueuedFrame)) {
            m_ended = (m_frames[m_at] & kLastFrame) != 0;
            m_at += kFrameBytes;
        }
        return 0;
    }

    // Where the next transaction's part of the input starts: after this one's last frame.
    size_t End() const {
        size_t at = m_at;
        if (!m_ended)
            for (; at + kFrameBytes <= m_size; at += kFrameBytes)
                if (m_frames[at] & kLastFrame) return at + kFrameBytes;
        return m_ended ? at : m_size;
    }

private:
    const uint8_t* m_frames;
    size_t m_size;
    uint32_t m_offset;
    size_t m_at = 0;
    bool m_sent = false;
    bool m_ended = false;
};

// The PDU of a later request: a retry of the previous one, or one of a few services whose
// answers echo a data identifier, a sub-function or nothing, with `extra` bytes added.
std::vector<uint8_t> NextPdu(uint8_t choice, const std::vector<uint8_t>& previous) {
    static const std::vector<uint8_t> kRequests[] = {
        {},                        // the previous request again
        {0x22, 0xF1, 0x90},        // data identifier
        {0x22, 0xF1, 0x8C},
        {0x10, 0x03},              // sub-function
        {0x31, 0x01, 0xFF, 0x00},  // routine
        {0x19, 0x02, 0xFF},
        {0x3E, 0x80},              // sub-function with the positive answer suppressed
        {0x2E, 0xF1, 0x90},        // written data identifier
    };
    std::vector<uint8_t> pdu = kRequests[choice & 7];
    if (pdu.empty()) return previous;
    for (uint8_t i = 0; i < ((choice >> 3) & 7) * 6; ++i) pdu.push_back(uint8_t(0xA0 + i));
    return pdu;
}

// Runs one transaction with `pdu` and checks its outcome; the input offset after its frames.
size_t RunOne(const HandleConfig& base, bool prefix, bool ecuB, const std::vector<uint8_t>& pdu,
              const uint8_t* frames, size_t size) {
    HandleConfig config = base;
    config.requestId = ecuB ? 0x7E1 : 0x7E0;
    config.responseId = ecuB ? kEcuB : kEcuA;
    // Request: identifier (MSB first), the extended address, then the PDU.
    std::vector<uint8_t> request = {0x00, 0x00, 0x07, uint8_t(config.requestId)};
    if (config.extendedAddressing) request.push_back(0x10);
    request.insert(request.end(), pdu.begin(), pdu.end());

    CFuzzCan can(frames, size, config.extendedAddressing ? 1 : 0);
    Zov::Platform::Event retrigger;
    std::vector<uint8_t> answer;
    // Set for the ECU before: the interface's transport, when on, stays on (the fuzzed access
    // object has no driver to switch it).
    uint32_t receiveFilter = config.responseId;
    const uint32_t result = RunTransaction(TransactionInput{config, prefix, 1000}, request.data(),
                                           uint32_t(request.size()), answer, &can, &retrigger, receiveFilter);
    const size_t head = prefix ? 4 : 0;
    if (result == 0 || result == kNegResponse) {
        // The answer (at least its service id), then the time stamp.
        if (answer.size() < head + 1 + 4 || answer.size() > head + kMaxIsoTpLength + 4) std::abort();
        if (result == kNegResponse && answer[head] != 0x7F) std::abort();
        // It answers this request, never another one.
        if (!AnswerBelongsTo(answer.data() + head, uint32_t(answer.size() - head - 4), pdu.data(), uint32_t(pdu.size())))
            std::abort();
    } else if (answer.size() != head) {
        std::abort();  // a failed transaction leaves nothing of its answer
    }
    if (FindOwedAnswers(0, config.responseId).size() > 16) std::abort();
    return can.End();
}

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
    const bool prefix = (settings >> 3) & 1;
    std::vector<uint8_t> pdu;
    const uint32_t pduLength = uint32_t(data[2] % 64) + 1;
    for (uint32_t i = 0; i < pduLength; ++i) pdu.push_back(uint8_t(i == 0 ? 0x22 : 0xF0 + i));

    // Answers owed from an earlier input would make this one's outcome depend on it; within the
    // input they carry over from one transaction to the next. The input runs in far less than
    // the shortest time an owed answer is kept, so none expires on the way.
    SettleAllOwedAnswers(0, kEcuA);
    SettleAllOwedAnswers(0, kEcuB);
    bool ecuB = false;
    size_t at = 3;
    for (int n = 0; n < kMaxTransactions; ++n) {
        at += RunOne(config, prefix, ecuB, pdu, data + at, size - at);
        if (at >= size) break;
        const uint8_t choice = data[at++];
        pdu = NextPdu(choice, pdu);
        ecuB = (choice >> 6) & 1;
    }
    SettleAllOwedAnswers(0, kEcuA);
    SettleAllOwedAnswers(0, kEcuB);
    return 0;
}
