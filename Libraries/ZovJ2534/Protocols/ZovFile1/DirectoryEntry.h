#pragma once
// One entry of a directory listing: what the host tells about a file or folder, and its fixed
// record in the answers (1205 bytes with a name of 260 characters, 785 with one of 50).

#include "Zov/Platform/ByteCodec.h"

#include <cstdint>
#include <filesystem>
#include <string>

namespace Zov::File1 {

struct DirectoryEntry {
    std::u16string name;       // with extension
    bool folder = false;
    std::u16string extension;  // with its dot
    bool readOnly = false;     // nobody may write it (no write permission bit)
    bool hidden = false;       // the name starts with a dot
    std::u16string created, written, accessed;  // "dd MMM yyyy", local time; empty when not readable
    uint64_t size = 0;         // bytes; 0 for folders
    std::u16string location;   // the folder that holds the entry, with its closing '/'
};

inline constexpr size_t kListingNameUnits = 260;  // 0x602 records
inline constexpr size_t kDescribeNameUnits = 50;  // 0x601 records

// Describes `path`, whose name and folder are shown as `name` and `location`.
DirectoryEntry DescribeEntry(const std::filesystem::path& path, std::u16string name, std::u16string location);

// The record of `entry` with a name field of `nameUnits` characters; the size field takes
// the low 32 bits' range: larger sizes are shown as 0xFFFFFFFF.
void WriteEntryRecord(Zov::Platform::ByteWriter& out, const DirectoryEntry& entry, size_t nameUnits);
size_t EntryRecordSize(size_t nameUnits);

// "dd MMM yyyy" of a time in seconds since 1970, in local time, the month's short name in the
// system's default locale.
std::u16string ListingDate(int64_t seconds);

}  // namespace Zov::File1
