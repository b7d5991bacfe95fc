/*
 * Takes an action from its raw arguments to a result code. Action copies the parameter record and
 * calls Dispatch, which checks size and record, applies the parameters, opens the channel if
 * needed and calls the handler for the code. Meanwhile a worker thread may send tester-present
 * frames over the same channel; its settings are shared under testerMutex_. The worker ends with
 * the action unless the session is being kept.
 */
#include "FenrowProtocol.h"

#include "Zov/UdsDownload/ZovUdsDownload.h"

#include <algorithm>

namespace Zov::UdsDownload {

namespace {

// Action codes.
constexpr uint32_t kPrepare = 0, kDownload = 1, kFinish = 2, kHoldSession = 3, kWait = 4, kPrepareList = 5,
                   kFinishDefault = 6, kWaitForEcu = 7, kScan = 8, kPrepareOwnKey = 9, kKeepSessionOn = 10,
                   kKeepSessionOff = 11, kNodeNames = 0x100, kReadIdentifier = 0x101, kWriteIdentifier = 0x102,
                   kRoutineControl = 0x103, kFileTransfer = 0x104;

// The action data sizes the dispatcher checks; false for an unknown code.
bool SizeOk(uint32_t code, uint32_t size, bool& known) {
    known = true;
    switch (code) {
        case kPrepare:
        case kPrepareOwnKey: return size == kPrepareSize;
        case kDownload: return size == 7 || size == 8;
        case kFinish:
        case kWait:
        case kFinishDefault: return size == 0;
        case kHoldSession:
        case kWaitForEcu: return size == kSessionSize;
        case kPrepareList: return size == kPrepareListSize;
        case kScan: return size == kScanSize;
        // The sizes of these codes are not checked; NeedsRecord covers those from 0x100 on by
        // demanding a record pointer.
        case kKeepSessionOn:
        case kKeepSessionOff:
        case kNodeNames:
        case kReadIdentifier:
        case kWriteIdentifier:
        case kRoutineControl:
        case kFileTransfer: return true;
        default: known = false; return false;
    }
}

// Codes whose record must be there whatever its announced size.
bool NeedsRecord(uint32_t code) { return code >= kNodeNames && code <= kFileTransfer; }

}  // namespace

CFenrowProtocol::CFenrowProtocol(const CanAccess& access, CanChannelTimings timings)
    : channel_(access, timings), client_(channel_) {}

CFenrowProtocol::~CFenrowProtocol() {
    // The worker is joined before the channel closes, so it cannot be sending on a channel that is
    // going away.
    StopTesterPresent();
    channel_.Close();
}

int32_t CFenrowProtocol::Action(uint32_t code, const char16_t* text, uint32_t baudRate, uint32_t net,
                                uint32_t timeValue, uint32_t paramsSize, const uint8_t* params, uint32_t dataSize,
                                void* data) {
    // Comes before the checks, so even a refused call discards the status of the previous action.
    ClearStatus();
    if (paramsSize != ActionCommParams::kSize) return kZovUdsBadValue;
    if (!params) return kZovUdsMissingArgument;
    // Once this succeeds, every return path must pass EndAction, which is why the real work sits
    // in Dispatch with its many early returns.
    if (!BeginAction()) return kZovUdsBadHandle;  // disconnected meanwhile
    std::copy(params, params + ActionCommParams::kSize, params_.raw);
    const int32_t r = Dispatch(code, text, baudRate, net, timeValue, dataSize, data);
    // keepSession_ outlives the action. While it is set the worker goes on sending between calls;
    // after kKeepSessionOff cleared it, this line is what stops the worker.
    if (!keepSession_) StopTesterPresent();
    EndAction();
    return r;
}

int32_t CFenrowProtocol::Dispatch(uint32_t code, const char16_t* text, uint32_t baudRate, uint32_t net,
                                  uint32_t timeValue, uint32_t dataSize, void* data) {
    bool known = false;
    const bool sizeOk = SizeOk(code, dataSize, known);
    if (!known) return kZovUdsUnknownAction;
    if (!sizeOk) return kZovUdsBadValue;
    // A null pointer is fine for an action without data, such as kWait with size 0, but not for
    // kReadIdentifier, even when its announced size is 0.
    if ((dataSize > 0 || NeedsRecord(code)) && !data) return kZovUdsMissingArgument;

    // Handled ahead of ApplyParameters, so releasing the session neither opens the channel nor
    // starts the worker again. Success has its own code here, not kZovUdsOk.
    if (code == kKeepSessionOff) {
        keepSession_ = false;
        QueueStep(0, 0);
        return kZovUdsSessionReleased;
    }
    auto* record = static_cast<uint8_t*>(data);
    // The single-service, scan and names actions refuse their records before the parameters
    // touch the channel.
    if (int32_t r = RecordRefusal(code, record)) return r;
    if (int32_t r = ApplyParameters(timeValue, baudRate, net)) return r;
    switch (code) {
        // ApplyParameters has already started the worker if the parameters ask for tester present;
        // the flag just makes Action leave it running.
        case kKeepSessionOn:
            keepSession_ = true;
            QueueStep(0, 0);
            return kZovUdsOk;
        case kWait: return Wait(timeValue);
        case kNodeNames: return NodeNames(record, timeValue, baudRate, net);
        case kReadIdentifier: return ReadIdentifier(record);
        case kWriteIdentifier: return WriteIdentifier(record);
        case kRoutineControl: return RoutineControl(record);
        case kFileTransfer: return FileTransfer(record);
        case kHoldSession:
            return SessionLoop(record[SessionRecord::kSession], Platform::LoadLE32(record + SessionRecord::kTotalTimeout),
                               timeValue, true, Platform::LoadLE32(record + SessionRecord::kHoldTime));
        case kWaitForEcu:
            return SessionLoop(record[SessionRecord::kSession], Platform::LoadLE32(record + SessionRecord::kTotalTimeout),
                               timeValue, false, 0);
        case kScan: return Scan(record, timeValue, baudRate, net);
        case kPrepare: return Prepare(record, false);
        case kPrepareOwnKey: return Prepare(record, true);
        case kPrepareList: return PrepareList(record);
        case kDownload: return Download(text, record, dataSize);
        case kFinish:
        // The two codes share one path: kFinish checks dependencies, kFinishDefault goes to the
        // default session instead. The step is queued on success alone.
        case kFinishDefault: {
            const int32_t r = Finish(code == kFinish, code == kFinishDefault);
            if (r == kZovUdsOk) QueueStep(0, 0);
            return r;
        }
        default: return kZovUdsUnknownAction;
    }
}

int32_t CFenrowProtocol::RecordRefusal(uint32_t code, const uint8_t* record) const {
    switch (code) {
        case kWriteIdentifier:
            if (!LoadPointer(record + WriteIdentifierRecord::kData)) return kZovUdsMissingArgument;
            if (Platform::LoadLE32(record + WriteIdentifierRecord::kLength) == 0) return kZovUdsTooSmall;
            return kZovUdsOk;
        case kRoutineControl: {
            if (!LoadPointer(record + RoutineRecord::kData) || !LoadPointer(record + RoutineRecord::kReply) ||
                !LoadPointer(record + RoutineRecord::kReplyLength))
                return kZovUdsMissingArgument;
            const uint8_t subFunction = record[RoutineRecord::kSubFunction];
            return subFunction == 0 || subFunction > 3 ? kZovUdsBadValue : kZovUdsOk;
        }
        case kFileTransfer: {
            const uint8_t mode = record[FileTransferRecord::kMode];
            // A path pointer is needed only when the path length is not 0, and a data function for
            // every mode but 2. Missing pointers are reported before a bad mode: mode 0 without a
            // function gives kZovUdsMissingArgument.
            if ((Platform::LoadLE32(record + FileTransferRecord::kPathLength) != 0 &&
                 !LoadPointer(record + FileTransferRecord::kPath)) ||
                (!LoadPointer(record + FileTransferRecord::kDataFunction) && mode != 2))
                return kZovUdsMissingArgument;
            return mode == 0 || mode > 5 ? kZovUdsBadValue : kZovUdsOk;
        }
        case kNodeNames: {
            const auto* count = static_cast<const uint32_t*>(LoadPointer(record + NodeNamesRecord::kCount));
            if (!count || !LoadPointer(record + NodeNamesRecord::kBuffer)) return kZovUdsMissingArgument;
            // Reads through the caller's pointer, so the null check above has to come first.
            return *count == 0 ? kZovUdsTooSmall : kZovUdsOk;
        }
        case kScan: return LoadPointer(record + ScanRecord::kResult) ? kZovUdsOk : kZovUdsMissingArgument;
        default: return kZovUdsOk;
    }
}

int32_t CFenrowProtocol::ApplyParameters(uint32_t timeValue, uint32_t baudRate, uint32_t net) {
    if (params_.TesterPresentOn())
        StartTesterPresent();
    else
        StopTesterPresent();
    // A channel open at 500000 is closed when the action asks for 250000 or another net, and
    // opened anew at the end; with the same values it stays open across actions.
    if (channel_.IsOpen() && (baudRate != openBaudRate_ || net != openNet_)) channel_.Close();

    client_.SetResponseTimeoutOverride(timeValue);
    client_.SetPadding(params_.PaddingOn(), params_.PaddingByte());
    client_.SetSeparationTimes(params_.StminRequested(), params_.StminKept());

    // Set on every action and ahead of Open, so a channel that stays open gets the new values as
    // well.
    channel_.SetFilterValue(params_.FilterValue());
    channel_.SetFilterMask(params_.FilterMask());
    channel_.SetEcuAddressIfUnresolved(params_.EcuAddress());
    channel_.SetOwnIdentity(params_.OwnName(), params_.OwnAddress());
    channel_.SetPriority(params_.PriorityIdentifier());

    if (channel_.IsOpen()) return kZovUdsOk;
    // Noted even if Open then fails; the comparison above counts only while the channel is open.
    openBaudRate_ = baudRate;
    openNet_ = net;
    return channel_.Open(net, baudRate);
}

int32_t CFenrowProtocol::Reopen(uint32_t timeValue, uint32_t baudRate, uint32_t net) {
    // Without the close, ApplyParameters would find the channel open and return before reaching
    // Open.
    channel_.Close();
    return ApplyParameters(timeValue, baudRate, net);
}

int32_t CFenrowProtocol::MapResult(int clientResult) {
    if (clientResult == kUdsOk) return kZovUdsOk;
    // Other failures keep their number above a base: client result 0x22 becomes
    // kZovUdsNegativeBase + 0x22.
    if (clientResult != kUdsTransport) return kZovUdsNegativeBase + clientResult;
    switch (const int error = client_.LastTransportError()) {
        case kTpFunctionalTooLong: return kZovUdsFunctionalTooLong;
        case kTpSendTimeout:
        // Silence is a plain timeout when exactly one node matched; with none or several matches
        // the caller learns that the target was not unique.
        case kTpNoAnswer: return channel_.MatchCount() == 1 ? kZovUdsTimeout : kZovUdsNoAnswerNotUnique;
        case kTpAborted: return kZovUdsAborted;
        default: return kZovUdsTransportBase + error;
    }
}

void CFenrowProtocol::StartTesterPresent() {
    {
        // The worker reads these copies and not params_, which Action overwrites without this
        // lock. A running worker picks up a new interval at its next look.
        std::lock_guard lock(testerMutex_);
        testerOn_ = true;
        testerInterval_ = params_.TesterPresentInterval();
        testerPadding_ = params_.PaddingOn();
        testerPaddingByte_ = params_.PaddingByte();
    }
    // testerOn_ has to be true by now, or the loop would end at once.
    testerPresent_.Start([this] { TesterPresentLoop(); });
}

void CFenrowProtocol::StopTesterPresent() {
    {
        std::lock_guard lock(testerMutex_);
        testerOn_ = false;
    }
    testerCv_.notify_all();
    // Joined with the mutex released, because the worker must take it again to leave its wait;
    // holding it here would deadlock.
    testerPresent_.Join();
}

void CFenrowProtocol::TesterPresentLoop() {
    // The worker looks at the time every 10 ms and sends once the interval has passed since the
    // last send; a frame the channel could not send is tried again every millisecond while tester
    // present stays on.
    constexpr auto kLook = std::chrono::milliseconds(10);
    constexpr auto kRetryPause = std::chrono::milliseconds(1);
    std::unique_lock lock(testerMutex_);
    // Counting from now means the first frame goes out after one interval, not at once.
    auto last = Clock::now();
    while (testerOn_) {
        if (testerCv_.wait_for(lock, kLook, [this] { return !testerOn_; })) break;
        const auto interval = std::chrono::milliseconds(testerInterval_);
        // With an interval of 25 ms the looks at about 10 and 20 ms pass by and the one at about
        // 30 ms sends.
        if (Clock::now() - last < interval) continue;
        // TesterPresent with its positive answer suppressed, functionally addressed.
        CanFrame frame;
        frame.id = MakeId(0, kTypeFunctional, CISO15765::kLogicalEcu, CISO15765::kLogicalTester);
        // An ISO 15765-2 single frame: 02 announces two payload bytes, 3E is the service, and bit
        // 7 of 80 suppresses the positive answer.
        frame.data[0] = 0x02;
        frame.data[1] = 0x3E;
        frame.data[2] = 0x80;
        frame.length = 3;
        // With padding byte 55 the frame becomes 02 3E 80 55 55 55 55 55 and its length 8; without
        // padding it stays 3.
        if (testerPadding_) {
            std::fill(frame.data + 3, frame.data + 8, testerPaddingByte_);
            frame.length = 8;
        }
        // Each try waits at most a look for the channel's address claim.
        lock.unlock();
        // Sent without the mutex, so StopTesterPresent and StartTesterPresent need not wait for
        // the channel.
        int r = channel_.Send(frame, Clock::now() + kLook);
        lock.lock();
        while (r != CCanChannel::kSent && testerOn_) {
            if (testerCv_.wait_for(lock, kRetryPause, [this] { return !testerOn_; })) break;
            lock.unlock();
            r = channel_.Send(frame, Clock::now() + kLook);
            lock.lock();
        }
        // Taken after the last try, so time spent on retries does not shorten the next interval.
        last = Clock::now();
    }
}

}  // namespace Zov::UdsDownload
