#pragma once
// A folder on a small file system of its own (a tmpfs mounted for the test and unmounted by the
// destructor), for tests of what a full disk does: Fill takes every free block, so that the next
// write that needs one fails (ENOSPC) as on a real full disk; Free gives them back. Mounting
// needs the right to mount (root); where it is missing, Available() is false and Reason() says
// why, for the test's skip.

#include <cstddef>
#include <filesystem>
#include <string>

namespace Zov::TestSupport {

// Takes every free block of the file system that holds `folder` with a file of its own there
// (".filler"), but `leaveFree` bytes (whole blocks); false when it could not be made.
bool FillFolder(const std::filesystem::path& folder, size_t leaveFree = 0);
// Removes what FillFolder made.
void FreeFolder(const std::filesystem::path& folder);

class SmallFileSystem {
  public:
    explicit SmallFileSystem(size_t bytes = 64 * 1024);
    ~SmallFileSystem();
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    bool Available() const { return m_mounted; }
    const std::string& Reason() const { return m_reason; }
    const std::filesystem::path& Path() const { return m_path; }
    std::filesystem::path operator/(const std::filesystem::path& relative) const { return m_path / relative; }

    // Takes every free block with a file of its own (".filler"); false when it could not be
    // made. The blocks that files already hold keep their unused bytes.
    bool Fill();
    // Removes what Fill made.
    void Free();

  private:
    std::filesystem::path m_path;
    std::string m_reason;
    bool m_mounted = false;
};

}  // namespace Zov::TestSupport
