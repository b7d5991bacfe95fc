/*
 * Runs a UDS client on top of the ISO 15765 transport. A service method builds its request in a
 * UdsMessage, hands it to Exchange and then checks the answer, which has replaced the request in
 * the same record. Exchange repeats unanswered physical requests, while ExchangeOnce sends once
 * and sorts out pending, foreign and suppressed answers. State carries over between calls: a
 * session change sets the timeouts for later requests, and a functional one also decides how
 * RequestDownload corrects the block length. Results are kUdsOk, the ECU's negative response code,
 * or a transport or format error.
 */
#include "Iso14229.h"

#include "Zov/J2534/DiagAnswer.h"
#include "Zov/Platform/ByteCodec.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace Zov::UdsDownload {

namespace {

constexpr uint8_t kSidSessionControl = 0x10;
constexpr uint8_t kSidReadDataByIdentifier = 0x22;
constexpr uint8_t kSidSecurityAccess = 0x27;
constexpr uint8_t kSidWriteDataByIdentifier = 0x2E;
constexpr uint8_t kSidRoutineControl = 0x31;
constexpr uint8_t kSidRequestDownload = 0x34;
constexpr uint8_t kSidTransferData = 0x36;
constexpr uint8_t kSidRequestTransferExit = 0x37;
constexpr uint8_t kSidRequestFileTransfer = 0x38;

// Builds a request in the record.
class Request {
  public:
    // Only the length is reset, and the record is held by reference, so it must outlive the
    // builder.
    explicit Request(UdsMessage& record) : record_(record) { record_.length = 0; }
    Request& U8(uint8_t v) {
        // Bytes beyond the capacity are dropped but still counted, so `length` can exceed the
        // stored data. Callers with variable data therefore check Fits first.
        if (record_.length < UdsMessage::kCapacity) record_.data[record_.length] = v;
        ++record_.length;
        return *this;
    }
    Request& U16(uint16_t v) { return U8(uint8_t(v >> 8)).U8(uint8_t(v)); }
    Request& U32(uint32_t v) { return U16(uint16_t(v >> 16)).U16(uint16_t(v)); }
    Request& BigEndian(uint64_t v, unsigned bytes) {
        // Writes the most significant byte first: 0x1234 in three bytes gives 00 12 34. Positions
        // above the eighth are zero, because shifting a 64-bit value by 64 or more is undefined.
        for (unsigned i = bytes; i-- > 0;) U8(i < 8 ? uint8_t(v >> (8 * i)) : 0);
        return *this;
    }
    Request& Bytes(const uint8_t* data, uint32_t n) {
        for (uint32_t i = 0; i < n; ++i) U8(data[i]);
        return *this;
    }

  private:
    UdsMessage& record_;
};

// Holds at most eight bytes; callers check the width before calling.
uint64_t LoadBigEndian(const uint8_t* p, unsigned bytes) {
    uint64_t v = 0;
    for (unsigned i = 0; i < bytes; ++i) v = v << 8 | p[i];
    return v;
}

J2534::DiagAnswer Answer(const UdsMessage& record) {
    return J2534::ClassifyAnswer(record.data.data(), std::min(record.length, UdsMessage::kCapacity));
}

// A request is built only when it fits the message record; one the transport cannot carry
// (4,096 bytes) is refused there.
bool Fits(uint64_t requestLength) { return requestLength <= UdsMessage::kCapacity; }

}  // namespace

CISO14229::CISO14229(CCanChannel& channel) : CISO15765(channel) {}

