// The flash sequence: prepare (extended session, preconditions, silencing the bus, programming
// session, unlocking, fingerprint), download (image, erase, transfer, memory check) and finish
// (dependency check, reset, bus back to normal).

#include "FenrowProtocol.h"

#include "Zov/Platform/Text.h"
#include "Zov/UdsDownload/ZovUdsDownload.h"

#include <algorithm>
#include <ctime>
#include <string_view>

namespace Zov::UdsDownload {

namespace {

// Status step codes.
constexpr uint32_t kStepPrepareList = 2, kStepDtcOff = 4, kStepCommunication = 5, kStepSession = 6, kStepSeed = 7,
                   kStepKey = 8, kStepFingerprint = 9, kStepDownload = 10, kStepErase = 11, kStepTransfer = 12,
                   kStepMemoryCheck = 13, kStepDependencies = 14, kStepReset = 15;

// The routine identifiers travel high byte first, since RoutineControl writes them with U16.
constexpr uint16_t kRoutinePreconditions = 0x0203;
constexpr uint16_t kRoutineCheckMemory = 0x0202;
constexpr uint16_t kRoutineDependencies = 0xFF01;
constexpr uint16_t kFingerprintIdentifier = 0xF15A;
// Unlock derives everything from this level: 0x11 asks for the seed, 0x12 sends the key, and the
// key function gets index (17 - 17) / 2 = 0.
constexpr uint8_t kProgrammingLevel = 0x11;
// The largest TransferData payload one transport message carries (SID and counter take 2).
constexpr uint32_t kMaxTransferPayload = 4093;
// The longest image path taken from the host, in UTF-16 units.
constexpr size_t kMaxPathUnits = 4096;

// Keeps the last two decimal digits, one per nibble: 47 gives 0x47, and a four-digit year such as
// 2047 gives 0x47 as well.
uint8_t Bcd(int value) { return uint8_t((value / 10 % 10) << 4 | value % 10); }

}  // namespace

// Passes suppress as false, so silence counts as a transport error. With `physical` false the
// request goes out only once; a physical one is repeated by Exchange when no answer comes.
int CFenrowProtocol::SimpleRequest(std::initializer_list<uint8_t> bytes, bool physical) {
    UdsMessage record;
    record.Assign(bytes.begin(), uint32_t(bytes.size()));
    return client_.Exchange(record, false, physical);
}

// Starts a routine and demands exactly one status byte in reply, 0 meaning success. Transport
// errors and negative responses go through MapResult, so the caller can tell them from a routine
// that ran and reported a failure.
int32_t CFenrowProtocol::CheckedRoutine(uint16_t routine, const uint8_t* option, uint32_t length) {
    uint8_t status[UdsMessage::kCapacity];
    uint32_t statusLength = sizeof status;
    const int r = client_.RoutineControl(0x01, routine, option, length, status, &statusLength);
    if (r != kUdsOk) return MapResult(r);
    if (statusLength != 1) return kZovUdsRoutineLength;
    return status[0] == 0 ? kZovUdsOk : kZovUdsRoutineStatus;
}

// Needs an odd level. The same four bytes first receive the seed, are then handed to the key
// function and are finally sent as the key, so that function has to put its result in place.
int32_t CFenrowProtocol::Unlock(uint8_t level, void* keyFunction) {
    QueueStep(kStepSeed, 0);
    uint8_t value[4] = {};
    if (int r = client_.SecurityAccess(level, value)) return MapResult(r);
    QueueStep(kStepKey, 0);
    const auto key = reinterpret_cast<ZovUdsKeyFunction>(keyFunction);
    // The host function gets an index instead of the level: 0x11 gives 0, 0x13 gives 1. A return
    // of 0 stops here, before any key is sent to the ECU.
    if (key(uint32_t((int(level) - 17) / 2), 4, value) == 0) return kZovUdsNegativeBase + kUdsKeyRefused;
    QueueStep(kStepKey, 50);
    return MapResult(client_.SecurityAccess(uint8_t(level + 1), value));
}

// Writes nine bytes: the local date as three BCD bytes, then the six bytes of FingerprintTail.
int32_t CFenrowProtocol::Fingerprint() {
    QueueStep(kStepFingerprint, 0);
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // tm_year counts from 1900 and tm_mon from 0, hence the corrections; Bcd then drops the
    // century.
    uint8_t data[9] = {Bcd(local.tm_year + 1900), Bcd(local.tm_mon + 1), Bcd(local.tm_mday)};
    std::copy(params_.FingerprintTail(), params_.FingerprintTail() + 6, data + 3);
    return MapResult(client_.WriteDataByIdentifier(kFingerprintIdentifier, data, sizeof data));
}

// The order matters: the arguments are checked before anything is sent, the bus is silenced before
// the programming session, and unlocking follows the last session change because a session change
// locks an ECU again. The first failure ends the sequence.
int32_t CFenrowProtocol::Prepare(const uint8_t* record, bool ownKeyAction) {
    // Both forms take the key function from the host: the library has no key computation of its
    // own to offer.
    void* key = LoadPointer(record + PrepareRecord::kKey);
    if (!key) return kZovUdsMissingArgument;
    const uint32_t optionLength = Platform::LoadLE32(record + PrepareRecord::kOptionLength);
    auto* hostOption = static_cast<uint8_t*>(LoadPointer(record + PrepareRecord::kOption));
    if (optionLength > UdsMessage::kCapacity) return kZovUdsBadValue;
    // A null option pointer is accepted when the length is 0 or when zeros are sent in its place.
    if (optionLength != 0 && !hostOption && !ownKeyAction) return kZovUdsMissingArgument;
    // Action 9 sends zeros as the option record, as many as the record announces.
    std::vector<uint8_t> option(optionLength, 0);
    if (!ownKeyAction && optionLength) std::copy(hostOption, hostOption + optionLength, option.begin());

    // With the flag set, SessionLoop handles the extended session under the two timeouts from the
    // record, and its result is returned unmapped. Otherwise one functional request decides.
    if (record[PrepareRecord::kWaitFlag] == 1) {
        if (int32_t r = SessionLoop(0x03, Platform::LoadLE32(record + PrepareRecord::kTotalTimeout),
                                    Platform::LoadLE32(record + PrepareRecord::kAnswerTimeout), false, 0))
            return r;
    } else if (int r = client_.DiagnosticSessionControl(0x03, nullptr, nullptr, false)) {
        return MapResult(r);
    }

    // Programming preconditions: the ECU's status record is handed to the host to judge.
    uint8_t status[UdsMessage::kCapacity];
    // Carries the buffer size in and the number of status bytes out.
    uint32_t statusLength = sizeof status;
    if (int r = client_.RoutineControl(0x01, kRoutinePreconditions, option.data(), optionLength, status, &statusLength))
        return MapResult(r);
    // The host buffer is optionLength bytes long, which bounds the copy: six status bytes with an
    // option length of 4 deliver four. A shorter status leaves the remaining host bytes as they
    // were.
    if (!ownKeyAction && hostOption) std::copy(status, status + std::min(statusLength, optionLength), hostOption);

    // Fault recording is switched off before normal communication, so that nodes don't store
    // faults for messages that go missing. Finish undoes the two in reverse order.
    QueueStep(kStepDtcOff, 0);
    if (int r = SimpleRequest({0x85, 0x02}, false)) return MapResult(r);
    QueueStep(kStepCommunication, 0);
    if (int r = SimpleRequest({0x28, 0x01, 0x01}, false)) return MapResult(r);
    QueueStep(kStepSession, 0);
    // Sent physically, so only the addressed ECU enters the programming session; its answer also
    // sets the timing for the requests that follow.
    if (int r = client_.DiagnosticSessionControl(0x02, nullptr, nullptr, true)) return MapResult(r);
    if (int32_t r = Unlock(kProgrammingLevel, key)) return r;
    return Fingerprint();
}

// A variant of Prepare without the wait loop and the precondition routine; the session list and
// the security level come from the record.
int32_t CFenrowProtocol::PrepareList(const uint8_t* record) {
    void* key = LoadPointer(record + PrepareListRecord::kKey);
    if (!key) return kZovUdsMissingArgument;
    QueueStep(kStepPrepareList, 0);
    if (int r = client_.DiagnosticSessionControl(0x03, nullptr, nullptr, false)) return MapResult(r);
    QueueStep(kStepDtcOff, 0);
    if (int r = SimpleRequest({0x85, 0x02}, false)) return MapResult(r);
    QueueStep(kStepCommunication, 0);
    if (int r = SimpleRequest({0x28, 0x01, 0x01}, false)) return MapResult(r);
    QueueStep(kStepSession, 0);
    // A zero byte ends the list early: 0x02, 0x00 requests one session, and a leading zero
    // requests none.
    for (uint32_t i = 0; i < PrepareListRecord::kSessionCount; ++i) {
        const uint8_t session = record[PrepareListRecord::kSessions + i];
        if (session == 0) break;
        if (int r = client_.DiagnosticSessionControl(session, nullptr, nullptr, true)) return MapResult(r);
    }
    if (int32_t r = Unlock(record[PrepareListRecord::kLevel], key)) return r;
    return Fingerprint();
}

// The image is loaded and checked before the first request, so an unreadable file fails while the
// flash is still untouched.
int32_t CFenrowProtocol::Download(const char16_t* text, const uint8_t* record, uint32_t size) {
    if (!text) return kZovUdsMissingArgument;
    QueueStep(kStepDownload, 0);
    std::u16string_view wide(text, std::char_traits<char16_t>::length(text));
    if (wide.size() > kMaxPathUnits) return kZovUdsImageUnreadable;
    std::string path;
    if (!Platform::TryUtf16ToUtf8(wide, path)) return kZovUdsImageUnreadable;

    ImageLoadOptions options;
    options.fill = record[DownloadRecord::kFill];
    options.blockSize = Platform::LoadLE32(record + DownloadRecord::kBlockSize);
    options.padEnd = record[DownloadRecord::kPadEnd] != 0;
    CHexFileFormat format;
    image_.clear();
    if (format.Load(image_, options, path) != kImageOk) return kZovUdsImageUnreadable;
    uint64_t total = 0;
    for (const auto& s : image_) total += s.bytes.size();
    if (total == 0) return kZovUdsImageUnreadable;  // nothing to flash
    // Segments come sorted by start; overlapping ones may end before a lower one.
    imageStart_ = image_.front().start;
    uint64_t highestEnd = 0;
    for (const auto& s : image_) highestEnd = std::max(highestEnd, s.End());
    imageSpan_ = highestEnd - imageStart_ + 1;

    // Erase unless the identifier says not to.
    if (size == 7) {
        const uint8_t id = record[DownloadRecord::kErase];
        if ((id & 0x80) == 0) {
            QueueStep(kStepErase, 0);
            const uint8_t option[] = {0x01, id};
            if (int32_t r = CheckedRoutine(kRoutineEraseMemory, option, sizeof option)) return r;
        }
    } else {
        const uint16_t id = Platform::LoadLE16(record + DownloadRecord::kErase);
        // Identifiers 600 to 699 skip the erase. 599 is read low byte first but sent high byte
        // first, as 0x02, 0x02, 0x57.
        if (id < 600 || id > 699) {
            QueueStep(kStepErase, 0);
            const uint8_t option[] = {0x02, uint8_t(id >> 8), uint8_t(id)};
            if (int32_t r = CheckedRoutine(kRoutineEraseMemory, option, sizeof option)) return r;
        }
    }

    QueueStep(kStepTransfer, 0);
    uint64_t done = 0;
    // Progress is queued only when the whole percentage rises, which keeps small blocks from
    // flooding the host with equal steps.
    uint32_t highest = 0;
    for (const auto& segment : image_) {
        uint32_t maxBlock = 0;
        if (int r = client_.RequestDownload(segment.start, uint32_t(segment.bytes.size()), &maxBlock))
            return MapResult(r);
        // A block length of 0 would never end; one above a message is not ours to send.
        if (maxBlock == 0 || maxBlock > 4096) return kZovUdsNoSession;
        const uint32_t block = std::min(maxBlock, kMaxTransferPayload);
        // Each segment is a download of its own, so the counter restarts at 1; it wraps from 255
        // to 0 in a long segment.
        uint8_t counter = 1;
        for (size_t offset = 0; offset < segment.bytes.size();) {
            // The last block takes what is left: 10000 bytes in blocks of 4093 go as 4093, 4093
            // and 1814.
            const uint32_t n = uint32_t(std::min<size_t>(block, segment.bytes.size() - offset));
            if (int r = client_.TransferDataToEcu(counter, segment.bytes.data() + offset, n)) return MapResult(r);
            ++counter;
            offset += n;
            done += n;
            const uint32_t percent = uint32_t(done * 100 / total);
            if (percent > highest) {
                highest = percent;
                QueueStep(kStepTransfer, percent);
            }
        }
        if (int r = client_.RequestTransferExit()) return MapResult(r);
    }

    QueueStep(kStepMemoryCheck, 0);
    const uint32_t span = uint32_t(imageSpan_);
    // 0x44 announces four bytes each for address and length, as in RequestDownload. One check
    // spans all segments, including the gaps between them.
    const uint8_t check[] = {0x44,
                             uint8_t(imageStart_ >> 24),
                             uint8_t(imageStart_ >> 16),
                             uint8_t(imageStart_ >> 8),
                             uint8_t(imageStart_),
                             uint8_t(span >> 24),
                             uint8_t(span >> 16),
                             uint8_t(span >> 8),
                             uint8_t(span)};
    return CheckedRoutine(kRoutineCheckMemory, check, sizeof check);
}

// Sends every request even after a failure, so the reset and the return to normal bus traffic are
// still attempted. `kept` holds the first failure, and later ones don't replace it.
int32_t CFenrowProtocol::Finish(bool checkDependencies, bool defaultSession) {
    int32_t kept = kZovUdsOk;
    if (checkDependencies) {
        QueueStep(kStepDependencies, 0);
        kept = CheckedRoutine(kRoutineDependencies, nullptr, 0);
        // A timeout gets a code of its own here and at the reset, so the host can tell which step
        // went unanswered.
        if (kept == kZovUdsTimeout) kept = kZovUdsDependencyUnanswered;
    }
    QueueStep(kStepReset, 0);
    if (int r = SimpleRequest({0x11, 0x01}, true); r != kUdsOk && kept == kZovUdsOk) {
        kept = MapResult(r);
        if (kept == kZovUdsTimeout) kept = kZovUdsResetUnanswered;
    }
    // The other nodes need not answer the functional requests: a missing answer is no failure.
    const auto functional = [&](int r) {
        // The request has already run as the argument, so LastTransportError still describes it
        // here.
        if (r == kUdsOk || kept != kZovUdsOk) return;
        if (r == kUdsTransport && client_.LastTransportError() == kTpNoAnswer) return;
        kept = MapResult(r);
        if (kept == kZovUdsTimeout) kept = kZovUdsOk;
    };
    // Communication returns before fault recording, so messages still missing are not stored as
    // faults.
    functional(SimpleRequest({0x28, 0x00, 0x01}, false));
    functional(SimpleRequest({0x85, 0x01}, false));
    if (defaultSession) functional(client_.DiagnosticSessionControl(0x01, nullptr, nullptr, false));
    return kept;
}

}  // namespace Zov::UdsDownload
