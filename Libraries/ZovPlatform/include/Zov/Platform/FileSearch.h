#pragma once
// Folder search with the wildcards of Windows file search: '*' matches any run of characters,
// '?' exactly one, letters compare without regard to ASCII case. "*.*" matches every name, also
// names without a dot. Short (8.3) names do not exist here, so "*.odx" matches "a.odx" but
// not "a.odx-d".

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace Zov::Platform {

bool WildcardMatch(std::u16string_view pattern, std::u16string_view name);

struct FoundFile {
    std::u16string name;         // the name as found (UTF-8 on disk; malformed bytes as U+FFFD)
    std::filesystem::path path;  // the full native path, usable even when `name` is lossy
    bool isFolder = false;
    uint64_t size = 0;  // 0 for folders
};

// The entries of `folder` whose names match `pattern`, without "." and "..", sorted by name
// without regard to case (ties by exact name), so the order never depends on the file system.
// `folder` may use '\' or '/'. A missing or unreadable folder is an error; no match is an
// empty list.
std::error_code FindFiles(std::u16string_view folder, std::u16string_view pattern,
                          std::vector<FoundFile>& found);
// The Windows form: one text with folder and pattern ("C:\\odx\\*.odx*", "data/*.txt"); a text
// without separator searches the current folder.
std::error_code FindFiles(std::u16string_view folderAndPattern, std::vector<FoundFile>& found);

}  // namespace Zov::Platform