// Sends once and waits for the matching answer, which overwrites `record`. `pendingExhausted` is
// only ever set to true here, so the caller must initialise it.
int CISO14229::ExchangeOnce(UdsMessage& record, bool suppress, bool physical, bool& pendingExhausted) {
    // Saved now because Receive overwrites the request that answers are matched against.
    const uint8_t service = record.length > 0 ? record.data[0] : 0;
    // The override replaces P2 for physical requests only; functional ones keep their own timeout.
    uint32_t timeout = physical ? (override_ != 0 ? override_ : p2_) : functionalTimeout_;

    // Keep the least gap after a request whose suppressed answer did not come.
    if (functionalTimeout_ != 0 && gapPending_) {
        const auto until = gapReference_ + std::chrono::milliseconds(functionalTimeout_);
        // An interrupted sleep means an abort: the flag is cleared so that the next request can
        // run, and this one is not sent.
        if (Clock::now() < until && !channel_.SleepUntil(until, &abort_)) {
            abort_ = false;
            lastTransportError_ = kTpAborted;
            return kUdsTransport;
        }
    }
    int r = Send(record, physical);
    if (r == kTpOk) {
        unsigned pending = 0;
        const auto start = Clock::now();
        for (;;) {
            // The timeout applies to each wait, so it starts afresh after an answer that is passed
            // over.
            r = Receive(record, timeout);
            if (r != kTpOk) break;
            // A negative response for the request ends the loop but response pending, which is
            // bounded by limits_ (count and total time) and waits P2* (or the override) on;
            // answers for another service are passed over.
            const J2534::DiagAnswer answer = Answer(record);
            if (answer.NegativeFor(service)) {
                if (!answer.PendingFor(service)) break;
                // With a limit of n, the pending answer n + 1 gives up. It reports no answer, and
                // the extra flag keeps Exchange from repeating a request the ECU has already
                // accepted.
                if (++pending > limits_.pendingAnswers || Clock::now() - start > limits_.pendingTotal) {
                    r = kTpNoAnswer;
                    pendingExhausted = true;
                    break;
                }
                // An override shorter than P2* has no effect here, and 0 means there is none.
                timeout = std::max(override_, p2Star_);
                // After response pending the ECU owes a final answer even if suppression was
                // requested, so silence is now a failure.
                suppress = false;
                continue;
            }
            if (record.length >= 1 && record.data[0] == J2534::PositiveResponseSid(service)) break;
        }
        // Silence is the expected outcome of a suppressed request. The time is noted so that the
        // next request keeps its distance.
        if (r == kTpNoAnswer && suppress) {
            r = kTpOk;
            gapPending_ = true;
            gapReference_ = Clock::now();
        }
    }
    lastTransportError_ = r;
    if (r != kTpOk) return kUdsTransport;
    // The ECU's code is returned as it is, so 7F 31 22 gives 0x22. A code of 0 would read as
    // success and becomes a format error.
    if (const J2534::DiagAnswer answer = Answer(record); answer.NegativeFor(service))
        return answer.code != 0 ? answer.code : kUdsFormat;
    return kUdsOk;
}

int CISO14229::Exchange(UdsMessage& record, bool suppress, bool physical) {
    bool exhausted = false;
    // Functional requests are not repeated; several nodes may receive them, and silence can be
    // normal.
    if (!physical) return ExchangeOnce(record, suppress, false, exhausted);
    // ExchangeOnce overwrites the record, so a copy is kept to restore the request for the next
    // attempt.
    const std::vector<uint8_t> request(record.data.begin(), record.data.begin() + std::min(record.length, UdsMessage::kCapacity));
    for (unsigned attempt = 1;; ++attempt) {
        const int r = ExchangeOnce(record, suppress, true, exhausted);
        // Only plain silence leads to another attempt. Negative responses, aborts, other transport
        // errors and exhausted pending answers return at once, and kPhysicalAttempts includes the
        // first try.
        if (r != kUdsTransport || lastTransportError_ != kTpNoAnswer || exhausted ||
            attempt == kPhysicalAttempts)
            return r;
        record.Assign(request.data(), uint32_t(request.size()));
    }
}

int CISO14229::DiagnosticSessionControl(uint8_t session, uint16_t* p2Value, uint16_t* p2StarValue, bool physical) {
    UdsMessage record;
    Request(record).U8(kSidSessionControl).U8(session);
    const bool suppress = (session & 0x80) != 0;
    if (int r = Exchange(record, suppress, physical)) return r;
    // A suppressed answer that did not come leaves the request in the record: the session
    // change succeeded, the timing stays as it was.
    if (suppress && record.length == 2 && record.data[0] == kSidSessionControl) return kUdsOk;
    // SID, session and two 16-bit timing values make six bytes.
    if (record.length != 6) return kUdsFormat;
    const uint16_t p2 = Platform::LoadBE16(record.data.data() + 2);
    const uint16_t p2Star = Platform::LoadBE16(record.data.data() + 4);
    if (p2Value) *p2Value = p2;
    if (p2StarValue) *p2StarValue = p2Star;
    // Adds a tenth as margin, multiplying first to keep precision: 50 ms becomes 55 ms. P2* comes
    // in units of 10 ms, so 500 becomes 5500 ms, which is 5000 ms plus a tenth.
    p2_ = uint32_t(p2) * 11 / 10;
    p2Star_ = uint32_t(p2Star) * 11;
    // Taken only from the answer to a functional request; a physical session change, such as the
    // one into programming, leaves the earlier setting in place.
    if (!physical) blockLengthCorrection_ = record.physical;
    return kUdsOk;
}

