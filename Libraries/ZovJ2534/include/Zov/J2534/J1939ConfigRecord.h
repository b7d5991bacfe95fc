#pragma once
// The configuration record of the J1939 protocol library, written and read here only: the
// engine's J1939 adapter writes it, the library reads it. 88 bytes, little-endian, sent with a
// configuration id from 0x20002 to 0x20009; the higher the id, the more of the option fields
// from offset 44 on are valid.

#include "Zov/J2534/PassThruCodes.h"
#include "Zov/Platform/ByteCodec.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace Zov::J2534 {

// Configuration ids of the record: each one makes one more group of option fields valid.
namespace J1939ConfigId {
inline constexpr uint32_t BASE = IOCTL_PROTOCOL_SETUP;  // offsets 0 to 40
inline constexpr uint32_t CLAIM_PRESET_SA_ONLY = 0x20003;  // 44
inline constexpr uint32_t FAST_PACKET = 0x20004;           // 48, 52
inline constexpr uint32_t ADDRESS_SHARING = 0x20005;       // 56, 60
inline constexpr uint32_t TESTER_NAME = 0x20006;           // 64, 68
inline constexpr uint32_t CTS_RTS = 0x20007;               // 72, 76
inline constexpr uint32_t PRIORITY_RX_CM = 0x20008;        // 80
inline constexpr uint32_t BAM94 = 0x20009;                 // 84
}  // namespace J1939ConfigId

namespace J1939Record {

inline constexpr size_t kSize = 88;

// The record's fields. A default-made record is what the engine's adapter sends before it
// fills in the comparams: the fixed values at 22 to 36, and 0 at 40 (the library takes a
// request's priority and addresses from this record, not from the request).
struct Fields {
    uint8_t claimSourceAddress = 0;        // 0: claim the tester's address
    uint8_t claimDestinationAddress = 0;   // 1: find the ECU's address by its NAME
    uint8_t silentMode = 0;                // 2
    uint8_t priority = 0;                  // 3: priority of sent messages
    uint8_t testerAddress = 0;             // 4
    std::array<uint8_t, 8> testerName{};   // 5: the NAME, least significant byte first
    uint8_t ecuAddress = 0;                // 13
    std::array<uint8_t, 8> ecuName{};      // 14
    uint8_t maxPacketsPerCts = 16;         // 22
    std::array<uint32_t, 4> timings{200, 500, 750, 1250};  // 24, 28, 32, 36
    uint8_t rawHeader = 0;                 // 40: non-zero, requests carry priority and addresses
    uint32_t claimPresetSaOnly = 0;        // 44
    uint32_t fastPacketRx = 0;             // 48
    uint32_t fastPacketTx = 0;             // 52
    uint32_t txWithoutAddressClaim = 0;    // 56
    uint32_t sharedSourceAddress = 0;      // 60
    uint32_t dontUseMakerTesterName = 0;   // 64
    uint32_t findUniqueTesterName = 0;     // 68
    uint32_t txPdu1AsCtsRts = 0;           // 72
    uint32_t txPdu2AsCtsRts = 0;           // 76
    uint8_t priorityRxCm = 0;              // 80
    uint32_t bam94 = 0;                    // 84

