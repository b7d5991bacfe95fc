// The actions that find and hold an ECU, scan the bus and transfer files.

#include "FenrowProtocol.h"

#include "Zov/J2534/DiagAnswer.h"
#include "Zov/UdsDownload/ZovUdsDownload.h"

#include <algorithm>
#include <map>

namespace Zov::UdsDownload {

namespace {
constexpr uint32_t kStepSessionLoop = 2;
constexpr uint32_t kStepFileTransfer = 12;
// The status a listed node keeps in the scan result when no answer from its address was stored.
constexpr int32_t kScanNoAnswer = 134;
constexpr uint8_t kScanService = 0x10;  // DiagnosticSessionControl
// The largest TransferData payload one transport message carries (SID and counter take 2).
constexpr uint32_t kSessionMaxTransferPayload = 4093;

uint64_t ElapsedMs(Clock::time_point since) {
    return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}
}  // namespace

// Repeats the session request until an answer, the total time-out or an abort ends it. Without
// hold the first positive answer decides; with hold the requests go on after it for holdTime.
// Failures other than an abort just lead to the next request. The loop is left only by break, so
// that the time-outs changed here are put back below.
int32_t CFenrowProtocol::SessionLoop(uint8_t session, uint32_t totalTimeout, uint32_t answerTimeout, bool hold,
                                     uint32_t holdTime) {
    if (hold) channel_.StartLearnMode();
    const uint32_t keptFunctional = client_.FunctionalTimeout();
    const uint32_t keptOverride = client_.ResponseTimeoutOverride();
    // An answer time-out of 0 would send requests back to back: the usual time-out applies.
    if (answerTimeout != 0) {
        client_.SetFunctionalTimeout(answerTimeout);
        client_.SetResponseTimeoutOverride(answerTimeout);
    }
    QueueStep(kStepSessionLoop, 0);
    const auto start = Clock::now();
    // A totalTimeout of 0 means no limit; the flag also keeps it from being used as a divisor
    // below.
    bool useTotal = totalTimeout != 0;
    bool answered = false;
    Clock::time_point firstAnswer{};
    int32_t result = kZovUdsOk;
    for (;;) {
        if (AbortRequested()) {
            result = kZovUdsAborted;
            break;
        }
        const int r = client_.DiagnosticSessionControl(session, nullptr, nullptr, false);
        if (r == kUdsOk) {
            if (!hold) {
                // An answer alone is not enough: with two nodes matching the filter it is not
                // certain which one is meant, so the result is kZovUdsNotUnique.
                result = channel_.MatchCount() == 1 ? kZovUdsOk : kZovUdsNotUnique;
                break;
            }
            // No hold time: the first positive answer ends the loop with kZovUdsOk.
            if (holdTime == 0) break;
            if (!answered) {
                answered = true;
                firstAnswer = Clock::now();
                // The total time-out limits only the search for the first answer. With
                // totalTimeout 5000, holdTime 2000 and a first answer after 4000 ms, the requests
                // go on past 5000, up to the first positive answer later than about 6000 ms.
                useTotal = false;
            } else if (ElapsedMs(firstAnswer) > holdTime) {
                break;
            }
        } else if (r == kUdsTransport && client_.LastTransportError() == kTpAborted) {
            // An abort during a request shows up as a transport error, so it is told apart here
            // from an ECU that did not answer, which is asked again.
            result = kZovUdsAborted;
            break;
        }
        if (useTotal) {
            const uint64_t elapsed = ElapsedMs(start);
            QueueStep(kStepSessionLoop, uint32_t(std::min<uint64_t>(100, elapsed * 100 / totalTimeout)));
            if (elapsed >= totalTimeout) {
                result = kZovUdsTimeout;
                break;
            }
        }
    }
    client_.SetFunctionalTimeout(keptFunctional);
    client_.SetResponseTimeoutOverride(keptOverride);
    // The ECU taken in learn mode counts for this action only.
    if (hold) channel_.ForgetEcu();
    return result;
}

// Sends one functional session request and gathers the answers of the bus nodes for timeValue ms.
// The result has one entry for each node known before the request went out; an answer from another
// address is dropped.
int32_t CFenrowProtocol::Scan(uint8_t* record, uint32_t timeValue, uint32_t baudRate, uint32_t net) {
    auto* result = static_cast<uint8_t*>(LoadPointer(record + ScanRecord::kResult));
    if (int32_t r = Reopen(timeValue, baudRate, net)) return r;

    CanFrame frame;
    frame.id = MakeId(0, kTypeFunctional, CISO15765::kLogicalEcu, CISO15765::kLogicalTester);
    // A single frame written by hand: 0x02 is the number of payload bytes, the service and the
    // session.
    frame.data[0] = 0x02;
    frame.data[1] = kScanService;
    frame.data[2] = record[ScanRecord::kSession];
    frame.length = 3;
    if (params_.PaddingOn()) {
        std::fill(frame.data + 3, frame.data + 8, params_.PaddingByte());
        frame.length = 8;
    }
    CCanChannel::Node nodes[256];
    size_t listed = 0;
    channel_.NodeList(nodes, 256, &listed);
    // Checked before anything is sent: the entries below are written without a further check
    // against the host's room.
    if (listed > Platform::LoadLE32(record + ScanRecord::kCount)) return kZovUdsTooSmall;

    // Lifts the channel's ECU filter, which would drop the answers of other nodes. It is set
    // before the send so that a quick answer is not lost, and must be taken back on each way out.
    channel_.SetAcceptAll(true);
    if (channel_.Send(frame, Clock::now() + std::chrono::seconds(1)) != CCanChannel::kSent) {
        channel_.SetAcceptAll(false);
        return kZovUdsNoSession;
    }
    // The last answer of each sender to the session request.
    std::map<uint8_t, CanFrame> answers;
    const auto until = Clock::now() + std::chrono::milliseconds(timeValue);
    CanFrame in;
    while (!AbortRequested()) {
        // ReadUntil gets no abort flag here, so short steps of at most 50 ms let the loop look at
        // AbortRequested in between.
        const auto step = std::min(until, Clock::now() + std::chrono::milliseconds(50));
        const auto w = channel_.ReadUntil(in, step, nullptr);
        if (w == CCanChannel::Wait::kFrame) {
            // Single frames: the six-byte positive answer, or a negative response with any code
            // (response pending too: each node's last answer counts).
            const bool positive =
                in.length >= 7 && in.data[0] == 0x06 && in.data[1] == J2534::PositiveResponseSid(kScanService);
            const bool negative =
                in.length >= 4 && in.data[0] == 0x03 && J2534::ClassifyAnswer(in.data + 1, 3).NegativeFor(kScanService);
            // Keyed by the sender, so a later answer replaces an earlier one: 03 7F 10 78 followed
            // by 06 50 03 00 32 01 F4 leaves the positive one.
            if (positive || negative) answers[IdSource(in.id)] = in;
        } else if (Clock::now() >= until) {
            break;
        }
    }
    channel_.SetAcceptAll(false);
    if (AbortRequested()) return kZovUdsAborted;

    for (size_t i = 0; i < listed; ++i) {
        uint8_t* entry = result + i * ScanRecord::kEntrySize;
        uint32_t p2 = 0, p2Star = 0;
        int32_t status = kScanNoAnswer;
        if (auto it = answers.find(nodes[i].address); it != answers.end()) {
            const uint8_t* d = it->second.data;
            if (const J2534::DiagAnswer answer = J2534::ClassifyAnswer(d + 1, 3); answer.IsNegative()) {
                // A negative response carries no timing, so fixed values stand in the entry, and
                // the status tells the response code.
                p2 = 50;
                p2Star = 5000;
                status = kZovUdsNegativeBase + answer.code;
            } else {
                // Both times are sent high byte first, the second in units of 10 ms: 06 50 03 00
                // 32 01 F4 gives 0x0032 = 50 ms and 0x01F4 = 500, times 10 = 5000 ms.
                p2 = uint32_t(d[3]) << 8 | d[4];
                p2Star = (uint32_t(d[5]) << 8 | d[6]) * 10;
                status = 0;
            }
        }
        Platform::StoreLE64(entry, nodes[i].name);
        Platform::StoreLE32(entry + 8, p2);
        Platform::StoreLE32(entry + 12, p2Star);
        Platform::StoreLE32(entry + 16, uint32_t(status));
        entry[20] = nodes[i].address;
    }
    Platform::StoreLE32(record + ScanRecord::kCount, uint32_t(listed));
    return kZovUdsOk;
}

int32_t CFenrowProtocol::FileTransfer(uint8_t* record) {
    const uint8_t mode = record[FileTransferRecord::kMode];
    const auto* path = static_cast<const uint8_t*>(LoadPointer(record + FileTransferRecord::kPath));
    const uint32_t pathLength = Platform::LoadLE32(record + FileTransferRecord::kPathLength);
    const auto data = reinterpret_cast<ZovUdsFileData>(LoadPointer(record + FileTransferRecord::kDataFunction));

    QueueStep(kStepFileTransfer, 0);
    uint64_t uncompressed = Platform::LoadLE64(record + FileTransferRecord::kUncompressed);
    uint64_t compressed = Platform::LoadLE64(record + FileTransferRecord::kCompressed);
    // The request overwrites compressed with the ECU's value, while the host's own one is still
    // needed as the room it has for a read.
    const uint64_t hostCompressed = compressed;
    uint32_t maxBlock = 0;
    if (int r = client_.RequestFileTransfer(mode, uint16_t(pathLength), path, record[FileTransferRecord::kDataFormat],
                                            record[FileTransferRecord::kSizeLength], &uncompressed, &compressed,
                                            &maxBlock))
        return MapResult(r);
    // Stored before the size check, so the host finds the size it needs in the record even when
    // the result is kZovUdsTooSmall.
    Platform::StoreLE64(record + FileTransferRecord::kUncompressed, uncompressed);
    Platform::StoreLE64(record + FileTransferRecord::kCompressed, compressed);
    // Mode 2 moves no data, so neither blocks nor a transfer exit follow.
    if (mode == 2) return kZovUdsOk;
    const bool reading = mode == 4 || mode == 5;
    if (reading && compressed > hostCompressed) return kZovUdsTooSmall;
    // The block length must leave room for data; a block sent must fit one message. What the ECU
    // sends back fits one message whatever its maximum says.
    if (maxBlock < 3 || (!reading && maxBlock - 2 > kSessionMaxTransferPayload))
        return kZovUdsNegativeBase + kUdsFormat;
    // maxBlock counts the service and the counter byte too: 1026 leaves 1024 bytes of data. When
    // reading, 65535 is cut to 4093.
    const uint32_t block = std::min(maxBlock - 2, kSessionMaxTransferPayload);

    std::vector<uint8_t> buffer(block);
    const uint64_t total = compressed;
    uint64_t moved = 0;
    // The first block is number 1; being 8 bits wide, the counter goes from 255 on to 0.
    uint8_t counter = 1;
    while (moved < total) {
        uint32_t length = block;
        if (!reading) {
            // The host's function gets the room in length and puts the number of bytes it filled
            // in there. An empty block is refused because moved would not advance.
            if (data(buffer.data(), &length) != 0 || length > block || length == 0) return kZovUdsNoSession;
            if (int r = client_.TransferDataToEcu(counter, buffer.data(), length)) return MapResult(r);
        } else {
            if (int r = client_.TransferDataFromEcu(counter, buffer.data(), &length)) return MapResult(r);
            // An empty block would never end the transfer.
            if (length == 0) return kZovUdsNegativeBase + kUdsFormat;
            // The function gets a copy, so a value it writes back cannot change how far moved
            // advances.
            uint32_t given = length;
            if (data(buffer.data(), &given) != 0) return kZovUdsNoSession;
        }
        ++counter;
        moved += length;
        // total is not 0 inside the loop, so the division holds. The last block may carry moved
        // past total, hence the cut to 100.
        QueueStep(kStepFileTransfer, uint32_t(std::min<uint64_t>(moved, total) * 100 / total));
    }
    return MapResult(client_.RequestTransferExit());
}

}  // namespace Zov::UdsDownload
