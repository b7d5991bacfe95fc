// Formatted writing and reading: tables of format texts and values -> exact text, and of
// format texts and texts -> exact answer bytes.

#include "FormatReader.h"
#include "FormatWriter.h"

#include <Zov/Platform/ByteCodec.h>
#include <Zov/Platform/Text.h>

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace Zov::File1;
using Bytes = std::vector<uint8_t>;

// Value data builders.
struct Values {
    Zov::Platform::ByteWriter w;
    Values& I32(int32_t v) { return w.I32(v), *this; }
    Values& I64(int64_t v) { return w.I64(v), *this; }
    Values& F64(double v) { return w.F64(v), *this; }
    Values& Char(char16_t c) { return w.U16(c), *this; }
    Values& Text(const std::u16string& s) {  // 256 bytes: the text, its zero, zero filling
        w.Utf16LE(s);
        for (size_t i = s.size() * 2; i < 256; ++i) w.U8(0);
        return *this;
    }
    Bytes Take() { return w.Take(); }
};

TEST(FormatTest, WritesTheListedConversions) {
    const struct {
        const char16_t* format;
        Bytes values;
        const char16_t* text;
    } cases[] = {
        {u"V=%d\\n", Values().I32(42).Take(), u"V=42\n"},
        {u"%d|%u|%x|%X", Values().I32(-1).I32(-1).I32(255).I32(255).Take(), u"-1|4294967295|ff|FF"},
        {u"[%5d][%05d][%3d]", Values().I32(42).I32(-42).I32(12345).Take(), u"[   42][-0042][12345]"},
        {u"%ld %lu", Values().I32(7).I32(8).Take(), u"7 8"},
        {u"%I64d %I64x", Values().I64(-5000000000LL).I64(0x1234567890LL).Take(), u"-5000000000 1234567890"},
        {u"%c%C", Values().Char(u'A').Char(0x142).Take(), u"AB"},  // the low byte only
        {u"%s=%d", Values().Text(u"größe").I32(3).Take(), u"größe=3"},
        {u"%f %e %g %G %lf", Values().F64(1.5).F64(1.5).F64(0.0001).F64(1e-10).F64(-2.25).Take(),
         u"1.500000 1.500000e+00 0.0001 1E-10 -2.250000"},
        {u"[%8s]", Values().Text(u"ab").Take(), u"[      ab]"},
        // A letter outside the list drops its piece: the text before it and the conversion.
        {u"keep a%qb", Values().Take(), u"b"},
        {u"100%% sure", {}, u" sure"},  // '%' is no letter of the list either
        {u"%d%%%d", Values().I32(1).I32(2).Take(), u"12"},
        {u"tab\\there\\r", {}, u"tab\there\r"},
        {u"a\\\\b", {}, u"a\\b"},
        {u"no value %", {}, u"no value %"},
    };
    for (const auto& c : cases) {
        const auto out = FormatValues(c.format, c.values, true);
        ASSERT_TRUE(out) << Zov::Platform::Utf16ToUtf8(c.format);
        EXPECT_EQ(out->text, c.text) << Zov::Platform::Utf16ToUtf8(c.format);
        EXPECT_FALSE(out->appendZero);
    }
}

TEST(FormatTest, WritingWithoutEscapesAndTheZeroMarker) {
    const Bytes v = Values().I32(42).Take();
    EXPECT_EQ(FormatValues(u"V=%d\\n", v, false)->text, u"V=42\\n");
    const auto zero = FormatValues(u"AT\\0", {}, true);
    EXPECT_EQ(zero->text, u"AT");
    EXPECT_TRUE(zero->appendZero);
}

