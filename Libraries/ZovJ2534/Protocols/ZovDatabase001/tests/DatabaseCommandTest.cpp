// Commands 0 to 3 against real SQLite files through the ODBC driver manager.

#include "DatabaseFixture.h"

#include <Zov/Platform/Text.h>

#include "DatabaseCodes.h"

#include <algorithm>
#include <atomic>
#include <thread>

namespace DatabaseTest {
namespace {

using namespace Zov::Database;
using Texts = std::vector<std::u16string>;

class DatabaseCommandTest : public DatabaseFixture {
protected:
    void SetUp() override {
        DatabaseFixture::SetUp();
        Sql("parts.db",
            "CREATE TABLE parts(id INTEGER, name TEXT, note TEXT);"
            "INSERT INTO parts VALUES(1, 'O''Brien \"quoted\"', NULL);"
            "INSERT INTO parts VALUES(2, 'Grüße ✓ 𝄞', '');"
            "CREATE TABLE \"my table\"(\"first col\" TEXT, second INTEGER);"
            "CREATE TABLE \"~scratch\"(x);");
        ASSERT_EQ(Connect("parts.db"), 0u);
    }

    void ExpectError(const Answer& a, uint32_t code) {
        EXPECT_EQ(a.result, kNegResponse);
        ASSERT_EQ(a.response.size(), 8u);
        EXPECT_EQ(U32(a.response), code);
    }
    // A command the database refused: the negative response, and nothing in the response area.
    void ExpectRefused(const Answer& a) {
        EXPECT_EQ(a.result, kNegResponse);
        EXPECT_TRUE(a.untouched) << "response of " << a.response.size() << " bytes, code " << std::hex << U32(a.response);
    }
};

TEST_F(DatabaseCommandTest, QueryAnswersEveryValueInOrderWithQuotesUnicodeAndNulls) {
    EXPECT_EQ(Request(kQuery, u"SELECT id, name, note FROM parts ORDER BY id").result, 0u);
    EXPECT_EQ(ReadTexts(), (Texts{u"1", u"O'Brien \"quoted\"", u"", u"2", u"Grüße ✓ 𝄞", u""}));
}

TEST_F(DatabaseCommandTest, ZeroUnitsInsideTheRequestBecomeSpaces) {
    std::u16string text = u"SELECT name FROM parts WHERE id = 1";
    text[6] = 0;
    EXPECT_EQ(Request(kQuery, text).result, 0u);
    EXPECT_EQ(ReadTexts(), (Texts{u"O'Brien \"quoted\""}));
}

TEST_F(DatabaseCommandTest, StatementChangesTheDatabaseAndAnswersFourZeroBytes) {
    const Answer a = Request(kStatement, u"INSERT INTO parts VALUES(3, 'it''s ünïcode', NULL)");
    EXPECT_EQ(a.result, 0u);
    EXPECT_EQ(a.response, Bytes(4, 0));
    EXPECT_EQ(Request(kQuery, u"SELECT name FROM parts WHERE id = 3").result, 0u);
    EXPECT_EQ(ReadTexts(), (Texts{u"it's ünïcode"}));
}

TEST_F(DatabaseCommandTest, TableListSkipsNamesBeginningWithTilde) {
    EXPECT_EQ(Request(kTables, u"").result, 0u);
    Texts tables = ReadTexts();
    std::sort(tables.begin(), tables.end());
    EXPECT_EQ(tables, (Texts{u"my table", u"parts"}));
}

// The column list describes what the text names as the source of a query that reads no row: a
// table (blanks around it trimmed), a name quoted as a query quotes it, a qualified name, a
// sub-query.
TEST_F(DatabaseCommandTest, ColumnListOfWhatTheTextNames) {
    const Texts parts = {u"id", u"name", u"note"}, myTable = {u"first col", u"second"};
    const struct {
        const char16_t* text;
        Texts columns;
    } cases[] = {
        {u"parts", parts},
        {u"  parts \t", parts},
        {u"main.parts", parts},
        {u"[my table]", myTable},
        {u"\"my table\"", myTable},
        {u"(SELECT 1 AS a, 2 AS b)", {u"a", u"b"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Request(kColumns, c.text).result, 0u) << Zov::Platform::Utf16ToUtf8(c.text);
        EXPECT_EQ(ReadTexts(), c.columns);
    }
    ExpectRefused(Request(kColumns, u"my table"));  // unquoted, the blank ends the name
}

// Table names are listed with at most 256 bytes, column names with at most 256 characters.
TEST_F(DatabaseCommandTest, ListedNamesAreCutToTheirBounds) {
    const std::u16string table(300, u't'), column(300, u'c');
    ASSERT_EQ(Request(kStatement, u"CREATE TABLE " + table + u"(" + column + u" INTEGER, short)").result, 0u);
    EXPECT_EQ(Request(kTables, u"").result, 0u);
    const Texts tables = ReadTexts();
    EXPECT_NE(std::find(tables.begin(), tables.end(), std::u16string(256, u't')), tables.end());
    EXPECT_EQ(Request(kColumns, table).result, 0u);
    EXPECT_EQ(ReadTexts(), (Texts{std::u16string(256, u'c'), u"short"}));
}

TEST_F(DatabaseCommandTest, RefusedCommandsAnswerTheNegativeResponseWithTheResponseUntouched) {
    const Texts previous = {u"1", u"2"};
    const struct {
        uint32_t command;
        const char16_t* text;
        Texts answerAfter;
    } cases[] = {
        // A query the database refuses leaves the answer of the one before.
        {kQuery, u"SELECT x FROM nowhere", previous},
        {kQuery, u"SELEC broken", previous},
        {kStatement, u"INSERT INTO nowhere VALUES(1)", previous},
        {kStatement, u"INSERT INTO parts(nope) VALUES(1)", previous},
        // A column list starts with an empty answer.
        {kColumns, u"nowhere", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Zov::Platform::Utf16ToUtf8(c.text));
        ASSERT_EQ(Request(kQuery, u"SELECT id FROM parts ORDER BY id").result, 0u);
        ExpectRefused(Request(c.command, c.text));
        EXPECT_EQ(ReadTexts(), c.answerAfter);
    }
    // The next answer replaces whatever was left.
    ASSERT_EQ(Request(kQuery, u"SELECT name FROM parts WHERE id = 1").result, 0u);
    EXPECT_EQ(ReadTexts(), (Texts{u"O'Brien \"quoted\""}));
}

TEST_F(DatabaseCommandTest, LongAnswerComesInPiecesWithTheRemainingCount) {
    // One value of 2999 characters and its zero: 3000 units, 6000 bytes.
    EXPECT_EQ(Request(kQuery, u"SELECT printf('%.*c', 2999, 'x')").result, 0u);
    const Piece first = ReadPiece();
    EXPECT_EQ(first.data.size(), 4124u);
    EXPECT_TRUE(first.hasCount);
    EXPECT_EQ(first.count, 6000u);
    const Piece second = ReadPiece();
    EXPECT_EQ(second.data.size(), 1876u);
    EXPECT_FALSE(second.hasCount);
    const Piece again = ReadPiece();
    EXPECT_EQ(again.data, first.data);
}

TEST_F(DatabaseCommandTest, AnswerLimitIsAFullBufferLessOneUnit) {
    // n characters and a zero fit while n + 2 <= 131072.
    ASSERT_EQ(Request(kQuery, u"SELECT printf('%.*c', 131070, 'y')").result, 0u);
    const Texts texts = ReadTexts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].size(), 131070u);

