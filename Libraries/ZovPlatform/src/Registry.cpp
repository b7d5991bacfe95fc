/*
 * Keeps a registry-like tree in the file system: a key is a folder below Root(), and a value is a
 * file in it whose name starts with "@" and whose text starts with its type, "dword:" or "sz:".
 * Open and Create turn a backslash path into a folder through KeyFolder and keep just that folder
 * and whether it may be written. Queries and changes then go to the files each time, with nothing
 * cached, so a key can vanish while it is open; several methods look at the folder again after a
 * failure to report that as KeyDeleted.
 */
#include "Zov/Platform/Registry.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <vector>

#include "Zov/Platform/Files.h"
#include "Zov/Platform/Text.h"

namespace Zov::Platform {
namespace {

namespace fs = std::filesystem;

// Longest escaped name we store: leaves room below NAME_MAX (255) for "@" and for the
// temporary files of atomic writes.
constexpr size_t kMaxStoredName = 200;
// A value file larger than this is not one of ours.
constexpr uintmax_t kMaxValueFile = 16u << 20;

// Makes one file name out of any key or value name. ASCII letters are lowered, so "Foo" and "FOO"
// are the same key, and other bytes become %XX: "My Key" gives "my%20key". A leading dot is
// escaped, so no name turns into "." or "..", and so are '/' and '@', which keeps a name to one
// path component and a subkey folder apart from the value files.
bool EscapeName(std::u16string_view name, std::string& escaped) {
    static const char hex[] = "0123456789ABCDEF";
    escaped.clear();
    const std::string utf8 = Utf16ToUtf8(ToLowerAscii(name));
    for (size_t i = 0; i < utf8.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        const bool keep =
            (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || (c == '.' && i > 0);
        if (keep) {
            escaped += char(c);
        } else {
            escaped += '%';
            escaped += hex[c >> 4];
            escaped += hex[c & 15];
        }
    }
    // Measured after escaping: a letter such as é takes six characters ("%C3%A9"), so 34 of them
    // (204) are already too long.
    return escaped.size() <= kMaxStoredName;
}

// The name an escaped file or folder name stands for; false when it is not one of ours.
bool UnescapeName(const std::string& escaped, std::u16string& name) {
    std::string utf8;
    for (size_t i = 0; i < escaped.size(); ++i) {
        const char c = escaped[i];
        if (c != '%') {
            utf8 += c;
            continue;
        }
        // Two more characters must follow the '%': "%20" passes, a name ending in "%2" does not.
        if (i + 2 >= escaped.size()) return false;
        const auto digit = [](char h) -> int {
            if (h >= '0' && h <= '9') return h - '0';
            if (h >= 'A' && h <= 'F') return h - 'A' + 10;
            return -1;
        };
        const int hi = digit(escaped[i + 1]);
        const int lo = digit(escaped[i + 2]);
        if (hi < 0 || lo < 0) return false;
        utf8 += char(hi * 16 + lo);
        i += 2;
    }
    name = Utf8ToUtf16(utf8);
    std::string again;
    // Escaping the result again must give the same text. This turns away folders that EscapeName
    // would not have named, such as "ABC" or "%61" (which would be written "a"), and which
    // KeyFolder therefore could not reach by the name returned.
    return EscapeName(name, again) && again == escaped;
}

// ENOTDIR counts as not found, since a file where a parent folder should be means there is no such
// key. Whatever has no case of its own, a full disk for one, is IoError.
RegistryStatus FromErrno(int error) {
    switch (error) {
        case ENOENT:
        case ENOTDIR:
            return RegistryStatus::FileNotFound;
        case EACCES:
        case EPERM:
        case EROFS:
            return RegistryStatus::AccessDenied;
        case ENAMETOOLONG:
            return RegistryStatus::InvalidParameter;
        default:
            return RegistryStatus::IoError;
    }
}

// The number is an errno only in these two categories; in another the same number could mean
// something else.
RegistryStatus FromError(const std::error_code& ec) {
    return ec.category() == std::generic_category() || ec.category() == std::system_category()
               ? FromErrno(ec.value())
               : RegistryStatus::IoError;
}

// Empty parts are skipped, so leading, trailing and doubled backslashes make no difference, and an
// empty path gives the root itself: "Software\App" gives software/app below Root(). On failure
// `folder` may hold part of the path and is not to be used.
RegistryStatus KeyFolder(std::u16string_view path, fs::path& folder) {
    folder = RegistryKey::Root();
    if (folder.empty()) return RegistryStatus::AccessDenied;
    size_t start = 0;
    // The last part has no backslash after it, so its end is the path's size; start then goes one
    // past the size, which ends the loop.
    while (start <= path.size()) {
        size_t end = path.find(u'\\', start);
        if (end == std::u16string_view::npos) end = path.size();
        const std::u16string_view part = path.substr(start, end - start);
        if (!part.empty()) {
            std::string escaped;
            if (!EscapeName(part, escaped)) return RegistryStatus::InvalidParameter;
            folder /= escaped;
        }
        start = end + 1;
    }
    return RegistryStatus::Success;
}

// An error while looking counts as no directory.
bool IsDirectory(const fs::path& p) {
    std::error_code ec;
    return fs::is_directory(p, ec);
}

}  // namespace

const char* RegistryStatusText(RegistryStatus status) {
    switch (status) {
        case RegistryStatus::Success:
            return "ERROR_SUCCESS";
        case RegistryStatus::FileNotFound:
            return "ERROR_FILE_NOT_FOUND";
        case RegistryStatus::AccessDenied:
            return "ERROR_ACCESS_DENIED";
        case RegistryStatus::InvalidData:
            return "ERROR_INVALID_DATA";
        case RegistryStatus::InvalidParameter:
            return "ERROR_INVALID_PARAMETER";
        case RegistryStatus::KeyDeleted:
            return "ERROR_KEY_DELETED";
        case RegistryStatus::IoError:
            return "ERROR_IO_DEVICE";
        case RegistryStatus::UnsupportedType:
            return "ERROR_UNSUPPORTED_TYPE";
    }
    return "ERROR_UNKNOWN";
}

// The first source that is set and not empty wins; ZOV_REGISTRY names the folder itself, the
// others a place to put it under. The environment is read on each call, so a change affects later
// opens, while an open key keeps its folder. An empty result means no place was found, which
// KeyFolder reports as AccessDenied.
fs::path RegistryKey::Root() {
    if (const char* root = std::getenv("ZOV_REGISTRY"); root && *root) return fs::path(root);
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config)
        return fs::path(config) / "zov" / "registry";
    if (const char* home = std::getenv("HOME"); home && *home)
        return fs::path(home) / ".config" / "zov" / "registry";
    // Holds the strings that `entry` points to; the path returned below copies pw_dir before the
    // buffer goes.
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* result = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result &&
        result->pw_dir)
        return fs::path(result->pw_dir) / ".config" / "zov" / "registry";
    return {};
}

