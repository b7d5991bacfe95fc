/*
 * Finds the desktop folder from the environment and the user's XDG settings file, both read afresh
 * on each call.
 */
#include "DesktopFolder.h"

#include <cstdlib>
#include <fstream>
#include <string>

namespace Zov::File1 {
namespace {

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    // An unset variable reads as an empty one, so the callers need a single test.
    return value ? value : "";
}

// The value of XDG_DESKTOP_DIR in a user-dirs file: a quoted path, "$HOME/..." or absolute.
std::optional<std::filesystem::path> FromUserDirs(const std::filesystem::path& file, const std::string& home) {
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        constexpr std::string_view kKey = "XDG_DESKTOP_DIR=";
        const size_t start = line.find_first_not_of(" \t");
        // The first line that starts with the key decides, even when its value turns out unusable;
        // a line commented out with # fails this comparison.
        if (start == std::string::npos || line.compare(start, kKey.size(), kKey) != 0) continue;
        std::string value = line.substr(start + kKey.size());
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        // With a home of /home/u, "$HOME/Desk" becomes /home/u/Desk; 5 is the length of "$HOME".
        if (value.starts_with("$HOME")) value = home + value.substr(5);
        if (value.empty() || value.front() != '/') return std::nullopt;
        return std::filesystem::path(value);
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> DesktopFolder() {
    const std::string home = Environment("HOME");
    std::string config = Environment("XDG_CONFIG_HOME");
    if (config.empty() && !home.empty()) config = home + "/.config";
    std::optional<std::filesystem::path> folder;
    if (!config.empty()) folder = FromUserDirs(std::filesystem::path(config) / "user-dirs.dirs", home);
    // The fallback serves only when the settings file gives no usable path. A folder named there
    // that does not exist ends in nullopt below.
    if (!folder && !home.empty()) folder = std::filesystem::path(home) / "Desktop";
    std::error_code ec;
    if (!folder || !std::filesystem::is_directory(*folder, ec)) return std::nullopt;
    return folder;
}

}  // namespace Zov::File1
