// The raw CAN channel: opening, writing, reading and filters.

#include "RawCanChannel.h"

#include "Zov/J2534/PassThruCodes.h"

#include "Zov/J2534/LibraryTrace.h"
#include "Zov/Platform/ByteCodec.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

using namespace Zov::J2534;
using namespace Zov::J2534::RawCan;
using Zov::Platform::LoadLE32;

// Carries raw CAN traffic for one channel, through the driver object traffic_ or, once a connect
// has set backEnd_, through an outside library; the operations take a copy from BackEnd() and pick
// their path by it. Open loads the driver and comes first; the connect IOCTL then opens a net.
// Writes turn messages into CMSG frames and reads turn frames back into messages. On protocol
// 0x10004 a driver request runs during a write, and its answer waits in pending_ for a read.
// Filters are also recorded in filters_ and configFilter_, because stopping one means setting the
// rest again.
CZovRawCanChannel::CZovRawCanChannel(uint32_t protocolId, uint32_t traceSwitch)
    : protocolId_(protocolId), traceSwitch_(traceSwitch), sender_(std::make_unique<CZovPeriodicSender>(periodic_)) {}

CZovRawCanChannel::~CZovRawCanChannel() {
    // The sender's thread uses the periodic object: it goes first.
    sender_.reset();
    std::lock_guard lock(lock_);
    backEnd_.reset();
}

// Answers the result unchanged, so a caller can trace and return in one statement.
uint32_t CZovRawCanChannel::Failed(const char* operation, uint32_t result) {
    if (traceSwitch_ == 1)
        Zov::J2534::WriteTraceLine("\n\nZov00132.dll: RawCAN: %s failed! erg = 0x%08X", operation, result);
    return result;
}

// The lock is held for the copy alone, not during the back-end call that follows. The shared copy
// keeps the object alive while the caller uses it.
std::shared_ptr<CZov44J32Api> CZovRawCanChannel::BackEnd() const {
    std::lock_guard lock(lock_);
    return backEnd_;
}

uint32_t CZovRawCanChannel::Open() {
    // Two driver objects are loaded: periodic_ is the sender's, traffic_ carries everything else.
    periodic_.LoadDriver();
    return traffic_.LoadDriver();
}

uint32_t CZovRawCanChannel::Close() {
    if (auto api = BackEnd()) return api->Close();
    return Checked("canClose", traffic_.canClose());
}

uint32_t CZovRawCanChannel::WriteMsgsLarge(PASSTHRU_MSG*, uint32_t*, uint32_t) { return ERR_INVALID_MSG; }

// ---- writing -----------------------------------------------------------------------------

uint32_t CZovRawCanChannel::WriteMsgs(PASSTHRU_MSG* msgs, uint32_t* count, uint32_t timeoutMs) {
    // This test comes before the back-end's because WriteCommandMessages looks up the back-end by
    // itself, frame by frame and request by request.
    if (protocolId_ == PROTOCOL_RAWCAN) return WriteCommandMessages(msgs, count, timeoutMs);
    if (auto api = BackEnd()) return BackEndWrite(*api, msgs, count, timeoutMs);
    return WriteCanMessages(msgs, count, timeoutMs);
}

// Stops at the first message that fails; *count then tells how many went out before it. Of three
// messages whose second has a DataSize of 13, the first is sent, *count becomes 1 and the answer
// is ERR_INVALID_MSG.
uint32_t CZovRawCanChannel::WriteCanMessages(PASSTHRU_MSG* msgs, uint32_t* count, uint32_t timeoutMs) {
    uint32_t written = 0;
    const uint32_t total = *count;
    for (uint32_t i = 0; i < total; ++i) {
        const PASSTHRU_MSG& m = msgs[i];
        CMSG frame{};
        if (!FrameFromCanMessage(m, frame)) return *count = written, ERR_INVALID_MSG;
        if (m.ProtocolID != PROTOCOL_CAN) return *count = written, ERR_MSG_PROTOCOL_ID;
        if (const uint32_t result = SendFrame(frame, (m.TxFlags & kConfirmedTransmit) != 0, timeoutMs); result != 0)
            return *count = written, result;
        ++written;
    }
    *count = written;
    return 0;
}

