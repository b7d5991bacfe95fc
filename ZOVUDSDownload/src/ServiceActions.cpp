// The actions that wait, list the bus nodes and run single services for the host.

#include "FenrowProtocol.h"

#include "Zov/UdsDownload/ZovUdsDownload.h"

#include <algorithm>
#include <cstring>

namespace Zov::UdsDownload {

// Ends with the abort code or the time-out code, never with kZovUdsOk. A timeValue of 0 sets no
// limit: the hour-long waits follow one another until WaitUnlessAborted reports the abort.
int32_t CFenrowProtocol::Wait(uint32_t timeValue) {
    constexpr auto kTick = std::chrono::milliseconds(10);
    QueueStep(0, 0);
    const auto start = Clock::now();
    if (timeValue == 0) {
        while (WaitUnlessAborted(Clock::now() + std::chrono::hours(1))) {
        }
        return kZovUdsAborted;
    }
    for (;;) {
        if (!WaitUnlessAborted(Clock::now() + kTick)) return kZovUdsAborted;
        // 64 bits keep elapsed * 100 from overflowing; in 32 bits that would happen after
        // 42,949,672 ms, about twelve hours.
        const uint64_t elapsed =
            uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
        // With a timeValue of 2000 and 500 ms elapsed the progress is 25. A tick can end past the
        // limit: 110 ms of 100 would give 110, so the value is cut to 100.
        QueueStep(0, uint32_t(std::min<uint64_t>(100, elapsed * 100 / timeValue)));
        // Its time having passed ends the wait with the time-out code, whether or not the
        // channel's address claim has finished meanwhile.
        if (elapsed >= timeValue) return kZovUdsTimeout;
    }
}

// *count comes in as the number of entries the host's buffer can hold, so the host must set it
// before the call. A failed Reopen leaves both it and the buffer untouched.
int32_t CFenrowProtocol::NodeNames(uint8_t* record, uint32_t timeValue, uint32_t baudRate, uint32_t net) {
    auto* count = static_cast<uint32_t*>(LoadPointer(record + NodeNamesRecord::kCount));
    auto* buffer = static_cast<uint8_t*>(LoadPointer(record + NodeNamesRecord::kBuffer));
    if (int32_t r = Reopen(timeValue, baudRate, net)) return r;
    QueueStep(0, 0);
    CCanChannel::Node nodes[256];
    size_t listed = 0;
    channel_.NodeList(nodes, 256, &listed);
    const uint64_t own = params_.OwnName();
    uint32_t written = 0;
    // written advances apart from i, so leaving out the library's own NAME makes no gap: of the
    // nodes A, own, B the entries 0 and 1 hold A and B.
    for (size_t i = 0; i < listed && written < *count; ++i) {
        if (nodes[i].name == own) continue;
        uint8_t* entry = buffer + size_t(written) * NodeNamesRecord::kEntrySize;
        // Bytes of the entry that are not set below reach the host as 0.
        std::memset(entry, 0, NodeNamesRecord::kEntrySize);
        Platform::StoreLE64(entry, nodes[i].name);
        entry[26] = nodes[i].address;
        entry[27] = 1;
        ++written;
    }
    *count = uint32_t(listed);
    return kZovUdsOk;
}

// The data reaches the host through the status queue, not through the record, and nothing is
// queued on failure. length goes in as the room in buffer and comes back as the number of bytes
// read.
int32_t CFenrowProtocol::ReadIdentifier(const uint8_t* record) {
    constexpr uint32_t kBufferSize = 4000;
    uint8_t buffer[kBufferSize];
    uint32_t length = kBufferSize;
    const int r = client_.ReadDataByIdentifier(Platform::LoadLE16(record + ReadIdentifierRecord::kIdentifier), buffer,
                                               &length);
    if (r != kUdsOk) return MapResult(r);
    QueueStatus(buffer, length);
    return kZovUdsOk;
}

int32_t CFenrowProtocol::WriteIdentifier(const uint8_t* record) {
    const uint16_t identifier = Platform::LoadLE16(record + WriteIdentifierRecord::kIdentifier);
    const uint32_t length = Platform::LoadLE32(record + WriteIdentifierRecord::kLength);
    const auto* data = static_cast<const uint8_t*>(LoadPointer(record + WriteIdentifierRecord::kData));
    QueueStep(0, 0);
    return MapResult(client_.WriteDataByIdentifier(identifier, data, length));
}

int32_t CFenrowProtocol::RoutineControl(const uint8_t* record) {
    const uint16_t routine = Platform::LoadLE16(record + RoutineRecord::kRoutine);
    const uint8_t subFunction = record[RoutineRecord::kSubFunction];
    const auto* data = static_cast<const uint8_t*>(LoadPointer(record + RoutineRecord::kData));
    const uint32_t length = Platform::LoadLE32(record + RoutineRecord::kLength);
    auto* reply = static_cast<uint8_t*>(LoadPointer(record + RoutineRecord::kReply));
    auto* replyLength = static_cast<uint32_t*>(LoadPointer(record + RoutineRecord::kReplyLength));
    QueueStep(0, 0);
    // got goes in as the room in the host's reply buffer and comes back as the length of the
    // reply.
    uint32_t got = *replyLength;
    const int r = client_.RoutineControl(subFunction, routine, data, length, reply, &got);
    // Written back in every case: a refused routine leaves the capacity as it was.
    *replyLength = got;
    return MapResult(r);
}

}  // namespace Zov::UdsDownload
