// The CSV text format: lines and cells as the reader cuts them, the writer's bytes, and
// tables that go through a save and a load unchanged.

#include "CsvFormat.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Zov::File1::CsvRow;
using Rows = std::vector<CsvRow>;
using namespace std::literals;

std::vector<uint8_t> Latin1(std::string_view text) { return {text.begin(), text.end()}; }

std::vector<uint8_t> Utf16(std::u16string_view text) {
    std::vector<uint8_t> bytes;
    for (char16_t c : text) {
        bytes.push_back(uint8_t(c));
        bytes.push_back(uint8_t(c >> 8));
    }
    return bytes;
}

TEST(CsvFormatTest, TextsReadAsTheseRows) {
    const struct {
        std::string_view text;
        Rows rows;
    } cases[] = {
        {"", {}},
        {"a;b;", {{u"a", u"b"}}},
        {"a;b", {{u"a", u"b"}}},
        {";", {{u""}}},
        {"x;;", {{u"x", u""}}},
        {";;y", {{u"", u"", u"y"}}},
        {"a;b;\r\n", {{u"a", u"b"}}},  // the final line end adds no row
        {"\r\n", {{}}},                // a blank line is a row without cells
        {"a\r\n\r\nb\r\n", {{u"a"}, {}, {u"b"}}},
        {"a\n\nb", {{u"a"}, {u"b"}}},  // two LF in a row are one line end
        {"a\rb\nc", {{u"a"}, {u"b"}, {u"c"}}},
        {"\"a;b\";\"x\"\"y\";c;\r\n", {{u"a;b", u"x\"y", u"c"}}},
        {"\"p;\r\nq\";z\r\nnext", {{u"p;\r\nq", u"z"}, {u"next"}}},  // line end inside quotes
        {"\"\n\";", {{u"\n"}}},
        {"\"ab\"c;d", {{u"abc", u"d"}}},
        {"a\"b;c", {{u"a\"b", u"c"}}},  // a quote inside a plain cell is a character
        {"\"\";", {{u""}}},
        {"\"unclosed;x", {{u"unclosed;x"}}},
        {"%comment;x\r\nrow\r\n%another", {{u"row"}}},
        {"\"%quoted\";", {{u"%quoted"}}},
        {"a%;b", {{u"a%", u"b"}}},
        {"\xE4;\xFC\xDF", {{u"\u00E4", u"\u00FC\u00DF"}}},  // 8-bit files are ISO 8859-1
        {"a\0;b"sv, {{u"a", u"b"}}},                          // zero bytes are skipped
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        EXPECT_EQ(Zov::File1::ParseCsv(Latin1(c.text)), c.rows);
    }
}

TEST(CsvFormatTest, WriterQuotesWhereNeededAndEndsRowsWithCrLf) {
    const struct {
        CsvRow row;
        std::u16string text;
    } cases[] = {
        {{u"a;b", u"x\"y", u"c"}, u"\"a;b\";\"x\"\"y\";c;\r\n"},
        {{}, u"\r\n"},
        {{u""}, u";\r\n"},
        {{u"line\r\nend", u"lf\n", u"cr\r"}, u"\"line\r\nend\";\"lf\n\";\"cr\r\";\r\n"},
        {{u"%x", u"%y"}, u"\"%x\";%y;\r\n"},  // only a leading comment mark needs the quotes
        {{u"\uFEFFx", u"\uFEFF"}, u"\"\uFEFFx\";\uFEFF;\r\n"},  // nor is a leading U+FEFF a byte-order mark
        {{u"\u20AC"}, u"\u20AC;\r\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Zov::File1::FormatCsvRow(c.row), c.text);
        EXPECT_EQ(Zov::File1::EncodeCsv({c.row}), Utf16(c.text));  // UTF-16LE, no byte-order mark
    }
}

TEST(CsvFormatTest, SavedTablesLoadBackUnchanged) {
    const Rows tables[] = {
        {{u"a", u"b"}, {}, {u""}, {u"", u""}, {u"x"}},
        {{u"a;b", u"x\"y", u"c"}, {u"\"", u";", u"\r\n", u"\n\n", u"\"\""}},
        {{u"%not a comment", u"%"}, {u"%"}},
        {{u"\uFEFF"}, {u"\uFEFF\uFEFF"}},
        // Above U+00FF, also units whose low or high byte is zero.
        {{u"\u20AC", u"\u4E2D\u6587", u"\u0100\u0200"}, {u"\U0001F600", u"\u00FF\u00FE"}},
        {{u"\u00E4\u00F6\u00FC"}},
        {{u"\uBBEF\u00BF"}},  // written as EF BB BF 00: still the writer's form, not a UTF-8 mark
    };
    for (const Rows& rows : tables) EXPECT_EQ(Zov::File1::ParseCsv(Zov::File1::EncodeCsv(rows)), rows);
}

TEST(CsvFormatTest, OlderAndForeignEncodingsStillRead) {
    // UTF-16LE without the final line end: read byte by byte, zero bytes skipped, as always.
    EXPECT_EQ(Zov::File1::ParseCsv(Utf16(u"a;\u00E9")), (Rows{{u"a", u"\u00E9"}}));
    // With a byte-order mark.
    std::vector<uint8_t> marked{0xFF, 0xFE};
    const std::vector<uint8_t> text = Utf16(u"\u20AC;b");
    marked.insert(marked.end(), text.begin(), text.end());
    EXPECT_EQ(Zov::File1::ParseCsv(marked), (Rows{{u"\u20AC", u"b"}}));
    // An 8-bit file that happens to end in a line end.
    EXPECT_EQ(Zov::File1::ParseCsv(Latin1("\xC4;b\r\n")), (Rows{{u"\u00C4", u"b"}}));
}

TEST(CsvFormatTest, Utf8FilesWithAByteOrderMarkReadAsUtf8) {
    // As spreadsheet programs save "CSV UTF-8" (and Python's utf-8-sig codec writes): the mark,
    // then UTF-8. Without the mark the same bytes keep today's 8-bit reading.
    const struct {
        std::string_view bytes;
        Rows rows;
    } cases[] = {
        {"\xEF\xBB\xBFName;Stadt\r\nJ\xC3\xBCrgen M\xC3\xBCller;K\xC3\xB6ln\r\n",
         {{u"Name", u"Stadt"}, {u"J\u00FCrgen M\u00FCller", u"K\u00F6ln"}}},
        {"\xEF\xBB\xBF\xE2\x82\xAC;\"a;\xF0\x9F\x9A\x97\"\n", {{u"\u20AC", u"a;\U0001F697"}}},  // beyond 16 bits
        {"\xEF\xBB\xBF%comment\nx", {{u"x"}}},  // the mark does not hide a comment line
        {"\xEF\xBB\xBF", {}},
        {"\xEF\xBB\xBF" "a\xFF;b", {{u"a\uFFFD", u"b"}}},  // a malformed byte: the replacement character
        {"J\xC3\xBCrgen", {{u"J\u00C3\u00BCrgen"}}},    // no mark: each byte one character, as always
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(Zov::File1::ParseCsv(Latin1(c.bytes)), c.rows);
    }
}

}  // namespace