TEST(FormatTest, ValuesMissingOrUnterminated) {
    EXPECT_FALSE(FormatValues(u"%d %d", Values().I32(1).Take(), true));
    EXPECT_FALSE(FormatValues(u"%f", Bytes(7, 0), true));
    EXPECT_FALSE(FormatValues(u"%I64d", Bytes(4, 0), true));
    // A text without its zero inside the value data empties its piece: the text before it goes too.
    Bytes unterminated = {'a', 0, 'b', 0};
    EXPECT_EQ(FormatValues(u"[%s]", unterminated, true)->text, u"]");
    Bytes two = Values().Text(u"x").Take();  // the first text, then "b" and its zero
    two.insert(two.end(), {'b', 0, 0, 0});
    EXPECT_EQ(FormatValues(u"<%s> <%s>", two, true)->text, u"<x> <b>");
    // Texts must end within the first 256 bytes: the second begins there, so it has no zero.
    EXPECT_EQ(FormatValues(u"<%s> <%s>", two, true, 256)->text, u"<x>");
}

Bytes Parse(const std::u16string& format, const std::u16string& text) {
    Zov::Platform::ByteWriter w;
    ParseValues(format, text, w);
    return w.Take();
}

TEST(FormatTest, ReadsTheListedConversions) {
    auto u32s = [](std::initializer_list<uint32_t> v) {
        Zov::Platform::ByteWriter w;
        for (uint32_t x : v) w.U32(x);
        return w.Take();
    };
    auto text = [](const std::u16string& s) {
        Zov::Platform::ByteWriter w;
        w.Utf16LE(s);
        w.U16(0);
        return w.Take();
    };
    auto floats = [](float f) {
        Zov::Platform::ByteWriter w;
        w.F32(f);
        return w.Take();
    };
    auto i64 = [](int64_t v) {
        Zov::Platform::ByteWriter w;
        w.I64(v);
        return w.Take();
    };
    auto concat = [](Bytes a, const Bytes& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const struct {
        const char16_t* format;
        const char16_t* text;
        Bytes answer;
    } cases[] = {
        {u"%&d;%d", u"1;2", u32s({2})},
        {u"%d %d", u"12   34", u32s({12, 34})},
        {u"V=%d", u"V=42\n", u32s({42})},
        {u"%x,%X,%u", u"ff,0x1A,-1", u32s({255, 26, 0xFFFFFFFF})},
        {u"%3d%d", u"12345", u32s({123, 45})},
        {u"A=%d B=%d", u"A=1 C=2", u32s({1, 0})},
        {u"%d", u"abc", u32s({0})},
        {u"%f", u" 2.5e1xyz", floats(25.0f)},
        {u"%I64d", u"-5000000000", i64(-5000000000LL)},
        {u"%s %s", u"abc   def", concat(text(u"abc"), text(u"def"))},
        {u"%c%c", u" Z", concat(Bytes{' ', 0}, Bytes{'Z', 0})},
        {u"%$;%d", u"ab;12", concat(text(u"ab"), u32s({12}))},
        {u"x=%$;", u"x=no end", text(u"no end")},
        {u"OK %$", u"OK rest\n", text(u"rest")},
        {u"%@", u"OK \\r\\nnext", text(u"OK ")},  // a port's answer: CR LF came as " \r\n"
        {u"%@%d", u"V \\r7", concat(text(u"V "), u32s({7}))},
        {u"%@", u"a\rb\nc", text(u"a\rb")},  // a carriage return of its own ends nothing
        {u"%@%@", u"one\ntwo", concat(text(u"one"), text(u""))},
        {u"%d%q%d", u"1 x 2", u32s({1})},
        {u"%d\n%d", u"1\n2", u32s({1, 0})},  // parsing keeps to the line of the first match
    };
    for (const auto& c : cases)
        EXPECT_EQ(Parse(c.format, c.text), c.answer)
            << Zov::Platform::Utf16ToUtf8(c.format) << " on " << Zov::Platform::Utf16ToUtf8(c.text);
}

TEST(FormatTest, WriteThenReadBack) {
    const Bytes v = Values().I32(-7).I32(0xBEEF).F64(0.25).Text(u"word").Take();
    const auto out = FormatValues(u"%d;%x;%f;%s", v, true);
    ASSERT_TRUE(out);
    Zov::Platform::ByteWriter w;
    w.I32(-7);
    w.U32(0xBEEF);
    w.F32(0.25f);
    w.Utf16LE(u"word");
    w.U16(0);
    EXPECT_EQ(Parse(u"%d;%x;%f;%s", out->text), w.Take());
}

}  // namespace