// An odd level asks for a seed and fills `value`; an even level sends `value` as the key. Seeds of
// any length but four bytes are refused.
int CISO14229::SecurityAccess(uint8_t level, uint8_t value[4]) {
    UdsMessage record;
    const bool seed = (level & 1) != 0;
    Request(record).U8(kSidSecurityAccess).U8(level).Bytes(value, seed ? 0 : 4);
    if (int r = Exchange(record, false, true)) return r;
    if (seed) {
        if (record.length != 6) return kUdsFormat;
        std::memcpy(value, record.data.data() + 2, 4);
        return kUdsOk;
    }
    return record.length == 2 ? kUdsOk : kUdsFormat;
}

// `length` is the buffer size on entry and the data size on success. Data that doesn't fit is
// refused, not cut short, and `length` then keeps its old value.
int CISO14229::ReadDataByIdentifier(uint16_t identifier, uint8_t* buffer, uint32_t* length) {
    if (!length) return kUdsFormat;
    UdsMessage record;
    Request(record).U8(kSidReadDataByIdentifier).U16(identifier);
    if (int r = Exchange(record, false, true)) return r;
    if (record.length < 3) return kUdsFormat;
    const uint32_t n = record.length - 3;
    if (n > *length || (n > 0 && !buffer)) return kUdsFormat;
    if (n) std::memcpy(buffer, record.data.data() + 3, n);
    *length = n;
    return kUdsOk;
}

int CISO14229::WriteDataByIdentifier(uint16_t identifier, const uint8_t* data, uint32_t length) {
    // The sum is formed in 64 bits, so a length near the 32-bit limit cannot wrap round and pass.
    if (!Fits(3ull + length) || (length > 0 && !data)) return kUdsFormat;
    UdsMessage record;
    Request(record).U8(kSidWriteDataByIdentifier).U16(identifier).Bytes(data, length);
    return Exchange(record, false, true);
}

// Options and reply share one buffer, which works because the options are copied into the request
// before the reply is written.
int CISO14229::RoutineControlStart(uint16_t routine, uint8_t* data, uint32_t length, uint32_t* replyLength) {
    return RoutineControl(0x01, routine, data, length, data, replyLength);
}

int CISO14229::RoutineControl(uint8_t subFunction, uint16_t routine, const uint8_t* data, uint32_t length,
                              uint8_t* reply, uint32_t* replyLength) {
    // Checked before sending, so no routine is started without a place for its reply length.
    if (!Fits(4ull + length) || (length > 0 && !data) || !replyLength) return kUdsFormat;
    UdsMessage record;
    Request(record).U8(kSidRoutineControl).U8(subFunction).U16(routine).Bytes(data, length);
    const bool suppress = (subFunction & 0x80) != 0;
    if (int r = Exchange(record, suppress, true)) return r;
    // The request's own SID in the first byte, where an answer would have 0x71, shows that none
    // came.
    if (suppress && record.data[0] == kSidRoutineControl) {
        *replyLength = 0;
        return kUdsOk;
    }
    if (record.length < 4) return kUdsFormat;
    const uint32_t n = record.length - 4;
    // The four bytes before the status are SID, sub-function and routine: an answer of five bytes
    // yields the single status byte CheckedRoutine wants.
    if (n > *replyLength || (n > 0 && !reply)) return kUdsFormat;
    if (n) std::memmove(reply, record.data.data() + 4, n);
    *replyLength = n;
    return kUdsOk;
}

int CISO14229::RequestDownload(uint32_t address, uint32_t size, uint32_t* maxBlockLength) {
    UdsMessage record;
    // 0x00 stands for neither compression nor encryption, and 0x44 for four bytes each of address
    // and size.
    Request(record).U8(kSidRequestDownload).U8(0x00).U8(0x44).U32(address).U32(size);
    if (int r = Exchange(record, false, true)) return r;
    // maxNumberOfBlockLength in exactly four bytes (length format identifier 0x40).
    if (record.length != 6 || record.data[1] != 0x40) return kUdsFormat;
    // The correction takes off the SID and counter bytes, so an announced 4095 becomes 4093 bytes
    // of payload.
    uint32_t m = Platform::LoadBE32(record.data.data() + 2);
    // A length below 2 wraps round: the download then refuses it as above a message.
    if (blockLengthCorrection_) m -= 2;
    if (maxBlockLength) *maxBlockLength = m;
    return kUdsOk;
}

int CISO14229::TransferDataToEcu(uint8_t counter, const uint8_t* data, uint32_t length) {
    if (!Fits(2ull + length) || (length > 0 && !data)) return kUdsFormat;
    UdsMessage record;
    Request(record).U8(kSidTransferData).U8(counter).Bytes(data, length);
    // A block sent again after a lost answer carries the same counter: the ECU answers it
    // without writing it twice.
    return Exchange(record, false, true);
}