    ExpectError(Request(kQuery, u"SELECT printf('%.*c', 131071, 'y')"), kRequestSize);
    EXPECT_TRUE(ReadPiece().data.empty());
}

// A table list longer than the answer holds is refused as a query's answer is, and leaves no
// part of itself to read.
TEST_F(DatabaseCommandTest, AListLongerThanTheAnswerIsRefused) {
    std::string sql;
    for (int i = 0; i < 520; ++i) {  // 520 names of 255 characters and their zeros: 133120 units
        std::string name = "t" + std::to_string(i);
        name.resize(255, 'x');
        sql += "CREATE TABLE " + name + "(x);";
    }
    Sql("parts.db", sql);
    ExpectError(Request(kTables, u""), kRequestSize);
    EXPECT_TRUE(ReadPiece().data.empty());
}

TEST_F(DatabaseCommandTest, RequestsThatCannotBeServed) {
    EXPECT_EQ(RequestBytes(Bytes{1, 0}).result, kNegResponse);
    EXPECT_EQ(U32(RequestBytes(Bytes{1, 0}).response), kNoRequestData);
    EXPECT_EQ(U32(RequestBytes(Bytes{}).response), kNoRequestData);

    uint32_t length = 100;
    Bytes request = Utf16Request(kQuery, u"SELECT 1");
    EXPECT_EQ(lib_.request(kHandle, request.data(), uint32_t(request.size()), nullptr, &length, nullptr, nullptr, 0),
              kNullParameter);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(lib_.request(kHandle, request.data(), uint32_t(request.size()), request.data(), nullptr, nullptr,
                           nullptr, 0),
              kNullParameter);
    uint32_t size = 0;
    EXPECT_EQ(lib_.response(kHandle, 0, 0, nullptr, &size, nullptr, nullptr, nullptr, 0, nullptr), kNullParameter);
    // An area that an error record (8 bytes) would overrun is refused before anything is written,
    // here on a handle without database, whose answer is such a record.
    std::vector<uint8_t> small(7, 0xAA);
    length = uint32_t(small.size());
    EXPECT_EQ(lib_.request(kHandle + 1, request.data(), uint32_t(request.size()), small.data(), &length, nullptr,
                           nullptr, 0),
              kNullParameter);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(small, std::vector<uint8_t>(7, 0xAA));
}

TEST_F(DatabaseCommandTest, UnknownCommandDoesNothing) {
    ASSERT_EQ(Request(kQuery, u"SELECT id FROM parts ORDER BY id").result, 0u);
    EXPECT_EQ(Request(7, u"DROP TABLE parts").result, 0u);
    EXPECT_EQ(ReadTexts(), (Texts{u"1", u"2"}));
}

TEST_F(DatabaseCommandTest, PiecesAreReadWhileTheNextRequestRebuildsTheAnswer) {
    // Every piece a reader gets belongs whole to one of the two answers.
    const std::u16string a(1000, u'a'), b(1000, u'b');
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        while (!stop) {
            Bytes data(kProtResponseCapacity);
            uint32_t size = 0, extra = 0;
            lib_.response(kHandle, 0, 0, data.data(), &size, nullptr, &extra, nullptr, 0, nullptr);
            if (extra < 2) continue;
            const uint16_t firstUnit = uint16_t(data[0] | data[1] << 8);
            for (size_t i = 0; i + 1 < extra; i += 2)
                if (uint16_t(data[i] | data[i + 1] << 8) != firstUnit && (data[i] | data[i + 1]) != 0)
                    ADD_FAILURE() << "mixed piece";
        }
    });
    for (int i = 0; i < 40; ++i)
        Request(kQuery, i % 2 ? u"SELECT printf('%.*c', 3000, 'a')" : u"SELECT printf('%.*c', 3000, 'b')");
    stop = true;
    reader.join();
}

}  // namespace
}  // namespace DatabaseTest