// Closes first, so after a failed Open the object is closed rather than still on its earlier key.
// It does not make the key; Create does.
RegistryStatus RegistryKey::Open(std::u16string_view path, RegistryAccess access) {
    Close();
    fs::path folder;
    if (auto status = KeyFolder(path, folder); status != RegistryStatus::Success) return status;
    std::error_code ec;
    const auto state = fs::status(folder, ec);
    // A plain file in the folder's place is reported as a missing key.
    if (ec || !fs::is_directory(state)) return ec ? FromError(ec) : RegistryStatus::FileNotFound;
    // Adding, replacing and deleting files in a folder takes both write and search permission on
    // it. This is tested just once, here; a later write can still fail.
    if (access == RegistryAccess::ReadWrite && ::access(folder.c_str(), W_OK | X_OK) != 0)
        return FromErrno(errno);
    folder_ = std::move(folder);
    writable_ = access == RegistryAccess::ReadWrite;
    return RegistryStatus::Success;
}

RegistryStatus RegistryKey::Open(std::string_view path, RegistryAccess access) {
    return Open(Widen(path), access);
}

// Opens the key for writing and makes it, with its missing parents, when it is not there.
// `created` is false on every failure, even when the folder was made but turned out not to be
// writable.
RegistryStatus RegistryKey::Create(std::u16string_view path, bool* created) {
    Close();
    if (created) *created = false;
    fs::path folder;
    if (auto status = KeyFolder(path, folder); status != RegistryStatus::Success) return status;
    std::error_code ec;
    const bool made = fs::create_directories(folder, ec);
    if (ec) return FromError(ec);
    if (!IsDirectory(folder)) return RegistryStatus::AccessDenied;
    if (::access(folder.c_str(), W_OK | X_OK) != 0) return FromErrno(errno);
    if (created) *created = made;
    folder_ = std::move(folder);
    writable_ = true;
    return RegistryStatus::Success;
}

