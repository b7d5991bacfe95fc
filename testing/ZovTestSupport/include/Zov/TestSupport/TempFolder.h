#pragma once
// Temporary folders of tests, fuzz targets and benchmarks: each a fresh folder made by mkdtemp
// under the system's temporary folder (TMPDIR, else /tmp), removed with everything in it, so
// that parallel runs never meet in a fixed name.

#include <filesystem>
#include <string>
#include <string_view>

namespace Zov::TestSupport {

class TempFolder {
  public:
    enum class Place {
        Temporary,          // under TMPDIR
        MemoryIfAvailable,  // under /dev/shm where the machine has it (for tests that sync many
                            // small files), else under TMPDIR
    };

    // Makes `<prefix>-XXXXXX`; throws std::runtime_error when no folder can be made.
    explicit TempFolder(std::string_view prefix = "zov-test", Place place = Place::Temporary);
    // Removes the folder, also what a test left without write or search permission.
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& Path() const { return m_path; }
    std::filesystem::path operator/(const std::filesystem::path& relative) const { return m_path / relative; }
    // The path of `relative` in UTF-16, as the libraries' file interfaces take paths.
    std::u16string U16(const std::filesystem::path& relative) const { return (m_path / relative).u16string(); }

    // Writes `content` as the file `relative` (its folders made); throws std::runtime_error on
    // failure. Returns the file's path.
    std::filesystem::path Write(const std::filesystem::path& relative, std::string_view content) const;
    // The content of the file `relative`; empty when it cannot be read.
    std::string Read(const std::filesystem::path& relative) const;

  private:
    std::filesystem::path m_path;
};

// The whole content of `file`; empty when it cannot be read.
std::string ReadFile(const std::filesystem::path& file);

// One folder for the whole process (fuzz targets that work through files): made on first use,
// in memory where the machine has it, removed when the process ends normally. Aborts when no
// folder can be made.
const std::filesystem::path& ProcessScratchFolder();

}  // namespace Zov::TestSupport
