#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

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
        {"a..b.dll", "liba..b.so"},
        // A path stays; its last part is mapped.
        {"../lib/ZovFoo.dll", "../lib/libZovFoo.so"},
        {"dir/ZovProt.dll", "dir/libZovProt.so"},
        {"dir\\ZovProt.dll", "dir/libZovProt.so"},
        {"/opt/zov/libX.so", "/opt/zov/libX.so"},
        {"..", ""},
        {"dir/..", ""},
        {"dir/", ""},
        {".", ""},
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

    for (const std::string& bad : std::vector<std::string>{"..", "sub/", "", std::string("a\0b.dll", 7)}) {
        EXPECT_EQ(library.Load(bad), LibraryStatus::InvalidName) << bad;
        EXPECT_FALSE(library.IsLoaded());
    }
}

// A name with a path is loaded from there: an absolute path from its folder only, a relative
// one below the folders of the search order.
TEST(LibraryLoading, NamesWithAPathLoadFromTheirFolder) {
    TempDir loader;
    const auto original = ExecutableFolder() / "libZovPlatformTestLibA.so";
    std::filesystem::create_directories(loader / "plugins");
    std::filesystem::copy_file(original, loader / "plugins" / "libPlugin.so");

    SharedLibrary library;
    const std::string absolute = (loader / "plugins").string() + "/Plugin.dll";
    ASSERT_EQ(library.Load(absolute), LibraryStatus::Success) << library.LastError();
    EXPECT_EQ(library.Path(), loader / "plugins" / "libPlugin.so");
    EXPECT_EQ(library.FunctionNamed<AddFunction>("TestLibA_Add")(1, 2), 3);
    ASSERT_EQ(library.Load((loader / "plugins").string() + "\\PLUGIN.DLL"), LibraryStatus::Success)
        << library.LastError();
    ASSERT_EQ(library.Load("plugins/Plugin.dll", loader.Path()), LibraryStatus::Success) << library.LastError();
    EXPECT_EQ(library.Path(), loader / "plugins" / "libPlugin.so");
    ASSERT_EQ(library.Load("../plugins/Plugin.dll", loader / "plugins"), LibraryStatus::Success)
        << library.LastError();
    ASSERT_EQ(library.Load("../" + ExecutableFolder().filename().string() + "/ZovPlatformTestLibA.dll"),
              LibraryStatus::Success)
        << library.LastError();

    // An absolute path names its folder alone; a library of that name elsewhere is not taken.
    EXPECT_EQ(library.Load((loader / "elsewhere").string() + "/ZovPlatformTestLibA.dll"), LibraryStatus::NotFound);
    EXPECT_NE(library.LastError().find((loader / "elsewhere").string()), std::string::npos) << library.LastError();
    EXPECT_EQ(library.Load("plugins/ZovPlatformTestLibA.dll"), LibraryStatus::NotFound);
    EXPECT_FALSE(library.IsLoaded());
}

// A library that another maker's settings name by its full path is loaded from exactly that
// file, whatever its name; only an absolute path of a file is taken.
TEST(LibraryLoading, LoadFileTakesTheFileAsItIsNamed) {
    TempDir vendor;
    for (const char* name : {"PduApi.dll", "libpdu.so.1", "libZovPlatformTestLibA.so"}) {
        SCOPED_TRACE(name);
        std::filesystem::copy_file(ExecutableFolder() / "libZovPlatformTestLibA.so", vendor / name);
        SharedLibrary library;
        ASSERT_EQ(library.LoadFile(vendor / name), LibraryStatus::Success) << library.LastError();
        EXPECT_EQ(library.Path(), vendor / name);
        EXPECT_EQ(library.FunctionNamed<AddFunction>("TestLibA_Add")(2, 2), 4);
    }

    SharedLibrary library;
    EXPECT_EQ(library.LoadFile(vendor / "missing.so"), LibraryStatus::LoadFailed);
    EXPECT_NE(library.LastError().find("missing.so"), std::string::npos) << library.LastError();
    for (const std::filesystem::path& bad :
         {std::filesystem::path("libpdu.so.1"), std::filesystem::path("sub/libpdu.so.1"), vendor / "",
          std::filesystem::path(std::string("/tmp/a\0b.so", 11)), std::filesystem::path()}) {
        EXPECT_EQ(library.LoadFile(bad), LibraryStatus::InvalidName) << bad;
        EXPECT_FALSE(library.IsLoaded());
    }
}

