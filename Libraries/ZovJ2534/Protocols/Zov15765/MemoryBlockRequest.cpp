/*
 * Carries out one list of memory reads or writes as a series of smaller requests handed to
 * io.transact. The whole list is first parsed into entries and must match the request's length
 * exactly; only then is the first chunk sent. The entries are cut into chunks in order, reads
 * collect their data into a single answer, and the first failure ends the run.
 */
#include "MemoryBlockRequest.h"

#include "Iso15765Config.h"

#include "Zov/J2534/DiagAnswer.h"
#include "Zov/Platform/ByteCodec.h"

#include <algorithm>

namespace Zov::Iso15765 {
namespace {

constexpr uint8_t kRead = '#';    // 0x23 ReadMemoryByAddress
constexpr uint8_t kWrite = '=';   // 0x3D WriteMemoryByAddress
constexpr uint8_t kWritePositive = 0x7D;
constexpr uint8_t kReadPositive = 0x63;
constexpr uint32_t kListHeader = 1 + 4 + 4 + 1;  // service, reserved, count, command
constexpr uint32_t kEntryHeader = 3 + 4;

uint32_t Be24(const uint8_t* p) { return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]; }

struct Entry {
    uint32_t address;
    uint32_t length;
    const uint8_t* data;  // write only
};

// The 11-byte answer naming the refused chunk.
std::vector<uint8_t> Refusal(uint8_t command, uint32_t entry, uint32_t address, const std::vector<uint8_t>& negative) {
    std::vector<uint8_t> out{kMemoryBlockService, Zov::J2534::kNegativeResponseSid, command};
    // The entry index goes out low byte first, the address after it high byte first.
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(entry >> (8 * i)));
    out.push_back(uint8_t(address >> 16));
    out.push_back(uint8_t(address >> 8));
    out.push_back(uint8_t(address));
    out.push_back(negative.empty() ? 0 : negative.back());  // the code ends the negative response
    return out;
}

}  // namespace

uint32_t RunMemoryBlockRequest(const uint8_t* request, uint32_t length, uint32_t header, const MemoryBlockIo& io,
                               std::vector<uint8_t>& answer) {
    answer.clear();
    if (length < header + kListHeader) return kInvalidSize;
    const uint8_t* list = request + header;
    if (Zov::Platform::LoadLE32(list + 1) != 0) return kUndefinedService;
    const uint32_t count = Zov::Platform::LoadLE32(list + 5);
    const uint8_t command = list[9];
    if (command != kRead && command != kWrite) return kUndefinedService;

    // Every entry checked against the request's length before anything goes on the bus.
    std::vector<Entry> entries;
    const uint8_t* p = list + kListHeader;
    const uint8_t* const end = request + length;
    // Multiplied in 64 bits because count comes from the request: 613566757 entries of 7 bytes
    // would wrap to 3 in 32 bits.
    if (command == kRead && uint64_t(end - p) != uint64_t(count) * kEntryHeader) return kInvalidSize;
    // For writes count is not yet checked here, so the bytes present limit the reservation.
    entries.reserve(std::min<uint32_t>(count, uint32_t(end - p) / kEntryHeader));
    for (uint32_t i = 0; i < count; ++i) {
        if (size_t(end - p) < kEntryHeader) return kInvalidSize;
        Entry e{Be24(p), Zov::Platform::LoadLE32(p + 3), nullptr};
        p += kEntryHeader;
        if (command == kWrite) {
            if (uint64_t(end - p) < e.length) return kInvalidSize;
            e.data = p;
            p += e.length;
        }
        entries.push_back(e);
    }
    if (p != end) return kInvalidSize;

    if (command == kRead) answer.push_back(kReadPositive);
    uint32_t lastAddress = 0;
    std::vector<uint8_t> sub, subAnswer;
    for (uint32_t index = 0; index < entries.size(); ++index) {
        const Entry& e = entries[index];
        for (uint32_t offset = 0; offset < e.length;) {
            // kMemoryChunk must fit the one length byte of the sub-request, to which chunk is cast
            // below. An entry of length 0 never gets here and sends nothing.
            const uint32_t chunk = std::min(kMemoryChunk, e.length - offset);
            // Addresses have 24 bits and wrap: FFFF80 plus an offset of 80 hex is 000000.
            const uint32_t address = (e.address + offset) & 0xFFFFFF;
            if (command == kWrite && offset > 0 && io.betweenWrites) io.betweenWrites();
            sub.assign(request, request + header);
            sub.insert(sub.end(), {command, uint8_t(address >> 16), uint8_t(address >> 8), uint8_t(address), uint8_t(chunk)});
            if (command == kWrite) sub.insert(sub.end(), e.data + offset, e.data + offset + chunk);
            const uint32_t result = io.transact(sub, subAnswer);
            if (result == kNegResponse) {
                // Replaces any data read so far; chunks written before the refusal stay written.
                answer = Refusal(command, index, address, subAnswer);
                return kNegResponse;
            }
            if (result != 0) {
                answer.clear();
                return result;
            }
            if (command == kRead) {
                // One service byte and the chunk's data, nothing else: io.transact has to leave
                // out the time stamp that the transports append.
                if (subAnswer.size() != chunk + 1) {
                    answer.clear();
                    return kUnknownProtocol;
                }
                answer.insert(answer.end(), subAnswer.begin() + 1, subAnswer.end());
            }
            lastAddress = address;
            offset += chunk;
        }
    }
    // Names the start of the last chunk written, not its end, or 0 when no entry held data.
    if (command == kWrite) answer = {kWritePositive, uint8_t(lastAddress >> 16), uint8_t(lastAddress >> 8), uint8_t(lastAddress)};
    return 0;
}

}  // namespace Zov::Iso15765
