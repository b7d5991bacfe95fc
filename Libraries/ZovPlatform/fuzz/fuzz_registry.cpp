// Registry key paths and value names come from callers and settings; value files are text a user
// may have edited, folders a user may have made. Any name must map into the registry folder
// (never beside or above it), any value file must read as a value or a clear status, what is
// written must read back, the subkeys listed are the ones made (each opens), and a deleted key is
// gone while a key with subkeys stays.
//
// Input: a byte n, n UTF-16LE code units of key path, a byte m, m code units of value name (also
// made a subkey of the key), then the bytes of a value file that the reads meet; its first bytes
// up to a NUL, '/' or newline (at most 40) also name a folder made in the key's folder by hand.
#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>
#include <algorithm>

#include "Zov/Platform/Files.h"
#include "Zov/Platform/Registry.h"
#include "Zov/Platform/Text.h"
#include "Zov/TestSupport/TempFolder.h"

namespace {

namespace fs = std::filesystem;

const fs::path& Root() {
    static const fs::path root = [] {
        const fs::path folder = Zov::TestSupport::ProcessScratchFolder() / "registry";
        if (!fs::create_directory(folder)) abort();
        setenv("ZOV_REGISTRY", folder.c_str(), 1);
        return folder;
    }();
    return root;
}

// `count` UTF-16LE code units from the input, fewer when it ends.
std::u16string TakeUtf16(const uint8_t*& data, size_t& size, size_t count) {
    std::u16string text;
    while (count-- > 0 && size >= 2) {
        text += char16_t(data[0] | (data[1] << 8));
        data += 2;
        size -= 2;
    }
    return text;
}

// A name as the registry stores it: ASCII lower case, in UTF-8 (what is no valid UTF-16 becomes
// the replacement character).
std::u16string Folded(std::u16string_view text) {
    std::u16string folded(text);
    for (char16_t& c : folded)
        if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
    return Zov::Platform::Utf8ToUtf16(Zov::Platform::Utf16ToUtf8(folded));
}

// The first part of a key path ('\\' separates; empty parts are skipped).
std::u16string FirstPart(std::u16string_view path) {
    const size_t start = path.find_first_not_of(u'\\');
    if (start == std::u16string_view::npos) return {};
    return std::u16string(path.substr(start, path.find(u'\\', start) - start));
}

// The subkeys listed: each opens as a folder right below the key's; `made` is among them.
void CheckSubkeys(const Zov::Platform::RegistryKey& key, std::u16string_view path, std::u16string_view made) {
    using namespace Zov::Platform;
    std::vector<std::u16string> names;
    if (key.EnumSubkeys(names) != RegistryStatus::Success) abort();
    bool found = made.empty();
    for (const std::u16string& name : names) {
        found = found || name == Folded(made);
        RegistryKey child;
        const std::u16string childPath = std::u16string(path) + u"\\" + name;
        if (child.Open(childPath) != RegistryStatus::Success) abort();
        if (child.Folder().parent_path().lexically_normal() != key.Folder().lexically_normal()) abort();
    }
    if (!found) abort();
}

bool Inside(const fs::path& folder, const fs::path& root) {
    const fs::path relative = folder.lexically_normal().lexically_relative(root.lexically_normal());
    return !relative.empty() && *relative.begin() != "..";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace Zov::Platform;
    const fs::path& root = Root();
    if (size < 1) return 0;
    const size_t pathUnits = *data++;
    const std::u16string path = TakeUtf16(data, --size, pathUnits);
    if (size < 1) return 0;
    const size_t nameUnits = *data++;
    const std::u16string name = TakeUtf16(data, --size, nameUnits);
    const std::string_view fileBytes(reinterpret_cast<const char*>(data), size);

    RegistryKey key;
    if (key.Create(path) == RegistryStatus::Success) {
        if (!Inside(key.Folder(), root) && key.Folder().lexically_normal() != root.lexically_normal()) abort();
        // The value file as a user left it.
        if (key.SetString(name, u"") == RegistryStatus::Success) {
            for (const auto& entry : fs::directory_iterator(key.Folder())) {
                if (!entry.is_regular_file()) continue;
                if (!Inside(entry.path(), root)) abort();
                if (WriteFileAtomically(entry.path(), fileBytes)) abort();
            }
            uint32_t number = 0;
            std::u16string text;
            (void)key.QueryDword(name, number);
            (void)key.QueryString(name, text);

            // Written values read back; text that is valid UTF-16 exactly.
            const std::u16string value = Widen(fileBytes.substr(0, 64));
            if (key.SetString(name, value) != RegistryStatus::Success) abort();
            if (key.QueryString(name, text) != RegistryStatus::Success || text != value) abort();
            if (key.QueryDword(name, number) != RegistryStatus::UnsupportedType) abort();
            const uint32_t wanted = uint32_t(fileBytes.size() * 2654435761u);
            if (key.SetDword(name, wanted) != RegistryStatus::Success) abort();
            if (key.QueryDword(name, number) != RegistryStatus::Success || number != wanted) abort();
            if (key.DeleteValue(name) != RegistryStatus::Success) abort();
            if (key.QueryDword(name, number) != RegistryStatus::FileNotFound) abort();
        }
        // A folder made by hand in the key's folder, and a subkey made through the registry.
        const std::string_view folderName = fileBytes.substr(0, std::min<size_t>(fileBytes.find_first_of(std::string_view("\0/\n", 3)), 40));
        std::error_code made;
        if (!folderName.empty() && folderName != "." && folderName != "..")
            fs::create_directory(key.Folder() / std::string(folderName), made);
        const std::u16string childPath = path + u"\\" + name;
        const std::u16string childName = FirstPart(name);
        RegistryKey child;
        const bool childMade = !childName.empty() && child.Create(childPath) == RegistryStatus::Success;
        CheckSubkeys(key, path, childMade ? std::u16string_view(childName) : std::u16string_view());
        if (childMade) {
            // The subkey made last has no subkeys of its own: it can be deleted, and is gone.
            child.Close();
            if (RegistryKey::DeleteKey(childPath) != RegistryStatus::Success) abort();
            RegistryKey gone;
            if (gone.Open(childPath) != RegistryStatus::FileNotFound) abort();
        }
        key.Close();
        RegistryKey reopened;
        if (reopened.Open(path) != RegistryStatus::Success) abort();
        // The key itself goes unless something below it stays (the root never goes).
        const RegistryStatus deleted = RegistryKey::DeleteKey(path);
        if (deleted == RegistryStatus::Success) {
            if (reopened.Open(path) != RegistryStatus::FileNotFound) abort();
        } else if (deleted != RegistryStatus::AccessDenied && deleted != RegistryStatus::InvalidParameter) {
            abort();
        }
        if (!fs::is_directory(root)) abort();
    }
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(root, ec)) fs::remove_all(entry.path(), ec);
    return 0;
}