// An unconfirmed frame goes to canSend, and timeoutMs plays no part. For a confirmed one the
// driver's timeout is brought in line before canWrite, with a set call just when the value
// differs.
uint32_t CZovRawCanChannel::SendFrame(CMSG frame, bool confirmed, uint32_t timeoutMs) {
    int32_t n = 1;
    if (!confirmed) {
        return Checked("canSend", traffic_.canSend(&frame, &n));
    }
    int32_t current = 0;
    if (const uint32_t result = traffic_.canGetTimeout(1, &current); result != 0) return Failed("canGetTimeout", result);
    if (current != int32_t(timeoutMs))
        if (const uint32_t result = traffic_.canSetTimeout(1, int32_t(timeoutMs)); result != 0)
            return Failed("canSetTimeout", result);
    return Checked("canWrite", traffic_.canWrite(&frame, &n));
}

namespace {

// Numbers missing here, such as 0x3000B and 0x3000D, are not run: WriteCommandMessages passes over
// the message and goes on with the next.
bool IsTableCommand(uint32_t command) {
    switch (command) {
        case 0x30001: case 0x30002: case 0x30003: case 0x30004: case 0x30005: case 0x30006:
        case 0x30007: case 0x30008: case 0x30009: case 0x3000A: case 0x3000C: case 0x3000E:
        case 0x3000F: case 0x30010: case kCmdPeriodicStart: case kCmdPeriodicStop:
            return true;
        default:
            return false;
    }
}

}  // namespace

// Frames go out one by one until a failure or a driver request ends the call. Messages behind a
// request are not looked at: frame, request, frame sends one frame.
uint32_t CZovRawCanChannel::WriteCommandMessages(PASSTHRU_MSG* msgs, uint32_t* count, uint32_t timeoutMs) {
    const std::shared_ptr<CZov44J32Api> api = BackEnd();
    const uint32_t total = *count;
    for (uint32_t i = 0; i < total; ++i) {
        const PASSTHRU_MSG& m = msgs[i];
        // The lower bound covers the command word read next. The upper one keeps later reads
        // inside Data, and RunCommand relies on it.
        if (m.DataSize < 4 || m.DataSize > PASSTHRU_MSG_DATA_SIZE) return ERR_INVALID_MSG;
        const uint32_t command = LoadLE32(m.Data);
        if (command == kCmdFrame || command == kCmdFrameAfterClear) {
            CMSG frame{};
            if (!FrameFromCommand(m, 0, frame)) return *count = 0, ERR_INVALID_MSG;
            if (api) {
                if (command == kCmdFrameAfterClear)
                    if (const uint32_t result = api->Ioctl(8, nullptr, nullptr); result != 0) return result;
                PASSTHRU_MSG out = BackEndFrameMessage(*api, frame);
                uint32_t n = 1;
                if (const uint32_t result = api->WriteMsgs(&out, &n, timeoutMs); result != 0) return result;
                continue;
            }
            if (command == kCmdFrameAfterClear)
                if (const uint32_t result = traffic_.canClearBuffer(); result != 0) return Failed("canClearBuffer", result);
            int32_t n = 1;
            if (const uint32_t result = traffic_.canWrite(&frame, &n); result != 0) return Failed("canWrite", result);
            continue;
        }
        // A request to the driver ends the call; its answer waits for the next read.
        if (IsTableCommand(command)) return RunCommand(command, m);
    }
    return 0;
}

// There is one slot, so a new answer replaces one that was not read yet. The data is cut to what
// fits behind the 4-byte command word; 8 bytes of data give a DataSize of 12.
void CZovRawCanChannel::SetPendingAnswer(uint32_t command, const uint8_t* data, uint32_t size) {
    PASSTHRU_MSG answer{};
    answer.ProtocolID = protocolId_;
    Zov::Platform::StoreLE32(answer.Data, command);
    size = std::min<uint32_t>(size, PASSTHRU_MSG_DATA_SIZE - 4);
    // An empty answer may come with a null pointer, which memcpy must not get even for size 0.
    if (size) std::memcpy(answer.Data + 4, data, size);
    answer.DataSize = answer.ExtraDataIndex = 4 + size;
    std::lock_guard lock(lock_);
    pending_ = answer;
}

