#pragma once
// Installed runtime versions: parsing, formatting and ordering of version texts, and the lookup
// of the installed runtime that serves a customer number and version.
//
// Each installation is a registry key "SOFTWARE\JavaSoft\Prefs\Brennack\KVT\<customer>\<version>"
// (version as "%d.%02d.%04d") with the values Port and MaxIdleTime (DWORD) and KVT_DC (the
// launcher program's path).

#include <cstddef>
#include <string>
#include <vector>

namespace Zov::Platform {
class Archive;
}

namespace Zov::KVT {

class CVersionEntry {
public:
    virtual ~CVersionEntry() = default;
    // "a.b.c.d" gives major a, minor b, build c * 100 + d; else "a.b.c" is read as far as it
    // goes (numbers not read keep their values).
    void Parse(const std::u16string& text);
    // "%d.%02d.%04d".
    std::u16string Format() const;
    // -1, 0 or 1 by major, then minor, then build.
    int Compare(const CVersionEntry& other) const;

    int major = 0;
    int minor = 0;
    int build = 0;
};

// Ascending order (a stable bubble sort: equal versions keep their order).
void SortVersionEntries(std::vector<CVersionEntry>& entries);

// Bytes of one entry in a serialised version array.
inline constexpr size_t kVersionEntryBytes = 16;

// Stores or loads a version array, as the archive does: the framework's count (a WORD, or 0xFFFF
// and a DWORD), then 16 bytes per entry, an entry record as a 32-bit build lays it out: 4 bytes
// where the record's table pointer lies (written as the record's first four bytes in memory,
// passed over when read: a loaded record keeps its own table pointer), then major, minor and
// build as little-endian 32-bit integers. Loading replaces `entries` only once the whole
// array has been read; input that ends early, or a count that the bytes left cannot hold, raises
// Zov::Platform::ArchiveException (EndOfFile) and leaves `entries` as it was.
void SerializeVersionEntries(Zov::Platform::Archive& archive, std::vector<CVersionEntry>& entries);

// Picks the oldest installed version of the customer that is not older than the requested one
// (the newest installed one when none is requested) and reads its values. 0 when a launcher
// path was read; 1 otherwise (port and idle time may have been set even then).
int fn_GetInstalledDataCollection(int customer, const std::u16string& requestedVersion, int* customerOut, int* port,
                                  std::u16string* version, int* idleTime, std::u16string* launcherPath);

}  // namespace Zov::KVT
