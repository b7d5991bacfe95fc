#pragma once
// Helpers shared by the platform tests: the shared temporary folder, an environment variable
// set for one test, whole files read and written through the platform's own file functions,
// names of shared objects unique to the test process.

#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <unistd.h>

#include "Zov/Platform/Files.h"
#include "Zov/TestSupport/TempFolder.h"

namespace Zov::Platform::Testing {

using TempDir = Zov::TestSupport::TempFolder;

class ScopedEnv {
  public:
    ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
        if (const char* old = ::getenv(name)) old_ = old;
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_)
            ::setenv(name_.c_str(), old_->c_str(), 1);
        else
            ::unsetenv(name_.c_str());
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    std::string name_;
    std::optional<std::string> old_;
};

// A name of a shared object unique to this test process, so that parallel test runs never meet.
inline std::string UniqueName(const char* what) {
    return std::string("test.") + what + "." + std::to_string(::getpid());
}

inline std::string ReadText(const std::filesystem::path& path) {
    std::string text;
    (void)ReadWholeFile(path, text);
    return text;
}

inline void WriteText(const std::filesystem::path& path, const std::string& text) {
    File file;
    if (file.Open(path, File::Mode::Write) || file.Write(text))
        throw std::runtime_error("cannot write test file");
}

}  // namespace Zov::Platform::Testing