void CZovRawCanChannel::SetPendingError(uint32_t command, uint32_t code) {
    uint8_t bytes[4];
    Zov::Platform::StoreLE32(bytes, code);
    SetPendingAnswer(command, bytes, 4);
}

// Copying and clearing under one lock gives an answer to a single reader when several threads
// read.
bool CZovRawCanChannel::TakePendingAnswer(PASSTHRU_MSG& msg) {
    std::lock_guard lock(lock_);
    if (!pending_) return false;
    msg = *pending_;
    pending_.reset();
    return true;
}

// ---- reading -----------------------------------------------------------------------------

uint32_t CZovRawCanChannel::ReadMsgs(PASSTHRU_MSG* msgs, uint32_t* count, uint32_t timeoutMs) {
    // Checked before anything is written: the caller's array holds *count messages.
    if (*count < 1 || *count > kMaxReadCount) {
        if (traceSwitch_ == 1)
            Zov::J2534::WriteTraceLine("\n\nZov00132.dll: RawCAN: (lLen > 0x4000) || (lLen <= 0) lLen = 0x%08X", *count);
        return SAEJ2534_INVALID_MSG_SIZE;
    }
    // An answer goes out ahead of any frame, alone and without waiting for the timeout.
    if (protocolId_ == PROTOCOL_RAWCAN && TakePendingAnswer(msgs[0])) {
        *count = 1;
        return 0;
    }
    if (auto api = BackEnd()) return BackEndRead(*api, msgs, count, timeoutMs);
    return ReadFromDriver(msgs, count, timeoutMs);
}

// Reads up to *count frames with one driver call. *count is 0 until the read is done, so an
// earlier failure reports no messages; afterwards it is the number delivered, even beside an error
// code.
uint32_t CZovRawCanChannel::ReadFromDriver(PASSTHRU_MSG* msgs, uint32_t* count, uint32_t timeoutMs) {
    const uint32_t capacity = *count;
    *count = 0;
    int32_t current = 0;
    if (const uint32_t result = traffic_.canGetTimeout(0, &current); result != 0) return Failed("canGetTimeout", result);
    if (current != int32_t(timeoutMs))
        if (const uint32_t result = traffic_.canSetTimeout(0, int32_t(timeoutMs)); result != 0)
            return Failed("canSetTimeout", result);

    // Per read, not per channel: reads of one channel may run in several threads.
    std::vector<CMSG> frames(capacity);
    int32_t n = int32_t(capacity);
    const uint32_t result = traffic_.canRead(frames.data(), &n);
    // The driver's count is forced into range before it limits the loop: with room for 10, -1
    // becomes 0 and 12 becomes 10.
    const uint32_t got = uint32_t(std::clamp<int32_t>(n, 0, int32_t(capacity)));
    bool lost = result == KVADRALIB_RBUFOVERFLOW || result == KVADRALIB_HWRBUFOVERFLOW;
    for (uint32_t i = 0; i < got; ++i) {
        const CMSG& f = frames[i];
        lost = lost || f.reserved == 1;
        if (protocolId_ == PROTOCOL_RAWCAN)
            ReceivedFrameMessage(f, msgs[i]);
        else
            CanMessageFromFrame(f, protocolId_, msgs[i]);
    }
    *count = got;
    if (result != 0) {
        // Within a failed read, lost frames get a code of their own. The frames that did arrive
        // are already in msgs and counted.
        if (lost) {
            if (traceSwitch_ == 1)
                Zov::J2534::WriteTraceLine("\n\nZov00132.dll: RawCAN: canRead failed! (by_msg_lost == 1) erg = 0x%08X",
                                           result);
            return ERR_BUFFER_OVERFLOW;
        }
        return Failed("canRead", result);
    }
    return got ? 0 : ERR_BUFFER_EMPTY;
}

// ---- filters -----------------------------------------------------------------------------

