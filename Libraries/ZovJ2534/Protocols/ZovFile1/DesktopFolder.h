#pragma once
// The user's desktop folder as the XDG user directories name it.

#include <filesystem>
#include <optional>

namespace Zov::File1 {

// XDG_DESKTOP_DIR of "$XDG_CONFIG_HOME/user-dirs.dirs" (else "~/.config/user-dirs.dirs"),
// else "$HOME/Desktop"; nullopt when that is no existing folder.
std::optional<std::filesystem::path> DesktopFolder();

}  // namespace Zov::File1
