// Registry key paths and value names come from callers and settings; value files are text a user
// may have edited. Any name must map into the registry folder (never beside or above it), any
// value file must read as a value or a clear status, and what is written must read back.
//
// Input: a byte n, n UTF-16LE code units of key path, a byte m, m code units of value name, then
// the bytes of a value file that the reads meet.
#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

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
        key.Close();
        RegistryKey reopened;
        if (reopened.Open(path) != RegistryStatus::Success) abort();
    }
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(root, ec)) fs::remove_all(entry.path(), ec);
    return 0;
}
