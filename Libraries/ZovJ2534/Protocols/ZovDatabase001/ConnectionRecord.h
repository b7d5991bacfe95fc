#pragma once
// The connection record of configuration 0x20002 (6668 bytes, little-endian): u32 kind, then
// four zero-terminated UTF-16 fields: folder (260 units), file name, user name and password
// (1024 units each). A field without its zero ends at the field's end.

#include <cstddef>
#include <cstdint>
#include <string>

namespace Zov::Database {

struct ConnectionRecord {
    static constexpr size_t kSize = 6668;
    static constexpr size_t kFolderUnits = 260;
    static constexpr size_t kTextUnits = 1024;

    uint32_t kind = 0;
    std::u16string folder;
    std::u16string fileName;
    std::u16string userName;
    std::u16string password;

    static ConnectionRecord Read(const uint8_t* bytes);

    // The database file: the folder and the file name joined with a separator (an empty folder
    // is the root folder).
    std::u16string DatabasePath() const;

    // Overwrites every text's units before they are released (the password above all).
    void Wipe();
    ~ConnectionRecord() { Wipe(); }
    ConnectionRecord() = default;
    ConnectionRecord(const ConnectionRecord&) = default;
    ConnectionRecord& operator=(const ConnectionRecord&) = default;

    bool operator==(const ConnectionRecord& other) const = default;
};

// Zeros a text's units in place, then empties it.
void WipeText(std::u16string& text);
void WipeText(std::string& text);

}  // namespace Zov::Database
