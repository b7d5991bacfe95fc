#pragma once
// Result codes, service ids and fixed sizes of the file protocol library.

#include "Zov/J2534/ProtocolLibrary.h"

#include <cstddef>
#include <cstdint>

namespace Zov::File1 {

inline constexpr uint32_t kFamily = 0xB;
inline constexpr uint32_t kNegResponse = ProtFamilyCode(kFamily, 0x01);         // FILE_NEG_RESPONSE
inline constexpr uint32_t kErrorOnExecuting = ProtFamilyCode(kFamily, 0x02);    // FILE_ERROR_ON_EXECUTING
inline constexpr uint32_t kFileNotOpened = ProtFamilyCode(kFamily, 0x03);       // FILE_ERROR_FILE_NOTOPENED
inline constexpr uint32_t kEndOfFile = ProtFamilyCode(kFamily, 0x05);           // FILE_ERROR_EOF
inline constexpr uint32_t kStringMismatch = ProtFamilyCode(kFamily, 0x06);      // FILE_ERROR_STRING_MISSMATCH
inline constexpr uint32_t kUndefinedMode = ProtFamilyCode(kFamily, 0x08);       // FILE_ERROR_UNDEFINED_MODE
// Inside answers most services write the number alone (the code less the family).
constexpr uint32_t Number(uint32_t code) { return code & 0xFFFF; }

// Results of the entry points themselves.
inline constexpr uint32_t kNullArgument = 4;
inline constexpr uint32_t kUnknownConfigId = 5;
inline constexpr uint32_t kRequestTooShort = 10;

// Service ids.
namespace Service {
inline constexpr uint32_t kStartProgram = 0;
inline constexpr uint32_t kProcessRunning = 15;
inline constexpr uint32_t kStartTrackedProgram = 24;
inline constexpr uint32_t kTrackedProgramState = 25;
inline constexpr uint32_t kLocalTime = 0x200;
}  // namespace Service

// Channels: rows 1 to 511 of tables of 512.
inline constexpr uint32_t kChannelTable = 512;

// The answer of a channel: kept up to this size (exclusive), read in pieces.
inline constexpr size_t kAnswerCapacity = 262144;
inline constexpr uint32_t kPieceBytes = kProtResponsePiece;

// Command lines and names: at most this many UTF-16 units.
inline constexpr size_t kCommandLineUnits = 1023;

}  // namespace Zov::File1
