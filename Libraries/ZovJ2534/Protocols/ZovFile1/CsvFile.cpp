#include "CsvFile.h"

#include "Zov/Platform/Files.h"
#include "Zov/Platform/Paths.h"
#include "Zov/Platform/Text.h"

#include <cstdint>
#include <filesystem>
#include <new>

namespace Zov::File1 {

CsvFile::LoadResult CsvFile::Load() {
    rows_.clear();
    // Only regular files open as tables: a folder is no file to read, and a pipe or device would
    // block the channel or never end.
    std::error_code ec;
    const auto status = std::filesystem::status(Zov::Platform::ToNativePath(name_), ec);
    if (ec || !std::filesystem::is_regular_file(status)) return LoadResult::CannotOpen;
    Zov::Platform::File file;
    if (file.Open(Zov::Platform::ToNativePath(name_), Zov::Platform::File::Mode::Read)) return LoadResult::CannotOpen;
    uint64_t size = 0;
    if (file.Size(size) || size > SIZE_MAX / 2) return LoadResult::ReadFailed;
    // The file's size is the host's business: one too large for memory fails the load only.
    try {
        std::vector<uint8_t> bytes(static_cast<size_t>(size));
        size_t got = 0;
        if (file.Read(bytes, got)) return LoadResult::ReadFailed;
        bytes.resize(got);
        rows_ = ParseCsv(bytes);
    } catch (const std::bad_alloc&) {
        rows_.clear();
        return LoadResult::ReadFailed;
    }
    return LoadResult::Loaded;
}

std::error_code CsvFile::Save() const {
    try {
        return Zov::Platform::WriteFileAtomically(Zov::Platform::ToNativePath(name_), EncodeCsv(rows_));
    } catch (const std::bad_alloc&) {
        return std::make_error_code(std::errc::not_enough_memory);
    }
}

}  // namespace Zov::File1
