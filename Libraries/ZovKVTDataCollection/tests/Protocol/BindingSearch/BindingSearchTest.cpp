// Where the pass-through binding looks for the library when none is installed beside it: this
// program lies in a folder without the library and carries the binding's code itself.

#include "Zov/Platform/SharedLibrary.h"
#include "Zov/TestSupport/TempFolder.h"

#include <Zov/PassThruBinding/Zov00132Api.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace {

namespace fs = std::filesystem;

const fs::path kStubFolder = ZOV_PASSTHRU_STUB_FOLDER;
constexpr char kLibraryFile[] = "libZOV00132.so";

// Unsets ZOV_LIBRARY_PATH for a test and restores it afterwards.
class LibraryPathCleared {
public:
    LibraryPathCleared() {
        if (const char* value = std::getenv("ZOV_LIBRARY_PATH")) m_saved = value;
        ::unsetenv("ZOV_LIBRARY_PATH");
    }
    ~LibraryPathCleared() {
        if (m_saved)
            ::setenv("ZOV_LIBRARY_PATH", m_saved->c_str(), 1);
        else
            ::unsetenv("ZOV_LIBRARY_PATH");
    }

private:
    std::optional<std::string> m_saved;
};

// Makes `folder` the current folder for a test and goes back afterwards.
class InFolder {
public:
    explicit InFolder(const fs::path& folder) : m_before(fs::current_path()) { fs::current_path(folder); }
    ~InFolder() {
        std::error_code ec;
        fs::current_path(m_before, ec);
    }

private:
    fs::path m_before;
};

class PassThruBindingSearch : public ::testing::Test {
protected:
    void SetUp() override {
        // What these tests look at: the build must not put the library beside this program.
        ASSERT_FALSE(fs::exists(Zov::Platform::ExecutableFolder() / kLibraryFile));
        ASSERT_TRUE(fs::exists(kStubFolder / kLibraryFile)) << kStubFolder;
    }
    LibraryPathCleared m_cleared;
};

TEST_F(PassThruBindingSearch, MissingLibraryGivesSevenAndIsLookedForAgain) {
    Zov::TestSupport::TempFolder folder;
    CZov00132Api api(folder.Path());
    EXPECT_EQ(api.LoadApi(), CZov00132Api::LOAD_NO_LIBRARY);
    EXPECT_EQ(api.Connect(6, 0x200), CZov00132Api::CONNECT_NOT_BOUND);
    EXPECT_EQ(api.fn_GetChannelId(), 0u);
    // Installed later, the library is found by the next Connect.
    fs::copy_file(kStubFolder / kLibraryFile, folder.Path() / kLibraryFile);
    EXPECT_EQ(api.Connect(6, 0x200), 0u);
    EXPECT_NE(api.fn_GetChannelId(), 0u);
}

TEST_F(PassThruBindingSearch, DefaultBindingSearchesNeitherTheCurrentNorAnUnnamedFolder) {
    Zov::TestSupport::TempFolder current;
    fs::copy_file(kStubFolder / kLibraryFile, current.Path() / kLibraryFile);
    InFolder inside(current.Path());
    // Neither the current folder nor the stand-in's own folder is searched unless named.
    CZov00132Api api;
    EXPECT_EQ(api.LoadApi(), CZov00132Api::LOAD_NO_LIBRARY);
    EXPECT_EQ(api.Connect(6, 0x200), CZov00132Api::CONNECT_NOT_BOUND);
    ::setenv("ZOV_LIBRARY_PATH", kStubFolder.c_str(), 1);
    EXPECT_EQ(api.LoadApi(), CZov00132Api::LOAD_OK);
}

}  // namespace
