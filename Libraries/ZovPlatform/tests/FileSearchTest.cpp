/*
 * Tests wildcard matching on its own, then folder searches that apply it to real files in a
 * temporary folder. FindFiles returns an error code that is false on success, so ASSERT_FALSE
 * means the search worked; finding nothing is also a success, with an empty list. The result
 * vector is reused between searches, which shows that old entries are replaced.
 */
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "Zov/Platform/FileSearch.h"
#include "Zov/Platform/Text.h"

using namespace Zov::Platform;
using Zov::Platform::Testing::TempDir;
using Zov::Platform::Testing::WriteText;

TEST(Wildcards, MatchLikeWindowsFileSearchWithoutCase) {
    struct Case {
        const char16_t* pattern;
        const char16_t* name;
        bool match;
    };
    // The pattern must cover the whole name, so "*.odx" rejects "engine.odx-d". "*.*" is special:
    // it accepts names without a dot too.
    const Case cases[] = {
        {u"*.odx*", u"Engine.ODX", true},
        {u"*.odx*", u"engine.odx-d", true},
        {u"*.odx*", u"engine.pdx", false},
        {u"*.odx", u"engine.odx-d", false},
        {u"*", u"anything", true},
        {u"*.*", u"no_dot", true},
        {u"*.*", u"a.b", true},
        {u"?.txt", u"a.txt", true},
        {u"?.txt", u"ab.txt", false},
        {u"a*b*c", u"aXXbYYc", true},
        {u"a*b*c", u"aXXbYYcd", false},
        {u"", u"", true},
        {u"", u"x", false},
        {u"**", u"", true},
        {u"abc", u"ABC", true},
        {u"\u00E4*", u"\u00C4x", false},  // only ASCII letters fold
    };
    for (const auto& c : cases)
        EXPECT_EQ(WildcardMatch(c.pattern, c.name), c.match)
            << std::string(c.pattern, c.pattern + std::char_traits<char16_t>::length(c.pattern));
}

TEST(Wildcards, LongPatternsStayFast) {
    // Backtracking to the last star only: a pathological pattern is still linear-ish.
    const std::u16string name(5000, u'a');
    // The name has no 'b', so the match can only fail. A matcher that retried every star would try
    // a huge number of ways to place the ten 'a's among 5000 before giving up.
    const std::u16string pattern = u"*a*a*a*a*a*a*a*a*a*a*b";
    EXPECT_FALSE(WildcardMatch(pattern, name));
}

TEST(FolderSearch, FindsMatchesInCaseInsensitiveSortedOrder) {
    TempDir dir;
    for (const char* name : {"b.odx", "A.ODX-D", "c.txt", "a.odx", "Z.odx"}) WriteText(dir / name, "12345");
    // A folder whose name fits the pattern is reported like a file, told apart by isFolder.
    std::filesystem::create_directory(dir / "folder.odx");

    std::vector<FoundFile> found;
    ASSERT_FALSE(FindFiles(Utf8ToUtf16(dir.Path().string()), u"*.odx*", found));
    std::vector<std::u16string> names;
    for (const auto& f : found) names.push_back(f.name);
    // Plain code unit order would put "A.ODX-D" and "Z.odx" first. Ignoring case, "a.odx" leads
    // because it is a prefix of "A.ODX-D".
    EXPECT_EQ(names, (std::vector<std::u16string>{u"a.odx", u"A.ODX-D", u"b.odx", u"folder.odx", u"Z.odx"}));
    EXPECT_EQ(found[0].size, 5u);
    EXPECT_FALSE(found[0].isFolder);
    EXPECT_TRUE(found[3].isFolder);
    EXPECT_EQ(found[4].path, dir / "Z.odx");

    // The Windows form with folder and pattern in one text, with backslashes.
    std::u16string combined = Utf8ToUtf16(dir.Path().string()) + u"\\*.TXT";
    ASSERT_FALSE(FindFiles(combined, found));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].name, u"c.txt");

    ASSERT_FALSE(FindFiles(Utf8ToUtf16(dir.Path().string()), u"*.none", found));
    EXPECT_TRUE(found.empty());
}

TEST(FolderSearch, MissingFolderIsAnError) {
    TempDir dir;
    // Starts with one entry so that the empty list at the end proves a failed search clears it.
    std::vector<FoundFile> found{FoundFile{}};
    EXPECT_EQ(FindFiles(Utf8ToUtf16((dir / "nope").string()), u"*", found),
              std::errc::no_such_file_or_directory);
    EXPECT_TRUE(found.empty());
}
