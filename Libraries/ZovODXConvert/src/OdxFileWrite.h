#pragma once
// How the converter writes a file it replaces (a converted document, a schema file): whole or
// not at all, and otherwise as an overwrite in place would leave it.

#include <cstdint>
#include <filesystem>
#include <span>
#include <system_error>

namespace ZovODXConvert {

// Replaces the content of the file at `path` (creating it when missing) so that it holds either
// its old or its new content: the bytes go to a temporary file in the same folder, which takes
// the old file's permission bits and is renamed over it. A link is followed: the file it names
// is replaced and the link stays. Where the folder takes no temporary file (no right to write
// there), the file itself is emptied and written.
std::error_code ReplaceFileContent(const std::filesystem::path& path, std::span<const uint8_t> content);

}  // namespace ZovODXConvert
