#pragma once
// Helpers of the server's tests: a registry in a temporary folder for one test.

#include <Zov/TestSupport/TempFolder.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

namespace DcTest {

class ScopedRegistry {
  public:
    // Registration writes a few hundred values, each flushed to disk: a memory file system
    // (where there is one) keeps the tests quick.
    ScopedRegistry() : folder_("zov-dc", Zov::TestSupport::TempFolder::Place::MemoryIfAvailable) {
        if (const char* old = ::getenv("ZOV_REGISTRY")) old_ = old;
        ::setenv("ZOV_REGISTRY", folder_.Path().c_str(), 1);
    }
    ~ScopedRegistry() {
        if (old_) ::setenv("ZOV_REGISTRY", old_->c_str(), 1);
        else ::unsetenv("ZOV_REGISTRY");
    }
    const std::filesystem::path& Folder() const { return folder_.Path(); }
    // The folder of a key below the class root (names are stored in lower case, braces escaped).
    std::filesystem::path ClassKey(const std::string& relative) const { return folder_ / "software" / "classes" / relative; }

  private:
    Zov::TestSupport::TempFolder folder_;
    std::optional<std::string> old_;
};

}  // namespace DcTest
