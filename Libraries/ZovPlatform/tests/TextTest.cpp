/*
 * Pins down the platform library's text functions: conversion between UTF-8, UTF-16 and wide
 * strings, ASCII and full case mapping, the string hash, number parsing and printf-like
 * formatting. The tests share no state and can run in any order. Many functions come in two kinds,
 * and the tests hold them apart: the strict ones refuse bad input through a false result or an
 * empty optional, while the lenient ones still give a value, with a replacement character, a
 * clamped number or zero. Most tests walk a table of cases, so a new case is usually one more row.
 */
#include "Zov/Platform/Text.h"

#include <gtest/gtest.h>

#include <cmath>

#include <limits>

using namespace Zov::Platform;

TEST(TextEncoding, Utf8RoundTripsThroughUtf16IncludingSurrogatePairs) {
    // One character of each UTF-8 length, 1 to 4 bytes, so ten bytes become five UTF-16 units. The
    // emoji U+1F600 lies 0xF600 above 0x10000, which splits into 0xD800 + 0x3D and 0xDC00 + 0x200.
    const std::string utf8 = "A\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80";  // A, a-umlaut, euro, emoji
    std::u16string wide;
    ASSERT_TRUE(TryUtf8ToUtf16(utf8, wide));
    EXPECT_EQ(wide, (std::u16string{u'A', 0x00E4, 0x20AC, 0xD83D, 0xDE00}));
    std::string back;
    ASSERT_TRUE(TryUtf16ToUtf8(wide, back));
    EXPECT_EQ(back, utf8);
}

TEST(TextEncoding, MalformedInputIsRefusedStrictlyAndReplacedLeniently) {
    struct Case { std::string bytes; const char* why; };
    const Case cases[] = {
        {"\xC3", "truncated sequence"},
        {"\xC0\xAF", "overlong slash"},
        {"\xED\xA0\x80", "encoded surrogate"},
        {"\xF4\x90\x80\x80", "above U+10FFFF"},
        {"\x80", "lone continuation byte"},
        {"\xFF", "invalid lead byte"},
    };
    for (const auto& c : cases) {
        std::u16string out;
        EXPECT_FALSE(TryUtf8ToUtf16(c.bytes, out)) << c.why;
        // The letters on both sides show that decoding picks up again after the bad bytes: a
        // truncated \xC3 must not swallow the y that follows it. How many replacement characters
        // appear is left open.
        const std::u16string lenient = Utf8ToUtf16("x" + c.bytes + "y");
        EXPECT_EQ(lenient.front(), u'x') << c.why;
        EXPECT_EQ(lenient.back(), u'y') << c.why;
        EXPECT_NE(lenient.find(char16_t(0xFFFD)), std::u16string::npos) << c.why;
    }
    std::string narrow;
    EXPECT_FALSE(TryUtf16ToUtf8(std::u16string{0xD800}, narrow));
    EXPECT_FALSE(TryUtf16ToUtf8(std::u16string{0xDC00, u'a'}, narrow));
    // The three bytes are U+FFFD in UTF-8.
    EXPECT_EQ(Utf16ToUtf8(std::u16string{u'a', 0xD800}), "a\xEF\xBF\xBD");
}

TEST(TextEncoding, WideStringsHoldCodePointsAndUtf16ThePairs) {
    struct Case {
        const char* what;
        std::u16string utf16;
        std::wstring wide;
    };
    // These cases are checked in both directions; the two tables below go one way, because a
    // replacement character cannot be turned back into what it replaced.
    const Case roundTrips[] = {
        {"empty", u"", L""},
        {"BMP text", u"A\u00E4\u20AC", L"A\u00E4\u20AC"},
        {"surrogate pair <-> one code point", u"x\U0001F600y", L"x\U0001F600y"},
        {"highest code point", u"\U0010FFFF", L"\U0010FFFF"},
    };
    for (const Case& c : roundTrips) {
        EXPECT_EQ(Utf16ToWide(c.utf16), c.wide) << c.what;
        EXPECT_EQ(WideToUtf16(c.wide), c.utf16) << c.what;
    }
    // In the last case only the first high surrogate is replaced; the second must still pair with
    // the low one after it.
    const Case toWide[] = {
        {"lone high surrogate at the end", std::u16string{u'a', 0xD83D}, L"a\uFFFD"},
        {"lone low surrogate", std::u16string{0xDE00, u'b'}, L"\uFFFDb"},
        {"two high surrogates", std::u16string{0xD83D, 0xD83D, 0xDE00}, L"\uFFFD\U0001F600"},
    };
    for (const Case& c : toWide) EXPECT_EQ(Utf16ToWide(c.utf16), c.wide) << c.what;
    const Case toUtf16[] = {
        {"surrogate code point", u"\uFFFDz", std::wstring{wchar_t(0xD800), L'z'}},
        {"above U+10FFFF", u"\uFFFD", std::wstring{wchar_t(0x110000)}},
    };
    for (const Case& c : toUtf16) EXPECT_EQ(WideToUtf16(c.wide), c.utf16) << c.what;
}

