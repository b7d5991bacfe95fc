// The receiving side of J1939-21 transport (announcements, data transfer, clear to send, end of
// message, aborts) and of NMEA 2000 fast packets over any frames from the bus: every message that
// reaches the queue has the length its sender announced, never more than a message can hold.
//
// Input: a byte of settings (bit 0: this handle owns its claimed address 0x80, bit 1: broadcasts
// are taken for any destination), the packets per clear to send this library allows, then records
// of 13 bytes: a byte choosing the handling (connection management, data transfer, fast packet,
// every session dropped as at a bus-off), the 29-bit identifier (4 bytes, MSB first) and 8 data
// bytes.

#include "Channel.h"
#include "TransportReceiver.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

using namespace Zov::J1939;

constexpr size_t kRecordBytes = 13;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    // Never started: what the receiver sends (clear to send, end of message, aborts) goes to a
    // driver handle that is not open and is dropped.
    static Channel channel(1);
    const uint8_t settings = data[0];
    OwnAddress own;
    own.claimed = true;
    own.address = 0x80;
    own.owner = (settings & 1) != 0;
    HandleConfig config = HandleConfig::Initial(1);
    config.bamForAnyDestination = (settings >> 1) & 1;
    config.maxPacketsPerCts = data[1];

    channel.filters.Clear();
    channel.filters.Add(Filter{});  // an empty mask passes every message
    channel.queue.Clear();
    TransportReceiver receiver;
    for (size_t at = 2; at + kRecordBytes <= size; at += kRecordBytes) {
        const uint8_t* r = data + at;
        CMSG frame{};
        frame.id = (uint32_t(r[1]) << 24 | uint32_t(r[2]) << 16 | uint32_t(r[3]) << 8 | r[4]) & 0x1FFFFFFF;
        frame.flags = Zov::CanDrv::kCanMsgExtended;
        frame.len = 8;
        std::memcpy(frame.data, r + 5, 8);
        const Header header = HeaderOfId(frame.id);
        switch (r[0] % 5) {
            case 0: receiver.OnConnectionManagement(channel, frame, header, own, config); break;
            case 1: receiver.OnDataTransfer(channel, frame, header, own, config); break;
            case 2: receiver.OnFastPacket(channel, frame, header); break;
            case 3: receiver.DropAll(); break;
            case 4: frame.len = r[0] >> 4 & 7; receiver.OnDataTransfer(channel, frame, header, own, config); break;
        }
        // Emptied without a timed wait (a wait of 0 on an empty queue still costs a system call).
        QueueItem item;
        bool overflowed = false;
        while (channel.queue.Size() != 0 && channel.queue.Take(std::chrono::milliseconds(0), item, overflowed))
            if (item.data.size() > kMaxData) std::abort();
    }
    return 0;
}
