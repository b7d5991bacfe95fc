/*
 * Forwards whole-file reads and writes to the platform, whose results convert to true on failure,
 * so both are negated here.
 */
#include "PdfFormFiles.h"

#include "Zov/Platform/Files.h"

namespace Zov::File1 {

bool ReadPdfFile(const std::filesystem::path& path, std::string& content) {
    return !Zov::Platform::ReadWholeFile(path, content);
}

bool WritePdfFile(const std::filesystem::path& path, const unsigned char* bytes, size_t size) {
    return !Zov::Platform::WriteFileAtomically(path, {bytes, size});
}

}  // namespace Zov::File1