TEST(TextEncoding, WidenAndNarrowKeepLatin1Bytes) {
    const std::string bytes = "ab\xE4\xFF";
    EXPECT_EQ(Narrow(Widen(bytes)), bytes);
    // The euro sign's 0x20AC does not fit in one byte, so a question mark takes its place.
    EXPECT_EQ(Narrow(u"\u20AC"), "?");
}

TEST(TextCase, AsciiFoldingOnly) {
    EXPECT_TRUE(EqualsNoCase(u"SOFTWARE\\Brennack", u"software\\brennack"));
    EXPECT_FALSE(EqualsNoCase(u"\u00C4", u"\u00E4"));  // no folding beyond ASCII
    // Without folding the order would be reversed, since 'c' (0x63) is above 'D' (0x44).
    EXPECT_LT(CompareNoCase(u"abc", u"ABD"), 0);
    EXPECT_GT(CompareNoCase(u"abcd", u"ABC"), 0);
    EXPECT_TRUE(EqualsNoCase(std::string_view("ZovProt.DLL"), std::string_view("zovprot.dll")));
}

// Lower case of every script, the same in any locale; a lone surrogate is kept.
TEST(TextCase, LowerCaseMapsEveryLetter) {
    // U+10400 takes two UTF-16 units, so the pair has to be joined before it can be mapped.
    const std::pair<std::u16string, std::u16string> cases[] = {
        {u"ZovFlash.DLL", u"zovflash.dll"},
        {u"\u00C4\u00D6\u00DC\u00C9", u"\u00E4\u00F6\u00FC\u00E9"},
        {u"\u0391\u03A9 \u0416\u042F", u"\u03B1\u03C9 \u0436\u044F"},
        {u"\U00010400x", u"\U00010428x"},
        {std::u16string(u"A") + char16_t(0xD800) + u"B" + char16_t(0xDC00),
         std::u16string(u"a") + char16_t(0xD800) + u"b" + char16_t(0xDC00)},
        {u"123_-.\u00DF", u"123_-.\u00DF"},
    };
    for (const auto& [text, lowered] : cases) EXPECT_EQ(ToLower(text), lowered);
}

TEST(TextHash, WideHashIsTimes33PlusUnitFromZero) {
    EXPECT_EQ(HashWide(u""), 0u);
    EXPECT_EQ(HashWide(u"A"), 65u);
    EXPECT_EQ(HashWide(u"AB"), 65u * 33u + 66u);
    // Wraps as unsigned 32-bit.
    uint32_t h = 0;
    // The sum passes 32 bits at the fifth unit, so forty units test the wrapping many times over.
    for (char16_t c : std::u16string(40, u'\xFFFF')) h = h * 33u + c;
    EXPECT_EQ(HashWide(std::u16string(40, u'\xFFFF')), h);
}

