#pragma once
// Helpers of the server's tests: a registry in a temporary folder for one test.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

namespace DcTest {

class ScopedRegistry {
  public:
    ScopedRegistry() {
        // Registration writes a few hundred values, each flushed to disk: a memory file system
        // (where there is one) keeps the tests quick.
        std::error_code ec;
        const std::filesystem::path base =
            std::filesystem::is_directory("/dev/shm", ec) ? std::filesystem::path("/dev/shm") : std::filesystem::temp_directory_path();
        std::string pattern = (base / "zov-dc-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        folder_ = pattern;
        if (const char* old = ::getenv("ZOV_REGISTRY")) old_ = old;
        ::setenv("ZOV_REGISTRY", folder_.c_str(), 1);
    }
    ~ScopedRegistry() {
        if (old_) ::setenv("ZOV_REGISTRY", old_->c_str(), 1);
        else ::unsetenv("ZOV_REGISTRY");
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
    }
    const std::filesystem::path& Folder() const { return folder_; }
    // The folder of a key below the class root (names are stored in lower case, braces escaped).
    std::filesystem::path ClassKey(const std::string& relative) const { return folder_ / "software" / "classes" / relative; }

  private:
    std::filesystem::path folder_;
    std::optional<std::string> old_;
};

}  // namespace DcTest
