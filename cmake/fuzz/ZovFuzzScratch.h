#pragma once
// A scratch folder for fuzz targets that work through files: made once per process, in memory
// (/dev/shm) where the machine has it, so the syncs of atomic writes cost no disk round trips,
// else in the temporary folder; removed with everything in it when the process ends.

#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace Zov::Fuzz {

inline const std::filesystem::path& ScratchFolder() {
    static const std::filesystem::path folder = [] {
        std::error_code ec;
        std::filesystem::path base = "/dev/shm";
        if (!std::filesystem::is_directory(base, ec) || ::access(base.c_str(), W_OK | X_OK) != 0)
            base = std::filesystem::temp_directory_path();
        std::string pattern = (base / "zov-fuzz-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        static std::string made;
        made = pattern;
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(made, ignored);
        });
        return std::filesystem::path(pattern);
    }();
    return folder;
}

}  // namespace Zov::Fuzz
