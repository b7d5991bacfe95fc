#pragma once
// The byte layouts of the action parameter record and the action data records. Pointer fields
// are 8 bytes wide (the field order is that of the original 32-bit records).

#include "Zov/Platform/ByteCodec.h"

#include <cstdint>
#include <cstring>

namespace Zov::UdsDownload {

// ActionCommParams, 45 bytes.
struct ActionCommParams {
    static constexpr uint32_t kSize = 45;
    uint8_t raw[kSize] = {};

    uint64_t FilterValue() const { return Platform::LoadLE64(raw + 0); }
    uint64_t FilterMask() const { return Platform::LoadLE64(raw + 8); }
    uint8_t EcuAddress() const { return raw[16]; }
    uint64_t OwnName() const { return Platform::LoadLE64(raw + 17); }
    uint8_t OwnAddress() const { return raw[25]; }
    const uint8_t* FingerprintTail() const { return raw + 26; }  // 6 bytes
    uint8_t PaddingByte() const { return raw[32]; }
    bool PaddingOn() const { return raw[33] == 1; }
    bool TesterPresentOn() const { return raw[34] != 0; }
    uint32_t TesterPresentInterval() const { return Platform::LoadLE32(raw + 35); }
    uint32_t PriorityIdentifier() const { return Platform::LoadLE32(raw + 39); }
    uint8_t StminRequested() const { return raw[43]; }
    uint8_t StminKept() const { return raw[44]; }
};

inline void* LoadPointer(const uint8_t* p) { return reinterpret_cast<void*>(uintptr_t(Platform::LoadLE64(p))); }
inline void StorePointer(uint8_t* p, const void* pointer) { Platform::StoreLE64(p, uint64_t(uintptr_t(pointer))); }

// Action 0x100 (node names): value u32, count pointer, buffer pointer.
namespace NodeNamesRecord {
constexpr uint32_t kValue = 0, kCount = 4, kBuffer = 12, kSize = 20;
constexpr uint32_t kEntrySize = 28;  // NAME (8), 18 zero bytes, address, 1
}  // namespace NodeNamesRecord

// Action 0x101 (read identifier): identifier u16.
namespace ReadIdentifierRecord {
constexpr uint32_t kIdentifier = 0, kSize = 2;
}

// Action 0x102 (write identifier): identifier u16, length u32, data pointer.
namespace WriteIdentifierRecord {
constexpr uint32_t kIdentifier = 0, kLength = 2, kData = 6, kSize = 14;
}

// Action 0x103 (routine control): routine u16, sub-function u8, data pointer, data length u32,
// reply pointer, reply length pointer.
namespace RoutineRecord {
constexpr uint32_t kRoutine = 0, kSubFunction = 2, kData = 3, kLength = 11, kReply = 15, kReplyLength = 23, kSize = 31;
}

// Action 0x104 (file transfer): mode u8, path pointer, path length u32, data format u8, size field
// length u8, uncompressed size u64, compressed size u64, data function pointer.
namespace FileTransferRecord {
constexpr uint32_t kMode = 0, kPath = 1, kPathLength = 9, kDataFormat = 13, kSizeLength = 14, kUncompressed = 15,
                   kCompressed = 23, kDataFunction = 31, kSize = 39;
}

// Actions 0 and 9 (prepare): wait flag u8, total time-out u32, answer time-out u32, key function
// pointer, option length u32, option pointer.
namespace PrepareRecord {
constexpr uint32_t kWaitFlag = 0, kTotalTimeout = 1, kAnswerTimeout = 5, kKey = 9, kOptionLength = 17, kOption = 21;
}

// Action 5 (prepare with a session list): key function pointer, 15 session identifiers, level.
namespace PrepareListRecord {
constexpr uint32_t kKey = 0, kSessions = 8, kSessionCount = 15, kLevel = 23;
}

// Action 1 (download): fill byte, block size u32, pad-end flag, erase identifier (u8 or u16).
namespace DownloadRecord {
constexpr uint32_t kFill = 0, kBlockSize = 1, kPadEnd = 5, kErase = 6;
}

// Actions 3 and 7: session u8, total time-out u32, hold time u32.
namespace SessionRecord {
constexpr uint32_t kSession = 0, kTotalTimeout = 1, kHoldTime = 5;
}

// Action 8 (scan): session u8, result array pointer, entry count u32.
namespace ScanRecord {
constexpr uint32_t kSession = 0, kResult = 1, kCount = 9;
constexpr uint32_t kEntrySize = 21;  // NAME (8), P2 (4), P2* (4), status (4), address
}

// Action data sizes the dispatcher checks (0 = none; -1 = not checked).
constexpr uint32_t kPrepareSize = 29;          // actions 0 and 9
constexpr uint32_t kPrepareListSize = 24;      // action 5
constexpr uint32_t kSessionSize = 9;           // actions 3 and 7
constexpr uint32_t kScanSize = 13;             // action 8

}  // namespace Zov::UdsDownload