    bool operator==(const Fields&) const = default;
};

// Offsets of the fields.
namespace Offset {
inline constexpr size_t kClaimSourceAddress = 0;
inline constexpr size_t kClaimDestinationAddress = 1;
inline constexpr size_t kSilentMode = 2;
inline constexpr size_t kPriority = 3;
inline constexpr size_t kTesterAddress = 4;
inline constexpr size_t kTesterName = 5;
inline constexpr size_t kEcuAddress = 13;
inline constexpr size_t kEcuName = 14;
inline constexpr size_t kMaxPacketsPerCts = 22;
inline constexpr size_t kTimings = 24;
inline constexpr size_t kRawHeader = 40;
inline constexpr size_t kClaimPresetSaOnly = 44;
inline constexpr size_t kFastPacketRx = 48;
inline constexpr size_t kFastPacketTx = 52;
inline constexpr size_t kTxWithoutAddressClaim = 56;
inline constexpr size_t kSharedSourceAddress = 60;
inline constexpr size_t kDontUseMakerTesterName = 64;
inline constexpr size_t kFindUniqueTesterName = 68;
inline constexpr size_t kTxPdu1AsCtsRts = 72;
inline constexpr size_t kTxPdu2AsCtsRts = 76;
inline constexpr size_t kPriorityRxCm = 80;
inline constexpr size_t kBam94 = 84;
}  // namespace Offset
static_assert(Offset::kBam94 + 4 == kSize, "the last field ends the record");

inline bool IsRecordId(uint32_t id) { return id >= J1939ConfigId::BASE && id <= J1939ConfigId::BAM94; }

// The record's bytes; bytes no field covers (23, 41 to 43, 81 to 83) are 0.
inline std::array<uint8_t, kSize> Write(const Fields& f) {
    using namespace Zov::Platform;
    std::array<uint8_t, kSize> b{};
    b[Offset::kClaimSourceAddress] = f.claimSourceAddress;
    b[Offset::kClaimDestinationAddress] = f.claimDestinationAddress;
    b[Offset::kSilentMode] = f.silentMode;
    b[Offset::kPriority] = f.priority;
    b[Offset::kTesterAddress] = f.testerAddress;
    std::copy(f.testerName.begin(), f.testerName.end(), b.begin() + Offset::kTesterName);
    b[Offset::kEcuAddress] = f.ecuAddress;
    std::copy(f.ecuName.begin(), f.ecuName.end(), b.begin() + Offset::kEcuName);
    b[Offset::kMaxPacketsPerCts] = f.maxPacketsPerCts;
    for (size_t i = 0; i < f.timings.size(); ++i) StoreLE32(b.data() + Offset::kTimings + 4 * i, f.timings[i]);
    b[Offset::kRawHeader] = f.rawHeader;
    StoreLE32(b.data() + Offset::kClaimPresetSaOnly, f.claimPresetSaOnly);
    StoreLE32(b.data() + Offset::kFastPacketRx, f.fastPacketRx);
    StoreLE32(b.data() + Offset::kFastPacketTx, f.fastPacketTx);
    StoreLE32(b.data() + Offset::kTxWithoutAddressClaim, f.txWithoutAddressClaim);
    StoreLE32(b.data() + Offset::kSharedSourceAddress, f.sharedSourceAddress);
    StoreLE32(b.data() + Offset::kDontUseMakerTesterName, f.dontUseMakerTesterName);
    StoreLE32(b.data() + Offset::kFindUniqueTesterName, f.findUniqueTesterName);
    StoreLE32(b.data() + Offset::kTxPdu1AsCtsRts, f.txPdu1AsCtsRts);
    StoreLE32(b.data() + Offset::kTxPdu2AsCtsRts, f.txPdu2AsCtsRts);
    b[Offset::kPriorityRxCm] = f.priorityRxCm;
    StoreLE32(b.data() + Offset::kBam94, f.bam94);
    return b;
}

// The option fields' values when the id does not make them valid.
inline constexpr uint32_t kDefaultCtsRts = 1;
inline constexpr uint8_t kDefaultPriorityRxCm = 7;

// The record as configuration id `id` gives it: option fields beyond the id read as their
// defaults (72 and 76: 1; 80: 7; the others 0). None when `id` is no record id or `record` is
// not exactly one record long.
inline std::optional<Fields> Read(uint32_t id, std::span<const uint8_t> record) {
    using namespace Zov::Platform;
    if (!IsRecordId(id) || record.size() != kSize) return std::nullopt;
    const uint8_t* r = record.data();
    Fields f;
    f.claimSourceAddress = r[Offset::kClaimSourceAddress];
    f.claimDestinationAddress = r[Offset::kClaimDestinationAddress];
    f.silentMode = r[Offset::kSilentMode];
    f.priority = r[Offset::kPriority];
    f.testerAddress = r[Offset::kTesterAddress];
    std::copy_n(r + Offset::kTesterName, f.testerName.size(), f.testerName.begin());
    f.ecuAddress = r[Offset::kEcuAddress];
    std::copy_n(r + Offset::kEcuName, f.ecuName.size(), f.ecuName.begin());
    f.maxPacketsPerCts = r[Offset::kMaxPacketsPerCts];
    for (size_t i = 0; i < f.timings.size(); ++i) f.timings[i] = LoadLE32(r + Offset::kTimings + 4 * i);
    f.rawHeader = r[Offset::kRawHeader];
    auto option = [&](uint32_t validFrom, size_t offset, uint32_t absent) {
        return id >= validFrom ? LoadLE32(r + offset) : absent;
    };
    f.claimPresetSaOnly = option(J1939ConfigId::CLAIM_PRESET_SA_ONLY, Offset::kClaimPresetSaOnly, 0);
    f.fastPacketRx = option(J1939ConfigId::FAST_PACKET, Offset::kFastPacketRx, 0);
    f.fastPacketTx = option(J1939ConfigId::FAST_PACKET, Offset::kFastPacketTx, 0);
    f.txWithoutAddressClaim = option(J1939ConfigId::ADDRESS_SHARING, Offset::kTxWithoutAddressClaim, 0);
    f.sharedSourceAddress = option(J1939ConfigId::ADDRESS_SHARING, Offset::kSharedSourceAddress, 0);
    f.dontUseMakerTesterName = option(J1939ConfigId::TESTER_NAME, Offset::kDontUseMakerTesterName, 0);
    f.findUniqueTesterName = option(J1939ConfigId::TESTER_NAME, Offset::kFindUniqueTesterName, 0);
    f.txPdu1AsCtsRts = option(J1939ConfigId::CTS_RTS, Offset::kTxPdu1AsCtsRts, kDefaultCtsRts);
    f.txPdu2AsCtsRts = option(J1939ConfigId::CTS_RTS, Offset::kTxPdu2AsCtsRts, kDefaultCtsRts);
    f.priorityRxCm = id >= J1939ConfigId::PRIORITY_RX_CM ? r[Offset::kPriorityRxCm] : kDefaultPriorityRxCm;
    f.bam94 = option(J1939ConfigId::BAM94, Offset::kBam94, 0);
    return f;
}

}  // namespace J1939Record
}  // namespace Zov::J2534