void RegistryKey::Close() {
    folder_.clear();
    writable_ = false;
}

// The escaped name never contains '@', so the prefix marks value files apart from subkey folders.
// An empty name is allowed and gives the file "@".
RegistryStatus RegistryKey::ValueFile(std::u16string_view name, fs::path& file) const {
    if (!IsOpen()) return RegistryStatus::InvalidParameter;
    std::string escaped;
    if (!EscapeName(name, escaped)) return RegistryStatus::InvalidParameter;
    file = folder_ / ("@" + escaped);
    return RegistryStatus::Success;
}

RegistryStatus RegistryKey::ReadValue(std::u16string_view name, std::string& typed) const {
    fs::path file;
    if (auto status = ValueFile(name, file); status != RegistryStatus::Success) return status;
    std::error_code ec;
    const uintmax_t size = fs::file_size(file, ec);
    // Tells a missing value from a missing key: with the folder still there the error is the
    // value's own, such as FileNotFound.
    if (ec) return IsDirectory(folder_) ? FromError(ec) : RegistryStatus::KeyDeleted;
    // Tested before reading, so that an oversized file is not loaded into memory.
    if (size > kMaxValueFile) return RegistryStatus::InvalidData;
    if (auto readError = ReadWholeFile(file, typed)) return FromError(readError);
    return RegistryStatus::Success;
}

// A closed key gives InvalidParameter before the writable test is reached; AccessDenied here means
// that the key was opened for reading.
RegistryStatus RegistryKey::WriteValue(std::u16string_view name, std::string_view typed) {
    fs::path file;
    if (auto status = ValueFile(name, file); status != RegistryStatus::Success) return status;
    if (!writable_) return RegistryStatus::AccessDenied;
    if (auto ec = WriteFileAtomically(file, typed)) {
        if (!IsDirectory(folder_)) return RegistryStatus::KeyDeleted;
        return FromError(ec);
    }
    return RegistryStatus::Success;
}

RegistryStatus RegistryKey::QueryDword(std::u16string_view name, uint32_t& value) const {
    std::string typed;
    if (auto status = ReadValue(name, typed); status != RegistryStatus::Success) return status;
    static constexpr std::string_view kDword = "dword:";
    // A value of the other known type is a caller's mismatch (UnsupportedType); text with neither
    // prefix is damaged or foreign (InvalidData).
    if (!typed.starts_with(kDword))
        return typed.starts_with("sz:") ? RegistryStatus::UnsupportedType : RegistryStatus::InvalidData;
    const auto number = ParseUInt64Strict(Widen(TrimBlanks(std::string_view(typed).substr(kDword.size()))));
    // Parsed wider than the result so that 4294967296 is refused instead of wrapping to 0. `value`
    // is written on success alone.
    if (!number || *number > 0xFFFFFFFFu) return RegistryStatus::InvalidData;
    value = uint32_t(*number);
    return RegistryStatus::Success;
}

RegistryStatus RegistryKey::QueryDword(std::string_view name, uint32_t& value) const {
    return QueryDword(Widen(name), value);
}

