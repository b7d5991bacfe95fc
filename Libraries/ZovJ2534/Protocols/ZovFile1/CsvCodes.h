#pragma once
// Result codes and fixed sizes of the CSV table services (ids 0x401 to 0x40B and 0x41C).

#include "FileCodes.h"

#include <cstdint>

namespace Zov::File1 {

inline constexpr uint32_t kCsvNoFile = ProtFamilyCode(kFamily, 0x40);        // no file open / default table missing
inline constexpr uint32_t kCsvCannotOpen = ProtFamilyCode(kFamily, 0x41);    // Open: not readable
inline constexpr uint32_t kCsvWriteFailed = ProtFamilyCode(kFamily, 0x42);   // Close or Save failed
inline constexpr uint32_t kCsvNotFound = ProtFamilyCode(kFamily, 0x43);      // Open: no such file
inline constexpr uint32_t kCsvFileExists = ProtFamilyCode(kFamily, 0x44);    // Save without Overwrite
inline constexpr uint32_t kCsvBadHandle = ProtFamilyCode(kFamily, 0x46);
inline constexpr uint32_t kCsvBadRow = ProtFamilyCode(kFamily, 0x48);
inline constexpr uint32_t kCsvBadColumn = ProtFamilyCode(kFamily, 0x49);
inline constexpr uint32_t kCsvNothingFound = ProtFamilyCode(kFamily, 0x4A);
inline constexpr uint32_t kCsvOpenFailed = ProtFamilyCode(kFamily, 0x4B);
inline constexpr uint32_t kCsvNotAllowed = ProtFamilyCode(kFamily, 0x4C);    // not in this open mode
inline constexpr uint32_t kCsvNoFreeHandle = ProtFamilyCode(kFamily, 0x4D);
inline constexpr uint32_t kCsvBadSize = ProtFamilyCode(kFamily, 0x4E);       // body too short
inline constexpr uint32_t kCsvBadValue = ProtFamilyCode(kFamily, 0x4F);      // value out of its list

inline constexpr uint32_t kCsvErrorTag = 0x4FE;

namespace CsvService {
inline constexpr uint32_t kOpen = 0x401;
inline constexpr uint32_t kSetName = 0x402;
inline constexpr uint32_t kClose = 0x403;
inline constexpr uint32_t kSave = 0x404;
inline constexpr uint32_t kRowCount = 0x405;
inline constexpr uint32_t kColumnCount = 0x406;
inline constexpr uint32_t kGetRow = 0x407;
inline constexpr uint32_t kFindRow = 0x408;
inline constexpr uint32_t kGetCell = 0x409;
inline constexpr uint32_t kPutRow = 0x40A;
inline constexpr uint32_t kPutCell = 0x40B;
inline constexpr uint32_t kFindAll = 0x41C;
}  // namespace CsvService

// Open modes.
inline constexpr uint32_t kCsvOpenRead = 1;
inline constexpr uint32_t kCsvOpenAppend = 3;

// Row lists: characters at unit positions 0 to 16380, in a field of 16384 units.
inline constexpr size_t kRowListUnits = 16384;
inline constexpr size_t kRowListLastChar = 16380;

}  // namespace Zov::File1