int CISO14229::TransferDataFromEcu(uint8_t counter, uint8_t* data, uint32_t* length) {
    if (!length) return kUdsTransferFormat;
    UdsMessage record;
    Request(record).U8(kSidTransferData).U8(counter);
    if (int r = Exchange(record, false, true)) return r;
    // An answer without its counter holds less than no data: it does not fit the block either.
    if (record.length < 2) return kUdsTransferFormat;
    const uint32_t n = record.length - 2;
    // As in ReadDataByIdentifier, `length` is the capacity on entry, and a block that is too large
    // is refused whole.
    if (n > *length || (n > 0 && !data)) return kUdsTransferFormat;
    if (n) std::memcpy(data, record.data.data() + 2, n);
    *length = n;
    return kUdsOk;
}

int CISO14229::RequestTransferExit() {
    UdsMessage record;
    Request(record).U8(kSidRequestTransferExit);
    return Exchange(record, false, true);
}

// The two size pointers change direction with the mode: modes 1 and 3 read the sizes from them and
// send them, while modes 4 and 5 store the answer's sizes there.
int CISO14229::RequestFileTransfer(uint8_t mode, uint16_t pathLength, const uint8_t* path, uint8_t dataFormat,
                                   uint8_t sizeLength, uint64_t* uncompressedSize, uint64_t* compressedSize,
                                   uint32_t* maxBlockLength) {
    const bool sendsSizes = mode == 1 || mode == 3;
    const bool sendsFormat = sendsSizes || mode == 4;
    // The pointers are checked here because the request dereferences both sizes in modes 1 and 3;
    // in other modes they may be null.
    if (mode < 1 || mode > 5 || sizeLength > 8 || (pathLength > 0 && !path) ||
        (sendsSizes && (!uncompressedSize || !compressedSize)) ||
        !Fits(4ull + pathLength + (sendsFormat ? 1 : 0) + (sendsSizes ? 1 + 2ull * sizeLength : 0)))
        return kUdsFormat;
    UdsMessage record;
    Request request(record);
    request.U8(kSidRequestFileTransfer).U8(mode).U16(pathLength).Bytes(path, pathLength);
    if (sendsFormat) request.U8(dataFormat);
    if (sendsSizes) request.U8(sizeLength).BigEndian(*uncompressedSize, sizeLength).BigEndian(*compressedSize, sizeLength);
    if (int r = Exchange(record, false, true)) return r;

    const uint8_t* a = record.data.data();
    const uint32_t n = record.length;
    if (n < 2 || a[1] != mode) return kUdsFormat;
    // A delete answer holds nothing beyond the echoed mode.
    if (mode == 2) return n == 2 ? kUdsOk : kUdsFormat;
    if (n < 3) return kUdsFormat;
    const unsigned lengthFormat = a[2];
    // The minimum is three leading bytes, the block length and the data format byte: a two-byte
    // block length needs at least six.
    if (lengthFormat < 1 || lengthFormat > 8 || n < lengthFormat + 4) return kUdsFormat;
    // Up to 8 bytes are announced; a block length beyond 32 bits is no length this client can use.
    const uint64_t maxBlock = LoadBigEndian(a + 3, lengthFormat);
    if (maxBlock > 0xFFFFFFFFu) return kUdsFormat;
    if (maxBlockLength) *maxBlockLength = uint32_t(maxBlock);
    uint32_t pos = 3 + lengthFormat;
    // Mode 5 doesn't send dataFormat, yet the answer must still match it, so the caller has to
    // pass the value it expects.
    if (a[pos++] != dataFormat) return kUdsFormat;
    if (sendsSizes) return n == pos ? kUdsOk : kUdsFormat;
    if (n < pos + 2) return kUdsFormat;
    const unsigned sizeBytes = Platform::LoadBE16(a + pos);
    pos += 2;
    if (sizeBytes < 1 || sizeBytes > 8) return kUdsFormat;
    // Mode 4 carries two sizes and mode 5 one: with four-byte sizes, exactly 8 or 4 bytes must
    // remain. The earlier length check keeps the subtraction from wrapping.
    if (n - pos != (mode == 5 ? sizeBytes : 2 * sizeBytes)) return kUdsFormat;
    const uint64_t first = LoadBigEndian(a + pos, sizeBytes);
    // Mode 5 has a single size, which goes to both outputs.
    const uint64_t second = mode == 5 ? first : LoadBigEndian(a + pos + sizeBytes, sizeBytes);
    if (uncompressedSize) *uncompressedSize = first;
    if (compressedSize) *compressedSize = second;
    return kUdsOk;
}

}  // namespace Zov::UdsDownload
