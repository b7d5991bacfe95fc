#pragma once
// Result codes, commands and fixed sizes of the database protocol library.

#include "Zov/J2534/ProtocolLibrary.h"

#include <cstddef>
#include <cstdint>

namespace Zov::Database {

inline constexpr uint32_t kFamily = 10;
inline constexpr uint32_t kNegResponse = ProtFamilyCode(kFamily, 1);      // DATABASE_NEG_RESPONSE
inline constexpr uint32_t kNotOpen = ProtFamilyCode(kFamily, 2);          // DATABASE_NOT_OPEN
inline constexpr uint32_t kNoRequestData = ProtFamilyCode(kFamily, 3);    // DATABASE_NO_REQUESTDATAS
inline constexpr uint32_t kRequestSize = ProtFamilyCode(kFamily, 4);      // DATABASE_REQUEST_SIZE
inline constexpr uint32_t kNullParameter = ProtFamilyCode(kFamily, 6);    // DATABASE_ERROR_NULLPARAMETER

// Commands: the request's first u32.
enum Command : uint32_t {
    kQuery = 0,      // SELECT text; every value of every row, each followed by a zero unit
    kStatement = 1,  // text executed without result rows
    kTables = 2,     // table names
    kColumns = 3,    // column names of the table the text names
};

// The answer of one handle: UTF-16 units, at most this many (one unit stays free).
inline constexpr size_t kAnswerUnits = 131072;
// An error text in the answer is cut to this many units.
inline constexpr size_t kErrorUnits = 4096;
// Names in the lists: a table name has at most this many bytes (as the driver gives it), a
// column name at most this many units.
inline constexpr size_t kTableNameBytes = 256;
inline constexpr size_t kColumnNameUnits = 256;
// A long answer is read in pieces of this many bytes (half as many units).
inline constexpr uint32_t kPieceBytes = kProtResponsePiece;

inline constexpr unsigned kLoginTimeoutSeconds = 10;
inline constexpr unsigned kQueryTimeoutSeconds = 240;

}  // namespace Zov::Database
