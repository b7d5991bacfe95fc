/*
 * Exercises reading and writing of INI-style profile files on real files in temporary folders. A
 * read finds a key by section and name, ignoring case, and falls back to the caller's default. A
 * write edits one key or section and leaves the other lines as they were, in the file's own
 * encoding. It returns an error code, so ASSERT_FALSE on it means that it succeeded. The write
 * tests mostly compare the whole file afterwards, which shows both the edit and what had to stay.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "TestSupport.h"
#include "Zov/Platform/ProfileFile.h"
#include "Zov/Platform/Text.h"

using namespace Zov::Platform;
using Zov::Platform::Testing::ReadText;
using Zov::Platform::Testing::TempDir;
using Zov::Platform::Testing::WriteText;

namespace {

// Input shared by the read tests, with a line for each parsing rule: a commented-out key, blanks
// around values, matched and unmatched quotes, number forms, a repeated key, and a repeated
// section in another case. The CRLF line ends must not show up in the values.
const char* const kDeviceMap =
    "; device map\r\n"
    "[Netnumber1]\r\n"
    "Protocol = RAWCAN \r\n"
    "Channel=3\r\n"
    "; DeviceID=9\r\n"
    "DeviceID=2\r\n"
    "Quoted=\"  spaced  \"\r\n"
    "Single='x'\r\n"
    "Half=\"open\r\n"
    "Hex=0x1F\r\n"
    "Tail=12ab\r\n"
    "Neg= -7\r\n"
    "Word=abc\r\n"
    "Empty=\r\n"
    "Channel=99\r\n"
    "\r\n"
    "[ DeviceInformation2 ]\r\n"
    "DeviceName=KVADRANET\r\n"
    "[netnumber1]\r\n"
    "Late=1\r\n";

}  // namespace

TEST(ProfileRead, SectionsKeysCommentsQuotesAndDefaults) {
    TempDir dir;
    const auto file = dir / "ZOVDeviceMap.ini";
    WriteText(file, kDeviceMap);
    struct Case {
        const char16_t* section;
        const char16_t* key;
        const char16_t* expected;
    };
    // A matching pair of quotes is taken off and protects the blanks inside it, while a lone
    // opening quote stays in the value. "Empty=" is a key that was found, so it gives an empty
    // string and not the default.
    const Case cases[] = {
        {u"Netnumber1", u"Protocol", u"RAWCAN"},
        {u"NETNUMBER1", u"protocol", u"RAWCAN"},
        {u"Netnumber1", u"Channel", u"3"},   // the first of two
        {u"Netnumber1", u"DeviceID", u"2"},  // not the commented one
        {u"Netnumber1", u"Quoted", u"  spaced  "},
        {u"Netnumber1", u"Single", u"x"},
        {u"Netnumber1", u"Half", u"\"open"},
        {u"Netnumber1", u"Empty", u""},
        {u"DeviceInformation2", u"DeviceName", u"KVADRANET"},
        {u"Netnumber1", u"Late", u"dflt"},  // only the first section of a name counts
        {u"Netnumber1", u"Missing", u"dflt"},
        {u"Netnumber9", u"Protocol", u"dflt"},
        {u"Netnumber1", u"; device map", u"dflt"},  // comments are no keys
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReadProfileString(file, c.section, c.key, u"dflt"), c.expected)
            << Utf16ToUtf8(c.section) << "/" << Utf16ToUtf8(c.key);
    // Trailing blanks are cut from the default as well.
    EXPECT_EQ(ReadProfileString(file, u"x", u"y", u"default  "), u"default");
    EXPECT_EQ(ReadProfileString(dir / "missing.ini", u"a", u"b", u"d"), u"d");
}

TEST(ProfileRead, NumbersFollowTheProfileRules) {
    TempDir dir;
    const auto file = dir / "map.ini";
    WriteText(file, kDeviceMap);
    EXPECT_EQ(ReadProfileInt(file, u"Netnumber1", u"Channel", -1), 3);
    EXPECT_EQ(ReadProfileInt(file, u"Netnumber1", u"Hex", -1), 31);
    EXPECT_EQ(ReadProfileInt(file, u"Netnumber1", u"Tail", -1), 12);  // leading digits
    EXPECT_EQ(ReadProfileInt(file, u"Netnumber1", u"Neg", 0), -7);
    EXPECT_EQ(ReadProfileInt(file, u"Netnumber1", u"Word", 5), 5);  // not a number
    // For a number an empty value counts as none and gives the default, unlike the string read
    // above.
    EXPECT_EQ(ReadProfileInt(file, u"Netnumber1", u"Empty", 6), 6);
    EXPECT_EQ(ReadProfileInt(file, u"Netnumber1", u"Missing", 7), 7);
    // 4294967297 is 2^32 + 1, so 1 is what remains in the low 32 bits.
    WriteText(file, "[s]\nbig=4294967297\n");
    EXPECT_EQ(ReadProfileInt(file, u"s", u"big", 0), 1);  // wraps at 32 bits
}

TEST(ProfileWrite, CreatesFileSectionAndKeyAndKeepsEverythingElse) {
    TempDir dir;
    const auto file = dir / "settings.ini";
    ASSERT_FALSE(WriteProfileString(file, u"Main", u"Name", u"first"));
    EXPECT_EQ(ReadText(file), "[Main]\nName=first\n");
    // The key is matched without regard to case and its line keeps the file's spelling: Name stays
    // although NAME is written.
    ASSERT_FALSE(WriteProfileString(file, u"main", u"NAME", u"second"));
    ASSERT_FALSE(WriteProfileString(file, u"Main", u"Other", u"1"));
    ASSERT_FALSE(WriteProfileString(file, u"Second", u"K", u"v"));
    EXPECT_EQ(ReadText(file), "[Main]\nName=second\nOther=1\n\n[Second]\nK=v\n");

    // Comments, blank lines, spelling and line ends of other lines survive an edit.
    WriteText(file, "; keep me\r\n[A]\r\n  Key = old ; not a comment\r\nx=1\r\n\r\n[B]\r\ny=2\r\n");
    ASSERT_FALSE(WriteProfileString(file, u"a", u"key", u"new"));
    ASSERT_FALSE(WriteProfileString(file, u"A", u"added", u"3"));
    // The edited line is written anew, so its indentation and the blanks around "=" go. "; not a
    // comment" goes too, because a semicolon after a value is part of the value. The added key
    // lands after the section's last key, before the blank line, and takes over the CRLF line end.
    EXPECT_EQ(ReadText(file), "; keep me\r\n[A]\r\nKey=new\r\nx=1\r\nadded=3\r\n\r\n[B]\r\ny=2\r\n");
    EXPECT_EQ(ReadProfileString(file, u"A", u"Key", u""), u"new");
}

TEST(ProfileWrite, NoValueDeletesTheKeyNoKeyTheSection) {
    TempDir dir;
    const auto file = dir / "s.ini";
    WriteText(file, "[A]\nx=1\ny=2\n[B]\nz=3\n");
    ASSERT_FALSE(WriteProfileString(file, u"A", u"X", std::nullopt));
    EXPECT_EQ(ReadText(file), "[A]\ny=2\n[B]\nz=3\n");
    // Without a key the header goes together with what is still under it, here y=2, up to the next
    // header.
    ASSERT_FALSE(WriteProfileString(file, u"a", std::nullopt, std::nullopt));
    EXPECT_EQ(ReadText(file), "[B]\nz=3\n");
    // Deleting what is not there succeeds and changes nothing.
    ASSERT_FALSE(WriteProfileString(file, u"Nope", std::nullopt, std::nullopt));
    ASSERT_FALSE(WriteProfileString(file, u"B", u"nope", std::nullopt));
    EXPECT_EQ(ReadText(file), "[B]\nz=3\n");
}

TEST(ProfileWrite, RefusesTextThatWouldBreakTheFile) {
    TempDir dir;
    const auto file = dir / "s.ini";
    WriteText(file, "[A]\nx=1\n");
    // Each of these texts would read back as something else: a line break starts a new line, "]"
    // ends the header early, "=" cuts the key short and a leading ";" makes the line a comment.
    EXPECT_EQ(WriteProfileString(file, u"A", u"x", u"1\n[Injected]\nk=v"), std::errc::invalid_argument);
    EXPECT_EQ(WriteProfileString(file, u"A]x", u"x", u"1"), std::errc::invalid_argument);
    EXPECT_EQ(WriteProfileString(file, u"A", u"k=v", u"1"), std::errc::invalid_argument);
    EXPECT_EQ(WriteProfileString(file, u"A", u";k", u"1"), std::errc::invalid_argument);
    EXPECT_EQ(WriteProfileString(file, u"", u"k", u"1"), std::errc::invalid_argument);
    EXPECT_EQ(ReadText(file), "[A]\nx=1\n");
    // A write creates a missing file but not a missing folder.
    EXPECT_EQ(WriteProfileString(dir / "no" / "s.ini", u"A", u"x", u"1"),
              std::errc::no_such_file_or_directory);
}

TEST(ProfileEncoding, Utf16AndLatin1FilesAreReadAndWrittenInTheirEncoding) {
    TempDir dir;
    const auto wide = dir / "wide.ini";
    // The length is passed because UTF-16 text holds zero bytes. The 16 bytes are 2 for the mark
    // and 7 characters of 2 each, so the file ends after U+00E4 without a line end; the write
    // below has to supply it before adding its own line.
    WriteText(wide, std::string("\xFF\xFE[\0S\0]\0\n\0k\0=\0\xE4\0\n\0", 16));
    EXPECT_EQ(ReadProfileString(wide, u"s", u"K", u""), u"\u00E4");
    ASSERT_FALSE(WriteProfileString(wide, u"S", u"n", u"\u20AC"));
    // 26 bytes: the first 16, the line end supplied (2) and the four characters of the new line
    // (8). U+20AC is stored low byte first, as AC 20.
    EXPECT_EQ(ReadText(wide), std::string("\xFF\xFE[\0S\0]\0\n\0k\0=\0\xE4\0\n\0n\0=\0\xAC\x20\n\0", 26));

    const auto latin = dir / "latin.ini";
    // E4 followed by a line end is no valid UTF-8 and there is no mark, so the file is taken as
    // Latin-1 and U+00F6 is written as the single byte F6.
    WriteText(latin, "[S]\nk=\xE4\n");
    EXPECT_EQ(ReadProfileString(latin, u"S", u"k", u""), u"\u00E4");
    ASSERT_FALSE(WriteProfileString(latin, u"S", u"n", u"\u00F6"));
    EXPECT_EQ(ReadText(latin), "[S]\nk=\xE4\nn=\xF6\n");

    const auto utf8 = dir / "utf8.ini";
    WriteText(utf8, "\xEF\xBB\xBF[S]\nk=\xC3\xA4\n");
    EXPECT_EQ(ReadProfileString(utf8, u"S", u"k", u""), u"\u00E4");
    ASSERT_FALSE(WriteProfileString(utf8, u"S", u"k", u"\u00F6"));
    EXPECT_EQ(ReadText(utf8), "\xEF\xBB\xBF[S]\nk=\xC3\xB6\n");
}

// A UTF-8 mark before bytes that are no valid UTF-8: the rest reads as Latin-1 and a write keeps
// the mark, so the next read takes the file the same way.
TEST(ProfileEncoding, MarkedLatin1FilesKeepTheirMark) {
    struct Case {
        const char* name;
        std::string before;
        std::string after;  // once Netnumber1/Channel=42 is written
    };
    // Only the first mark is taken off. In the first case FF FE is then ordinary Latin-1 text and
    // no switch to UTF-16. In the second, the bytes of the other mark stand before "[", so that
    // line is no header and a new section is appended. In the third the header is recognised and
    // the key joins its section.
    const Case cases[] = {
        {"mark then a UTF-16 mark", std::string("\xEF\xBB\xBF\xFF\xFE", 5),
         std::string("\xEF\xBB\xBF\xFF\xFE\n\n[Netnumber1]\nChannel=42\n")},
        {"doubled mark before a section", "\xEF\xBB\xBF\xEF\xBB\xBF[Netnumber1]\nk=\xE4\n",
         "\xEF\xBB\xBF\xEF\xBB\xBF[Netnumber1]\nk=\xE4\n\n[Netnumber1]\nChannel=42\n"},
        {"marked Latin-1 section", "\xEF\xBB\xBF[Netnumber1]\nk=\xE4\n",
         "\xEF\xBB\xBF[Netnumber1]\nk=\xE4\nChannel=42\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto file = dir / "settings.ini";
        WriteText(file, c.before);
        ASSERT_FALSE(WriteProfileString(file, u"Netnumber1", u"Channel", u"42"));
        EXPECT_EQ(ReadText(file), c.after);
        EXPECT_EQ(ReadProfileInt(file, u"Netnumber1", u"Channel", -1), 42);
    }
}

// An edit has to read, change and store the file as one step with respect to other threads;
// otherwise a writer would put back an older text and lose keys added meanwhile. The 4 threads
// write 10 different keys each, k0_0 to k3_9, so all 40 must be there at the end.
TEST(ProfileWrite, ThreadsWritingOneFileKeepEachOthersKeys) {
    TempDir dir;
    const auto file = dir / "shared.ini";
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&file, t] {
            for (int i = 0; i < 10; ++i) {
                const std::u16string key = Utf8ToUtf16("k" + std::to_string(t) + "_" + std::to_string(i));
                EXPECT_FALSE(WriteProfileString(file, u"S", key, u"v"));
            }
        });
    for (auto& t : threads) t.join();
    for (int t = 0; t < 4; ++t)
        for (int i = 0; i < 10; ++i)
            EXPECT_EQ(ReadProfileString(file, u"S", Utf8ToUtf16("k" + std::to_string(t) + "_" + std::to_string(i)),
                                        u"missing"),
                      u"v")
                << t << " " << i;
}
