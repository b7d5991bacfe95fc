#pragma once
// The PDF form's reading and saving of its file, apart from the platform's file header: the
// form's source includes qpdf's headers, which clang 14 compiles only as C++17, so it must not
// need the C++20 platform headers.

#include <cstddef>
#include <filesystem>
#include <string>

namespace Zov::File1 {

// The whole file into `content`; false when it cannot be read.
bool ReadPdfFile(const std::filesystem::path& path, std::string& content);
// Replaces the file at once (a reader sees the old file or the new one); false on failure.
bool WritePdfFile(const std::filesystem::path& path, const unsigned char* bytes, size_t size);

}  // namespace Zov::File1
