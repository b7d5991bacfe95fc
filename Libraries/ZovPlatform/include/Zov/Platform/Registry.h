#pragma once
// The settings registry: a file-backed stand-in for the machine-wide (HKLM) registry.
//
// Keys are folders below the registry root: the folder the environment variable ZOV_REGISTRY
// names, else "$XDG_CONFIG_HOME/zov/registry", else "~/.config/zov/registry". A key path such
// as "SOFTWARE\Brennack\ZovDataCollection" is split at '\' (empty parts, as in a trailing '\',
// are skipped). Key and value names compare without regard to ASCII case: on disk each name is
// stored case-folded (ASCII lower case) and escaped, so one name always has one file:
// bytes other than [a-z0-9_-] and a '.' that is not the first byte become "%XX" (hex of the
// UTF-8 byte). A key folder holds its subkey folders and one file per value named "@" + the
// escaped value name ("@" alone for the unnamed default value).
//
// A value file holds "dword:" and the number in decimal, or "sz:" and the text in UTF-8 (the
// rest of the file, exactly). Every write replaces the value file atomically (temporary file +
// rename), so a reader in another process sees the old or the new value, never a part.
//
// Results are the codes the registry functions of the original platform give, so callers keep
// their failure paths: a missing key or value is FileNotFound.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace Zov::Platform {

enum class RegistryStatus : uint32_t {
    Success = 0,
    FileNotFound = 2,        // key or value missing
    AccessDenied = 5,        // no write rights, a write through a read-only key, a key with subkeys deleted
    InvalidData = 13,        // a value file that is not a typed entry
    InvalidParameter = 87,   // a name too long to store, a closed key
    KeyDeleted = 1018,       // the open key was deleted meanwhile
    IoError = 1117,          // the file system refused otherwise
    UnsupportedType = 1630,  // the value exists with another type
};
// The status's name ("ERROR_FILE_NOT_FOUND", ...).
const char* RegistryStatusText(RegistryStatus status);

enum class RegistryAccess { Read, ReadWrite };

class RegistryKey {
  public:
    RegistryKey() = default;

    // The registry root as the environment gives it now (empty when no home folder is known).
    static std::filesystem::path Root();

    // Opens an existing key. ReadWrite (all access rights) is refused with AccessDenied when the
    // key's folder is not writable for this process.
    RegistryStatus Open(std::u16string_view path, RegistryAccess access = RegistryAccess::Read);
    RegistryStatus Open(std::string_view path, RegistryAccess access = RegistryAccess::Read);
    // Opens the key for reading and writing, creating it and its missing parents first.
    RegistryStatus Create(std::u16string_view path, bool* created = nullptr);
    void Close();
    bool IsOpen() const { return !folder_.empty(); }

    RegistryStatus QueryDword(std::u16string_view name, uint32_t& value) const;
    RegistryStatus QueryDword(std::string_view name, uint32_t& value) const;
    RegistryStatus QueryString(std::u16string_view name, std::u16string& value) const;
    RegistryStatus SetDword(std::u16string_view name, uint32_t value);
    RegistryStatus SetString(std::u16string_view name, std::u16string_view value);
    RegistryStatus DeleteValue(std::u16string_view name);

    // Names of the open key's subkeys, sorted, as stored (ASCII lower case: names compare
    // without regard to case). Folders whose names are not escaped names of ours are left out.
    RegistryStatus EnumSubkeys(std::vector<std::u16string>& names) const;
    // Deletes a key with its values. A key that still has subkeys is refused (AccessDenied), as
    // on the original platform; the root itself cannot be deleted (InvalidParameter).
    static RegistryStatus DeleteKey(std::u16string_view path);

    // The folder of the open key (for diagnostics and tests).
    const std::filesystem::path& Folder() const { return folder_; }

  private:
    RegistryStatus ValueFile(std::u16string_view name, std::filesystem::path& file) const;
    RegistryStatus ReadValue(std::u16string_view name, std::string& typed) const;
    RegistryStatus WriteValue(std::u16string_view name, std::string_view typed);

    std::filesystem::path folder_;
    bool writable_ = false;
};

}  // namespace Zov::Platform