// A file named by a maker's settings that is no regular file is refused, without opening it: a
// FIFO with no writer would block the load for good.
TEST(LibraryLoading, LoadFileRefusesWhatIsNoRegularFile) {
    TempDir vendor;
    ASSERT_EQ(::mkfifo((vendor / "libpdu.so").c_str(), 0600), 0);
    std::filesystem::create_directory(vendor / "libfolder.so");
    for (const std::filesystem::path& file : {vendor / "libpdu.so", vendor / "libfolder.so"}) {
        SharedLibrary library;
        EXPECT_EQ(library.LoadFile(file), LibraryStatus::LoadFailed) << file;
        EXPECT_NE(library.LastError().find(file.filename().string()), std::string::npos)
            << library.LastError();
        EXPECT_FALSE(library.IsLoaded());
    }
}

// Another maker's library may pass on functions of a library it depends on: loaded by its full
// path, its symbols are looked up as the dynamic loader looks them up. Loaded by name, the same
// library gives only its own.
TEST(LibraryLoading, LoadFileTakesTheSymbolsOfTheLibrarysDependencies) {
    // Library B links the platform library, which exports a version record; B has none.
    const std::filesystem::path file = ExecutableFolder() / "libZovPlatformTestLibB.so";
    SharedLibrary byPath;
    ASSERT_EQ(byPath.LoadFile(file), LibraryStatus::Success) << byPath.LastError();
    EXPECT_NE(byPath.Symbol("TestLibB_Hash"), nullptr);
    EXPECT_NE(byPath.Symbol("ZovVersionRecord"), nullptr) << byPath.LastError();
    EXPECT_EQ(byPath.Symbol("NoSuchFunction"), nullptr);

    SharedLibrary byName;
    ASSERT_EQ(byName.Load("ZovPlatformTestLibB.dll"), LibraryStatus::Success) << byName.LastError();
    EXPECT_EQ(byName.Symbol("ZovVersionRecord"), nullptr);
    // A handle moved on keeps how its symbols are looked up.
    SharedLibrary moved(std::move(byPath));
    EXPECT_NE(moved.Symbol("ZovVersionRecord"), nullptr) << moved.LastError();
    moved = std::move(byName);
    EXPECT_EQ(moved.Symbol("ZovVersionRecord"), nullptr);
}

// After the program's own folders, a bare name goes through the system's search for libraries,
// which the dynamic loader reads from its environment when the process starts: the child that
// checks it is started with the library's folder on the loader's path.
TEST(LibraryLoadingDeathTest, BareNamesFallBackToTheSystemsSearch) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TempDir systemFolder;
    std::filesystem::copy_file(ExecutableFolder() / "libZovPlatformTestLibA.so", systemFolder / "libOnlyOnSystemPath.so");
    ScopedEnv loaderPath("LD_LIBRARY_PATH", systemFolder.Path().string());
    ScopedEnv settingPath("ZOV_LIBRARY_PATH", std::nullopt);
    // The child runs this test from its start (with a temp folder of its own, removed before it
    // ends); its loader took the parent's folder from the environment.
    const auto loadFromTheSystemsSearch = [&] {
        const auto check = [] {
            SharedLibrary library;
            if (library.Load("OnlyOnSystemPath.dll") != LibraryStatus::Success) return 1;
            if (library.Path().filename() != "libOnlyOnSystemPath.so" ||
                library.Path().parent_path() == ExecutableFolder())
                return 2;
            if (!library.FunctionNamed<AddFunction>("TestLibA_Add")) return 3;
            // A path is never handed to the system's search.
            return library.Load("sub/OnlyOnSystemPath.dll") == LibraryStatus::NotFound ? 0 : 4;
        };
        const int result = check();
        std::error_code ec;
        std::filesystem::remove_all(systemFolder.Path(), ec);
        std::_Exit(result);
    };
    EXPECT_EXIT(loadFromTheSystemsSearch(), ::testing::ExitedWithCode(0), "");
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
