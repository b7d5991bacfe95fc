#pragma once
// Names the runtime's ODX and project folders in the settings registry that ZOV_REGISTRY names
// now, as an installation does (the values ODXDirectory and ProjectDirectory of
// SOFTWARE\Brennack\ZovDataCollection): for tests whose runtimes, in process or in programs that
// inherit the test's environment, serve those folders. Point ZOV_REGISTRY at a folder of the
// test's own first. Header only: the test program links the platform library.

#include <Zov/Platform/Registry.h>
#include <Zov/Platform/Text.h>

#include <filesystem>
#include <string>

namespace Zov::TestSupport {

inline constexpr const char16_t* kRuntimeFoldersKey = u"SOFTWARE\\Brennack\\ZovDataCollection";

// Writes both folders as they are given (the runtime joins a folder and a name as they are, so a
// folder ends with its separator); an empty one removes its value. False when the registry
// refuses.
inline bool SetRuntimeFolders(const std::string& odx, const std::string& projects) {
    Zov::Platform::RegistryKey key;
    if (key.Create(kRuntimeFoldersKey) != Zov::Platform::RegistryStatus::Success) return false;
    const auto set = [&](const char16_t* name, const std::string& folder) {
        if (folder.empty()) {
            const auto status = key.DeleteValue(name);
            return status == Zov::Platform::RegistryStatus::Success ||
                   status == Zov::Platform::RegistryStatus::FileNotFound;
        }
        return key.SetString(name, Zov::Platform::Utf8ToUtf16(folder)) == Zov::Platform::RegistryStatus::Success;
    };
    return set(u"ODXDirectory", odx) && set(u"ProjectDirectory", projects);
}

// The same for folders given as paths: each gets its closing separator.
inline bool SetRuntimeFolderPaths(const std::filesystem::path& odx, const std::filesystem::path& projects) {
    const auto folder = [](const std::filesystem::path& path) {
        std::string text = path.string();
        if (!text.empty() && text.back() != '/') text += '/';
        return text;
    };
    return SetRuntimeFolders(folder(odx), folder(projects));
}

}  // namespace Zov::TestSupport
