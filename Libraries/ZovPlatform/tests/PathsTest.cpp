/*
 * Checks the path helpers by value: splitting a path into file name, folder and extension,
 * swapping an extension, joining, converting to a native path and recognising a plain file name.
 * Slash and backslash both count as separators. The tests pass strings only and need no files on
 * disk.
 */
#include <gtest/gtest.h>

#include "Zov/Platform/Paths.h"

using namespace Zov::Platform;

TEST(Paths, PartsAcceptBothSeparators) {
    struct Case {
        std::u16string path, file, folder, ext;
    };
    // The last separator of either kind splits the path: in data/sub\file.tar.gz that is the
    // backslash, and only .gz is the extension. A leading dot starts a name, not an extension.
    const Case cases[] = {
        {u"C:\\odx\\project.odx-d", u"project.odx-d", u"C:\\odx", u".odx-d"},
        {u"data/sub\\file.tar.gz", u"file.tar.gz", u"data/sub", u".gz"},
        {u"plain", u"plain", u"", u""},
        {u"folder\\", u"", u"folder", u""},
        {u"/root.txt", u"root.txt", u"/", u".txt"},
        {u"dir.d/.profile", u".profile", u"dir.d", u""},
        {u"dir.d/noext", u"noext", u"dir.d", u""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FileNamePart(c.path), c.file);
        EXPECT_EQ(FolderPart(c.path), c.folder);
        EXPECT_EQ(ExtensionPart(c.path), c.ext);
    }
    EXPECT_EQ(ReplaceExtension(u"a\\b.odx", u".bodx"), u"a\\b.bodx");
    // The dot belongs to the folder a.d, so .log is appended.
    EXPECT_EQ(ReplaceExtension(u"a.d\\b", u".log"), u"a.d\\b.log");
}

TEST(Paths, JoinKeepsTheFoldersSeparatorStyle) {
    EXPECT_EQ(JoinPath(u"C:\\odx", u"a.odx"), u"C:\\odx\\a.odx");
    EXPECT_EQ(JoinPath(u"/tmp/odx", u"a.odx"), u"/tmp/odx/a.odx");
    EXPECT_EQ(JoinPath(u"/tmp/odx/", u"\\a.odx"), u"/tmp/odx/a.odx");
    EXPECT_EQ(JoinPath(u"", u"a.odx"), u"a.odx");
}

TEST(Paths, NativePathTurnsBackslashesIntoSlashes) {
    EXPECT_EQ(ToNativePath(u"a\\b/c\u00E4.txt").string(), "a/b/c\xC3\xA4.txt");
    EXPECT_EQ(ToNativePath(std::string_view("x\\y")).string(), "x/y");
}

TEST(Paths, PlainFileNamesRefuseEverythingThatLeavesTheFolder) {
    for (const char* bad : {"", ".", "..", "a/b", "a\\b", "../x", "\\x"})
        EXPECT_FALSE(IsPlainFileName(std::string_view(bad))) << bad;
    // The length is given because a plain literal would end at the NUL.
    EXPECT_FALSE(IsPlainFileName(std::string_view("a\0b", 3)));
    for (const char* good : {"ZovProt.dll", "..hidden", "a..b", ".profile"})
        EXPECT_TRUE(IsPlainFileName(std::string_view(good))) << good;
    EXPECT_FALSE(IsPlainFileName(std::u16string_view(u"..")));
    EXPECT_TRUE(IsPlainFileName(std::u16string_view(u"x.ini")));
}