RegistryStatus RegistryKey::QueryString(std::u16string_view name, std::u16string& value) const {
    std::string typed;
    if (auto status = ReadValue(name, typed); status != RegistryStatus::Success) return status;
    static constexpr std::string_view kString = "sz:";
    if (!typed.starts_with(kString))
        return typed.starts_with("dword:") ? RegistryStatus::UnsupportedType : RegistryStatus::InvalidData;
    // Nothing is trimmed: blanks and line ends after "sz:" belong to the string, which is why
    // SetString adds no line end.
    if (!TryUtf8ToUtf16(std::string_view(typed).substr(kString.size()), value))
        return RegistryStatus::InvalidData;
    return RegistryStatus::Success;
}

// Stored in decimal: 42 becomes "dword:42" and a line end.
RegistryStatus RegistryKey::SetDword(std::u16string_view name, uint32_t value) {
    return WriteValue(name, "dword:" + std::to_string(value) + "\n");
}

RegistryStatus RegistryKey::SetString(std::u16string_view name, std::u16string_view value) {
    std::string utf8;
    // Text that has no UTF-8 form is refused, as it could not be read back the same.
    if (!TryUtf16ToUtf8(value, utf8)) return RegistryStatus::InvalidParameter;
    return WriteValue(name, "sz:" + utf8);
}

RegistryStatus RegistryKey::DeleteValue(std::u16string_view name) {
    fs::path file;
    if (auto status = ValueFile(name, file); status != RegistryStatus::Success) return status;
    if (!writable_) return RegistryStatus::AccessDenied;
    if (::unlink(file.c_str()) != 0) {
        // When the file is missing but the key's folder is there, the answer is FileNotFound, so
        // deleting a value twice does not succeed twice.
        if (errno == ENOENT && !IsDirectory(folder_)) return RegistryStatus::KeyDeleted;
        return FromErrno(errno);
    }
    return RegistryStatus::Success;
}

// Lists direct subkeys alone, in the lowered spelling they are stored in. The list is cleared
// first, so a closed or unreadable key leaves it empty.
RegistryStatus RegistryKey::EnumSubkeys(std::vector<std::u16string>& names) const {
    names.clear();
    if (!IsOpen()) return RegistryStatus::InvalidParameter;
    std::error_code ec;
    fs::directory_iterator it(folder_, ec);
    if (ec) return FromError(ec);
    for (const auto& entry : it) {
        std::error_code typeError;
        if (!entry.is_directory(typeError)) continue;
        std::u16string name;
        if (UnescapeName(entry.path().filename().string(), name)) names.push_back(std::move(name));
    }
    // A directory is read in no particular order; sorting gives the same list each time.
    std::sort(names.begin(), names.end());
    return RegistryStatus::Success;
}

// The path counts from Root(), not from the key this object has open. A key with subkeys is
// refused, so a tree has to be deleted from its leaves up.
RegistryStatus RegistryKey::DeleteKey(std::u16string_view path) {
    fs::path folder;
    if (auto status = KeyFolder(path, folder); status != RegistryStatus::Success) return status;
    // Catches an empty path or one of backslashes alone, which would delete the root.
    if (folder == Root()) return RegistryStatus::InvalidParameter;
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return ec ? FromError(ec) : RegistryStatus::FileNotFound;
    // Value files and leftovers of interrupted writes go; subkey folders keep the key.
    std::vector<fs::path> files;
    // Only collects: a subfolder met late in the listing must refuse the delete before any value
    // has been removed. increment(ec) reports an error through ec, where ++ would throw.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code typeError;
        if (it->is_directory(typeError)) return RegistryStatus::AccessDenied;
        files.push_back(it->path());
    }
    if (ec) return FromError(ec);
    // A file that is already gone is no failure, since another process may be deleting the same
    // key.
    for (const auto& file : files)
        if (::unlink(file.c_str()) != 0 && errno != ENOENT) return FromErrno(errno);
    // rmdir takes only an empty folder, so a file added after the listing makes it fail, and the
    // caller gets IoError.
    if (::rmdir(folder.c_str()) != 0) {
        // A value written meanwhile keeps the key, as the write came after the delete began.
        return errno == ENOENT ? RegistryStatus::Success : FromErrno(errno);
    }
    return RegistryStatus::Success;
}

}  // namespace Zov::Platform