namespace {

// Size and flags must agree because the conversion takes the identifier type from the mask alone.
// 4 bytes are a bare identifier, 12 an identifier with 8 data bytes. Type 1 passes, type 2 blocks.
uint32_t CheckFilterMessages(uint32_t filterType, const PASSTHRU_MSG& mask, const PASSTHRU_MSG& pattern) {
    if (mask.DataSize != pattern.DataSize || mask.TxFlags != pattern.TxFlags || mask.DataSize < 4 || mask.DataSize > 12)
        return ERR_INVALID_MSG;
    if (filterType != 1 && filterType != 2) return ERR_MSG_PROTOCOL_ID;
    return 0;
}

}  // namespace

uint32_t CZovRawCanChannel::StartMsgFilter(uint32_t filterType, PASSTHRU_MSG* mask, PASSTHRU_MSG* pattern,
                                           PASSTHRU_MSG*, uint32_t* filterId) {
    if (!mask || !pattern || !filterId) return ERR_NULLPARAMETER;
    if (auto api = BackEnd()) return BackEndFilter(*api, filterType, *mask, *pattern, filterId);
    if (const uint32_t result = CheckFilterMessages(filterType, *mask, *pattern); result != 0) return result;
    return StartFilter(FilterFromMessages(filterType, *mask, *pattern), filterId);
}

uint32_t CZovRawCanChannel::StartMsgFilterPreConfig(uint32_t filterType, PASSTHRU_MSG* mask, PASSTHRU_MSG* pattern,
                                                    PASSTHRU_MSG*, uint32_t* filterId) {
    if (!mask || !pattern || !filterId) return ERR_NULLPARAMETER;
    if (BackEnd()) return ERR_NOT_SUPPORTED;
    if (const uint32_t result = CheckFilterMessages(filterType, *mask, *pattern); result != 0) return result;
    return StartFilter(FilterFromPreConfigMessages(filterType, *mask, *pattern), filterId);
}

// The driver takes the 64-bit data as two halves, the low one first: 0x1122334455667788 is passed
// as 0x55667788, then 0x11223344.
uint32_t CZovRawCanChannel::SetDriverFilter(const DriverFilter& f) {
    const uint32_t result = traffic_.canSetFilterJ2534_2(f.pass, f.maskId, uint32_t(f.maskData), uint32_t(f.maskData >> 32),
                                                         f.patternId, uint32_t(f.patternData),
                                                         uint32_t(f.patternData >> 32));
    return result ? Failed("canSetFilterJ2534_2", result) : 0;
}

// The id is the index of the first free slot, so ids are reused: with 0, 1 and 2 started and 1
// stopped, the next filter gets 1. A filter the driver refuses leaves its slot free.
uint32_t CZovRawCanChannel::StartFilter(const DriverFilter& filter, uint32_t* filterId) {
    auto free = std::find_if(filters_.begin(), filters_.end(), [](const FilterSlot& s) { return !s.used; });
    if (free == filters_.end()) return ERR_EXCEEDED_LIMIT;
    if (SetDriverFilter(filter) != 0) return ERR_FAILED;
    free->used = true;
    free->filter = filter;
    *filterId = uint32_t(free - filters_.begin());
    return 0;
}

uint32_t CZovRawCanChannel::StopMsgFilter(uint32_t filterId) {
    if (auto api = BackEnd()) return api->StopMsgFilter(filterId);
    if (filterId >= kMaxFilters || !filters_[filterId].used) return ERR_INVALID_MSG_ID;
    filters_[filterId].used = false;
    // The driver removes its filters only all at once: the others are set again.
    if (const uint32_t result = traffic_.canDeleteFilterJ2534_2(); result != 0) {
        Failed("canDeleteFilterJ2534_2", result);
        return ERR_FAILED;
    }
    // The filter of IOCTL 0x20002 goes back ahead of the slots. Their filters were started after
    // it, because setting it empties all slots.
    if (configFilter_ && SetDriverFilter(*configFilter_) != 0) return ERR_FAILED;
    for (const FilterSlot& slot : filters_)
        if (slot.used && SetDriverFilter(slot.filter) != 0) return ERR_FAILED;
    return 0;
}

// The records must go together with the driver's filters, or a later StopMsgFilter would set the
// old ones again.
uint32_t CZovRawCanChannel::ClearFilters() {
    for (FilterSlot& slot : filters_) slot.used = false;
    configFilter_.reset();
    return Checked("canDeleteFilterJ2534_2", traffic_.canDeleteFilterJ2534_2());
}
