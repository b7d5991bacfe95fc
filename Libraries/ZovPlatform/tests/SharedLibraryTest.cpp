#include <gtest/gtest.h>

#include "TestSupport.h"
#include "Zov/Platform/SharedLibrary.h"
#include "Zov/Platform/Version.h"

using namespace Zov::Platform;
using Zov::Platform::Testing::ScopedEnv;
using Zov::Platform::Testing::TempDir;

namespace {
using AddFunction = int (*)(int, int);
using NameFunction = const char* (*)();
int ProgramFunction() {
    return 1;
}
}  // namespace

TEST(LibraryNames, MapToSharedObjectFileNames) {
    struct Case {
        const char* name;
        const char* file;
    };
    const Case cases[] = {
        {"ZovProt.dll", "libZovProt.so"},
        {"ZovProt.DLL", "libZovProt.so"},
        {"ZovProt", "libZovProt.so"},
        {"ZOV00132.dll", "libZOV00132.so"},
        {"libQUILLOG.so", "libQUILLOG.so"},
        {"a.b.dll", "liba.b.so"},
        {"../evil.dll", ""},
        {"dir/ZovProt.dll", ""},
        {"dir\\ZovProt.dll", ""},
        {"..", ""},
        {"a..b.dll", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(SharedLibrary::FileNameFor(c.name), c.file) << c.name;
    EXPECT_EQ(SharedLibrary::OrdinalSymbolName(3), "ZovOrdinal_3");
}

TEST(LibraryLoading, LoadsBesideTheProgramByWindowsNameAndBindsByNameAndOrdinal) {
    SharedLibrary library;
    ASSERT_EQ(library.Load("ZovPlatformTestLibA.dll"), LibraryStatus::Success) << library.LastError();
    EXPECT_EQ(library.Path().parent_path(), ExecutableFolder());
    const auto add = library.FunctionNamed<AddFunction>("TestLibA_Add");
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add(2, 3), 5);
    EXPECT_EQ(library.FunctionByOrdinal<AddFunction>(1), add);
    const auto name = library.FunctionByOrdinal<NameFunction>(7);
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name(), "TestLibA");
}

TEST(LibraryLoading, NamesIgnoreCaseLikeWindowsFileNames) {
    SharedLibrary library;
    ASSERT_EQ(library.Load("zovplatformtestliba.DLL"), LibraryStatus::Success) << library.LastError();
    EXPECT_EQ(library.Path().filename(), "libZovPlatformTestLibA.so");
}

TEST(LibraryLoading, MissingSymbolsAndOrdinalsFailWithTheLoadersText) {
    SharedLibrary library;
    ASSERT_EQ(library.Load("ZovPlatformTestLibA"), LibraryStatus::Success);
    EXPECT_EQ(library.Symbol("NoSuchFunction"), nullptr);
    EXPECT_NE(library.LastError().find("NoSuchFunction"), std::string::npos) << library.LastError();
    EXPECT_EQ(library.SymbolByOrdinal(2), nullptr);
    EXPECT_NE(library.LastError().find("ZovOrdinal_2"), std::string::npos) << library.LastError();
    library.Unload();
    EXPECT_EQ(library.Symbol("TestLibA_Add"), nullptr);
    EXPECT_EQ(library.LastError(), "no library loaded");
}

TEST(LibraryLoading, SymbolsOfDependenciesDoNotCount) {
    // Library B links the platform library, which exports a version record; B has none.
    SharedLibrary library;
    ASSERT_EQ(library.Load("ZovPlatformTestLibB.dll"), LibraryStatus::Success) << library.LastError();
    EXPECT_NE(library.Symbol("TestLibB_Hash"), nullptr);
    EXPECT_EQ(library.Symbol("ZovVersionRecord"), nullptr);
    EXPECT_NE(library.LastError().find("ZovVersionRecord"), std::string::npos);
    EXPECT_FALSE(LibraryVersion(library).has_value());
}

TEST(LibraryLoading, MissingOrBrokenLibrariesAndRefusedNamesFailClearly) {
    SharedLibrary library;
    EXPECT_EQ(library.Load("NoSuchLibrary.dll"), LibraryStatus::NotFound);
    EXPECT_NE(library.LastError().find("libNoSuchLibrary.so"), std::string::npos) << library.LastError();
    EXPECT_NE(library.LastError().find(ExecutableFolder().string()), std::string::npos)
        << library.LastError();
    EXPECT_FALSE(library.IsLoaded());

    EXPECT_EQ(library.Load("ZovPlatformTestLibBroken.dll"), LibraryStatus::LoadFailed);
    EXPECT_NE(library.LastError().find("ZovPlatformTestFunctionThatIsNowhere"), std::string::npos)
        << library.LastError();

    for (const char* bad : {"../bin/ZovPlatformTestLibA.dll", "/usr/lib/libc.so", "sub\\x.dll", ".."}) {
        EXPECT_EQ(library.Load(bad), LibraryStatus::InvalidName) << bad;
        EXPECT_FALSE(library.IsLoaded());
    }
}

TEST(LibraryLoading, SearchesTheLoadersFolderFirstThenTheSettingsFolders) {
    TempDir first, second;
    const auto original = ExecutableFolder() / "libZovPlatformTestLibA.so";
    // A library only the setting's second folder holds.
    std::filesystem::copy_file(original, second / "libOnlyInPath.so");
    ScopedEnv path("ZOV_LIBRARY_PATH", first.Path().string() + "::" + second.Path().string());
    SharedLibrary library;
    ASSERT_EQ(library.Load("OnlyInPath.dll"), LibraryStatus::Success) << library.LastError();
    EXPECT_EQ(library.Path(), second / "libOnlyInPath.so");

    // The loader's folder wins over the executable's.
    std::filesystem::copy_file(original, first / "libZovPlatformTestLibA.so");
    SharedLibrary beside;
    ASSERT_EQ(beside.Load("ZovPlatformTestLibA.dll", first.Path()), LibraryStatus::Success);
    EXPECT_EQ(beside.Path(), first / "libZovPlatformTestLibA.so");
}

TEST(LibraryLoading, LoadBesideFindsTheFolderOfTheCallingModule) {
    // The platform library and this program share the output folder.
    EXPECT_EQ(FolderOfAddress(reinterpret_cast<const void*>(&ProgramFunction)), ExecutableFolder());
    EXPECT_EQ(FolderOfAddress(reinterpret_cast<const void*>(&SharedLibrary::FileNameFor)),
              ExecutableFolder());
    EXPECT_TRUE(FolderOfAddress(nullptr).empty());
    SharedLibrary library;
    EXPECT_EQ(
        library.LoadBeside("ZovPlatformTestLibA", reinterpret_cast<const void*>(&SharedLibrary::FileNameFor)),
        LibraryStatus::Success);
}

TEST(LibraryLoading, MovedLibraryStaysLoaded) {
    SharedLibrary library;
    ASSERT_EQ(library.Load("ZovPlatformTestLibA"), LibraryStatus::Success);
    SharedLibrary other(std::move(library));
    EXPECT_FALSE(library.IsLoaded());
    ASSERT_TRUE(other.IsLoaded());
    EXPECT_EQ(other.FunctionNamed<AddFunction>("TestLibA_Add")(20, 22), 42);
}