TEST(TextNumbers, StrictParsing) {
    EXPECT_EQ(ParseInt64Strict(u"123"), 123);
    // The magnitude is one more than the largest int64_t, so it is in range only together with its
    // minus sign.
    EXPECT_EQ(ParseInt64Strict(u"-9223372036854775808"), std::numeric_limits<int64_t>::min());
    EXPECT_EQ(ParseInt64Strict(u"9223372036854775808"), std::nullopt);
    // The last argument, false, refuses a negative number.
    EXPECT_EQ(ParseInt64Strict(u"-5", 10, false), std::nullopt);
    EXPECT_EQ(ParseInt64Strict(u"+5"), std::nullopt);
    EXPECT_EQ(ParseInt64Strict(u" 5"), std::nullopt);
    EXPECT_EQ(ParseInt64Strict(u""), std::nullopt);
    EXPECT_EQ(ParseInt64Strict(u"-"), std::nullopt);
    EXPECT_EQ(ParseInt64Strict(u"1F", 16), 31);
    EXPECT_EQ(ParseUInt64Strict(u"FFFFFFFFFFFFFFFF", 16), std::numeric_limits<uint64_t>::max());
    EXPECT_EQ(ParseUInt64Strict(u"10000000000000000", 16), std::nullopt);
    EXPECT_EQ(ParseDoubleStrict(u"-1.5e2"), -150.0);
    EXPECT_EQ(ParseDoubleStrict(u"1.5x"), std::nullopt);
    EXPECT_EQ(ParseDoubleStrict(u"inf"), std::nullopt);
}

TEST(TextNumbers, LenientParsingLikeTheCRuntime) {
    EXPECT_EQ(ParseInt64Lenient(u"  -42abc"), -42);
    EXPECT_EQ(ParseInt64Lenient(u"abc"), 0);
    EXPECT_EQ(ParseInt64Lenient(u"0x1f", 16), 31);
    EXPECT_EQ(ParseInt64Lenient(u"99999999999999999999999"), std::numeric_limits<int64_t>::max());
    // The value is 2^32: cutting a 64-bit result down to 32 bits would give 0, so the clamp has to
    // apply to the 32-bit range.
    EXPECT_EQ(ParseInt32Lenient(u"4294967296"), std::numeric_limits<int32_t>::max());
    EXPECT_EQ(ParseInt32Lenient(u"-4294967296"), std::numeric_limits<int32_t>::min());
    EXPECT_DOUBLE_EQ(ParseDoubleLenient(u" +2.5kg"), 2.5);
    EXPECT_EQ(ParseDoubleLenient(u"\v-1e400"), -HUGE_VAL);  // beyond a double's range, as the C run time
    EXPECT_EQ(ParseDoubleLenient(u"inf"), 0.0);              // decimal text only
    EXPECT_EQ(ParseDoubleLenient(u"0x1p3"), 0.0);
    EXPECT_EQ(FormatDouble(0.1), u"0.1");
    // The formatted text must carry enough digits to read back as the very same double, while 0.1
    // above still stays short.
    EXPECT_EQ(ParseDoubleStrict(FormatDouble(1.0 / 3.0)), 1.0 / 3.0);
}

TEST(TextFormat, ConversionsUsedByTheSystemsMessages) {
    struct Case { std::u16string expected, actual; };
    // The actual texts are formatted while the table is built. Arguments that do not fit are
    // covered too: a missing one leaves nothing, a number given to %s is written as text, and an
    // unknown conversion or a lone percent sign is copied as it stands.
    const Case cases[] = {
        {u"x=5 y=abc", Format(u"x=%d y=%s", 5, u"abc")},
        {u"8-bit text", Format(u"%s text", "8-bit")},
        {u"0x90100001", Format(u"0x%08X", 0x90100001u)},
        {u"ff", Format(u"%x", 255)},
        {u"-1", Format(u"%d", -1)},
        {u"4294967295", Format(u"%u", -1)},
        {u"-5000000000", Format(u"%I64d", -5000000000LL)},
        {u"FFFFFFFFFFFFFFFF", Format(u"%I64X", -1LL)},
        {u"1234567890ab", Format(u"%Ix", 0x1234567890abULL)},
        {u"100%", Format(u"%d%%", 100)},
        {u"  7|7  ", Format(u"%3d|%-3d", 7, 7)},
        {u"3.14", Format(u"%.2f", 3.14159)},
        {u"ab", Format(u"%.2s", u"abc")},
        {u"missing: ", Format(u"missing: %d")},
        {u"5", Format(u"%s", 5)},
        {u"dangling %", Format(u"dangling %")},
        {u"%q", Format(u"%q", 1)},
    };
    for (const auto& c : cases) EXPECT_EQ(c.actual, c.expected);
    // The byte \xE4 is not valid UTF-8 here, yet it must come through the 8-bit variant unchanged.
    EXPECT_EQ(Format8("[%s] %d", std::string("a\xE4"), 3), "[a\xE4] 3");
}
