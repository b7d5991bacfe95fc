/*
 * Tests a registry kept as a folder tree: a key is a folder, and a value is a file in it whose
 * name starts with "@" and whose text starts with the value's type. The fixture points
 * ZOV_REGISTRY at a temporary folder, which keeps the tests away from the user's own registry. A
 * key object is created or opened first, then sets and queries values; DeleteKey works on a path
 * instead. Some tests read or write the files directly to pin down the stored form, and one uses a
 * second process to check that a value is replaced in one step.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "TestSupport.h"
#include "Zov/Platform/Registry.h"

using namespace Zov::Platform;
using Zov::Platform::Testing::ReadText;
using Zov::Platform::Testing::ScopedEnv;
using Zov::Platform::Testing::TempDir;
using Zov::Platform::Testing::WriteText;

namespace {

class RegistryTest : public ::testing::Test {
  protected:
    // Must stay declared before root: members are initialised in this order, and root's value is
    // built from dir.
    TempDir dir;
    ScopedEnv root{"ZOV_REGISTRY", (dir / "registry").string()};
};

constexpr auto kSuccess = RegistryStatus::Success;

}  // namespace

// ZOV_REGISTRY is used as it stands, else XDG_CONFIG_HOME with zov/registry added, else HOME with
// .config/zov/registry added. The stronger variables are unset before a weaker one is tried, or a
// value from the environment of the test run would win.
TEST(RegistryRoot, FollowsTheEnvironment) {
    {
        ScopedEnv registry("ZOV_REGISTRY", "/some/where");
        EXPECT_EQ(RegistryKey::Root(), "/some/where");
    }
    ScopedEnv registry("ZOV_REGISTRY", std::nullopt);
    {
        ScopedEnv config("XDG_CONFIG_HOME", "/cfg");
        EXPECT_EQ(RegistryKey::Root(), "/cfg/zov/registry");
    }
    ScopedEnv config("XDG_CONFIG_HOME", std::nullopt);
    ScopedEnv home("HOME", "/home/someone");
    EXPECT_EQ(RegistryKey::Root(), "/home/someone/.config/zov/registry");
}

TEST_F(RegistryTest, ValuesRoundTripAndNamesIgnoreCase) {
    RegistryKey key;
    bool created = false;
    // The registry is still empty, so this makes the parent keys along the path too.
    ASSERT_EQ(key.Create(u"SOFTWARE\\Brennack\\ZovDataCollection", &created), kSuccess);
    EXPECT_TRUE(created);
    ASSERT_EQ(key.SetString(u"ODXDirectory", u"C:\\odx \u00E4\u20AC"), kSuccess);
    ASSERT_EQ(key.SetDword(u"Port", 40000), kSuccess);
    ASSERT_EQ(key.SetDword(u"Max", 0xFFFFFFFFu), kSuccess);

    // Callers spell one key in different cases: all spellings reach the same key.
    RegistryKey again;
    // The trailing backslash is ignored as well.
    ASSERT_EQ(again.Open(u"software\\BRENNACK\\zovdatacollection\\"), kSuccess);
    std::u16string text;
    ASSERT_EQ(again.QueryString(u"odxdirectory", text), kSuccess);
    EXPECT_EQ(text, u"C:\\odx \u00E4\u20AC");
    uint32_t number = 0;
    ASSERT_EQ(again.QueryDword(u"PORT", number), kSuccess);
    EXPECT_EQ(number, 40000u);
    ASSERT_EQ(again.QueryDword("max", number), kSuccess);
    EXPECT_EQ(number, 0xFFFFFFFFu);

    // Creating an existing key opens it.
    ASSERT_EQ(key.Create(u"Software\\Brennack\\ZovDataCollection", &created), kSuccess);
    EXPECT_FALSE(created);

    // Overwriting changes the type too.
    ASSERT_EQ(key.SetString(u"Port", u"text now"), kSuccess);
    // "again" was opened before this change and still sees the new type, so an open key must not
    // hold on to values it read earlier.
    EXPECT_EQ(again.QueryDword(u"Port", number), RegistryStatus::UnsupportedType);
    EXPECT_EQ(again.QueryString(u"Max", text), RegistryStatus::UnsupportedType);
}

TEST_F(RegistryTest, StoredFormIsCaseFoldedEscapedAndTyped) {
    RegistryKey key;
    ASSERT_EQ(key.Create(u"Software\\JavaSoft\\Prefs\\Brennack\\KVT\\12\\1.2.3"), kSuccess);
    ASSERT_EQ(key.SetDword(u"TraceEnabled", 1), kSuccess);
    ASSERT_EQ(key.SetString(u"", u"default"), kSuccess);
    ASSERT_EQ(key.SetString(u"a/b ..", u"x\ny"), kSuccess);
    // Names are folded to lower case on disk, which lets all spellings meet in one file even where
    // file names are case-sensitive.
    const auto folder = dir / "registry/software/javasoft/prefs/brennack/kvt/12/1.2.3";
    EXPECT_EQ(key.Folder(), folder);
    EXPECT_EQ(ReadText(folder / "@traceenabled"), "dword:1\n");
    // The value with the empty name is the file "@" alone. A string is stored without an added
    // line end, unlike a number, and a line break inside it is kept raw.
    EXPECT_EQ(ReadText(folder / "@"), "sz:default");
    EXPECT_EQ(ReadText(folder / "@a%2Fb%20.."), "sz:x\ny");

    // Names that would leave the registry stay inside it as literal names.
    RegistryKey odd;
    // Escaping the first dot is enough: "%2E." no longer means the parent folder. The slash
    // becomes %2F, so a/b stays one key and not two levels.
    ASSERT_EQ(odd.Create(u"..\\.\\a/b"), kSuccess);
    EXPECT_EQ(odd.Folder(), dir / "registry/%2E./%2E/a%2Fb");
}

TEST_F(RegistryTest, HandWrittenValueFilesAreReadAndBadOnesRefused) {
    RegistryKey key;
    ASSERT_EQ(key.Create(u"Software\\Brennack\\ZovProt"), kSuccess);
    // The line end that SetDword writes is optional when reading.
    WriteText(key.Folder() / "@traceenabled", "dword:2");
    // 4294967296 is 2^32, one more than a dword can hold; it is refused, not wrapped.
    WriteText(key.Folder() / "@toolarge", "dword:4294967296\n");
    WriteText(key.Folder() / "@garbage", "qword:1");
    WriteText(key.Folder() / "@notnumber", "dword:12x");
    // C3 opens a two-byte UTF-8 sequence whose second byte is not there.
    WriteText(key.Folder() / "@badutf8", "sz:\xC3");
    uint32_t value = 7;
    EXPECT_EQ(key.QueryDword(u"TraceEnabled", value), kSuccess);
    EXPECT_EQ(value, 2u);
    std::u16string text;
    EXPECT_EQ(key.QueryDword(u"toolarge", value), RegistryStatus::InvalidData);
    // An unknown type is invalid data for either query, whereas a known type asked for as the
    // other one gives UnsupportedType.
    EXPECT_EQ(key.QueryDword(u"garbage", value), RegistryStatus::InvalidData);
    EXPECT_EQ(key.QueryString(u"garbage", text), RegistryStatus::InvalidData);
    EXPECT_EQ(key.QueryDword(u"notnumber", value), RegistryStatus::InvalidData);
    EXPECT_EQ(key.QueryString(u"badutf8", text), RegistryStatus::InvalidData);
}

TEST_F(RegistryTest, MissingKeysAndValuesFailLikeTheOriginal) {
    RegistryKey key;
    EXPECT_EQ(key.Open(u"Software\\Brennack\\Zov00132"), RegistryStatus::FileNotFound);
    EXPECT_FALSE(key.IsOpen());
    uint32_t value = 5;
    EXPECT_EQ(key.QueryDword(u"TraceEnabled", value), RegistryStatus::InvalidParameter);  // closed key
    ASSERT_EQ(key.Create(u"Software\\Brennack\\Zov00132"), kSuccess);
    EXPECT_EQ(key.QueryDword(u"TraceEnabled", value), RegistryStatus::FileNotFound);
    std::u16string text;
    EXPECT_EQ(key.QueryString(u"TraceEnabled", text), RegistryStatus::FileNotFound);
    EXPECT_EQ(key.DeleteValue(u"TraceEnabled"), RegistryStatus::FileNotFound);
    EXPECT_EQ(RegistryKey::DeleteKey(u"Software\\Nothing"), RegistryStatus::FileNotFound);
    EXPECT_STREQ(RegistryStatusText(RegistryStatus::FileNotFound), "ERROR_FILE_NOT_FOUND");

    // A value file where a key is expected is no key.
    WriteText(key.Folder() / "notakey", "x");
    EXPECT_EQ(key.Open(u"Software\\Brennack\\Zov00132\\notakey"), RegistryStatus::FileNotFound);
    // 300 characters are more than the 255 bytes that common Linux file systems allow for one
    // name.
    const std::u16string longName(300, u'x');
    EXPECT_EQ(key.Create(longName), RegistryStatus::InvalidParameter);
}

TEST_F(RegistryTest, AccessRightsAreEnforced) {
    RegistryKey key;
    ASSERT_EQ(key.Create(u"Software\\Brennack\\ZovProt"), kSuccess);
    ASSERT_EQ(key.SetDword(u"TraceEnabled", 1), kSuccess);

    RegistryKey reader;
    // Without an access argument, Open gives read access only.
    ASSERT_EQ(reader.Open(u"Software\\Brennack\\ZovProt"), kSuccess);
    EXPECT_EQ(reader.SetDword(u"TraceEnabled", 0), RegistryStatus::AccessDenied);
    EXPECT_EQ(reader.DeleteValue(u"TraceEnabled"), RegistryStatus::AccessDenied);

    if (geteuid() == 0) GTEST_SKIP() << "root writes everywhere";
    // All access rights on a key the process may not write are refused, as for a user
    // without write rights on the machine's keys; reading still works.
    std::filesystem::permissions(key.Folder(), std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::remove);
    RegistryKey all;
    EXPECT_EQ(all.Open(u"Software\\Brennack\\ZovProt", RegistryAccess::ReadWrite),
              RegistryStatus::AccessDenied);
    // This key was opened for writing before the permission went, so having been opened that way
    // is not enough for a write to succeed.
    EXPECT_EQ(key.SetDword(u"TraceEnabled", 3), RegistryStatus::AccessDenied);
    uint32_t value = 0;
    EXPECT_EQ(reader.QueryDword(u"TraceEnabled", value), kSuccess);
    EXPECT_EQ(value, 1u);
    // The permission is put back so that the temporary folder can be emptied.
    std::filesystem::permissions(key.Folder(), std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add);
}

TEST_F(RegistryTest, DeletingValuesAndKeys) {
    RegistryKey key;
    ASSERT_EQ(key.Create(u"Software\\Brennack\\Parent\\Child"), kSuccess);
    ASSERT_EQ(key.SetDword(u"v", 1), kSuccess);
    ASSERT_EQ(key.DeleteValue(u"V"), kSuccess);
    uint32_t value = 0;
    EXPECT_EQ(key.QueryDword(u"v", value), RegistryStatus::FileNotFound);
    ASSERT_EQ(key.SetDword(u"v", 1), kSuccess);

    EXPECT_EQ(RegistryKey::DeleteKey(u"software\\brennack\\parent"),
              RegistryStatus::AccessDenied);  // has a subkey
    // Child still holds the value v: values do not stop a deletion, only subkeys do.
    ASSERT_EQ(RegistryKey::DeleteKey(u"SOFTWARE\\Brennack\\Parent\\CHILD"), kSuccess);
    RegistryKey gone;
    EXPECT_EQ(gone.Open(u"Software\\Brennack\\Parent\\Child"), RegistryStatus::FileNotFound);
    // The key still open reports that it was deleted.
    EXPECT_EQ(key.SetDword(u"v", 2), RegistryStatus::KeyDeleted);
    EXPECT_EQ(key.QueryDword(u"v", value), RegistryStatus::KeyDeleted);
    ASSERT_EQ(RegistryKey::DeleteKey(u"Software\\Brennack\\Parent"), kSuccess);
    EXPECT_EQ(RegistryKey::DeleteKey(u""), RegistryStatus::InvalidParameter);
}

TEST_F(RegistryTest, ReaderInAnotherProcessNeverSeesATornValue) {
    RegistryKey key;
    ASSERT_EQ(key.Create(u"Software\\Brennack\\Atomic"), kSuccess);
    // The values differ in letter and in length (262144 and 196608 characters), so a mixture of
    // the two, or a part of either, equals neither and is counted as torn.
    const std::u16string first(256 * 1024, u'A');
    const std::u16string second(192 * 1024, u'B');
    ASSERT_EQ(key.SetString(u"Blob", first), kSuccess);

    const pid_t writer = fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        // The child opens a key of its own and reports through its exit status, 2 for a failed
        // open and 3 for a failed write. It leaves by _exit, so it does not run the rest of the
        // test or the fixture's destructors, which belong to the parent.
        RegistryKey own;
        if (own.Open(u"Software\\Brennack\\Atomic", RegistryAccess::ReadWrite) != kSuccess) _exit(2);
        for (int i = 0; i < 200; ++i)
            if (own.SetString(u"blob", i % 2 ? first : second) != kSuccess) _exit(3);
        _exit(0);
    }
    RegistryKey reader;
    ASSERT_EQ(reader.Open(u"Software\\Brennack\\Atomic"), kSuccess);
    int reads = 0, torn = 0, failed = 0;
    bool writerDone = false;
    int status = 0;
    // At least 50 reads are made even if the writer finishes early. WNOHANG lets the loop go on
    // reading while the writer runs, and writerDone prevents a second wait for a child already
    // collected.
    while (!writerDone || reads < 50) {
        std::u16string value;
        if (reader.QueryString(u"BLOB", value) != kSuccess)
            ++failed;
        else if (value != first && value != second)
            ++torn;
        ++reads;
        if (!writerDone && waitpid(writer, &status, WNOHANG) == writer) writerDone = true;
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(torn, 0);
    EXPECT_EQ(failed, 0);
    // No temporary files are left behind.
    size_t files = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(key.Folder())) ++files;
    // "Blob" and "blob" are one value, hence a single file.
    EXPECT_EQ(files, 1u);
}

TEST_F(RegistryTest, SubkeysAreListedByTheirNames) {
    RegistryKey key;
    // Only direct subkeys are listed, so the last path contributes x and not deeper.
    for (const char16_t* sub : {u"KVT\\5\\1.02.0000", u"KVT\\5\\1.00.0001", u"KVT\\5\\Odd Name/1", u"KVT\\5\\x\\deeper"})
        ASSERT_EQ(key.Create(sub), kSuccess);
    ASSERT_EQ(key.Open(u"kvt\\5"), kSuccess);
    // A value, and a folder whose name is no valid escape, must both be left out of the list.
    key.SetDword(u"NotAKey", 1);
    std::filesystem::create_directory(key.Folder() / "Not%ZZescaped");
    std::vector<std::u16string> names;
    ASSERT_EQ(key.EnumSubkeys(names), kSuccess);
    // The names come back sorted, not in the order of creation, unescaped but in their folded
    // lower case.
    EXPECT_EQ(names, (std::vector<std::u16string>{u"1.00.0001", u"1.02.0000", u"odd name/1", u"x"}));
    RegistryKey closed;
    EXPECT_EQ(closed.EnumSubkeys(names), RegistryStatus::InvalidParameter);
}
