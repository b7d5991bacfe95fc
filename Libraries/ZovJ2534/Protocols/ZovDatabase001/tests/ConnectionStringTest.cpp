// The connection string's escaping, the database path and the column list's statement.

#include "ConnectionRecord.h"
#include "ConnectionString.h"
#include "OdbcDatabase.h"

#include <gtest/gtest.h>

namespace {

using namespace Zov::Database;

// A value is wrapped in braces when a leading blank, '=' or a brace in it could be misread, and
// each '}' inside is doubled: "pw}" becomes "pw}}" and, wrapped, "{pw}}}". A ';' gives nullopt,
// since braces are not relied on to protect it.
TEST(ConnectionStringTest, ValuesAreEscapedAsOdbcRequires) {
    const struct {
        const char* value;
        std::optional<std::string> escaped;
    } cases[] = {
        {"plain", "plain"},
        {"", ""},
        {"/data/my db.sqlite", "/data/my db.sqlite"},
        {" padded", "{ padded}"},
        {"a=b", "{a=b}"},
        {"x}y{z", "{x}}y{z}"},
        {"pw}", "{pw}}}"},
        {"a;DRIVER=other", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(OdbcAttributeValue(c.value), c.escaped) << c.value;
    // A NUL would end the value where the driver reads a C string.
    EXPECT_EQ(OdbcAttributeValue(std::string_view("pw\0x", 4)), std::nullopt);
    // The explicit length 4 keeps the NUL and the 'x' in the view; a plain literal would end at
    // "pw".
    EXPECT_EQ(OdbcAttributeValue(std::string_view("pw\0x", 4), OdbcQuoting::Verbatim), std::nullopt);
}

TEST(ConnectionStringTest, SqliteDriversTakeValuesVerbatim) {
    // They read a value up to the next ';' and know no braces: "{/d/x.db}" would be a path.
    for (const char* driver : {"SQLite3", "SQLite", "{SQLite3}", "/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so"})
        EXPECT_EQ(QuotingOf(driver), OdbcQuoting::Verbatim) << driver;
    // A path to a driver library alone does not select Verbatim.
    for (const char* driver : {"PostgreSQL Unicode", "Microsoft Access Driver (*.mdb)", "/opt/odbc/libtds.so"})
        EXPECT_EQ(QuotingOf(driver), OdbcQuoting::Braces) << driver;
    // Blanks at either end and unpaired braces must come back unchanged too, because here they are
    // part of the file name.
    for (const char* value : {"/d/a[1].db", "/d/b{2}.db", "/d/c(3),d.db", "/d/e?*.db", "/d/g=h.db", "/d/i!j@k.db",
                              " /d/padded.db ", "x}y{z"})
        EXPECT_EQ(OdbcAttributeValue(value, OdbcQuoting::Verbatim), value) << value;
    // Unescaped, the rest would be read as an attribute of its own, LoadExt=x.
    EXPECT_EQ(OdbcAttributeValue("a;LoadExt=x", OdbcQuoting::Verbatim), std::nullopt);
}

TEST(ConnectionStringTest, WholeString) {
    EXPECT_EQ(BuildConnectionString("SQLite3", "/d/x{1}.db", "u", "p=w"),
              "DRIVER=SQLite3;DBQ=/d/x{1}.db;Database=/d/x{1}.db;UID=u;PWD=p=w;NoCreat=1;");
    // In the path only the '}' after the 1 is doubled, the '{' stays single; "u" needs no braces.
    // NoCreat is given to SQLite drivers only.
    EXPECT_EQ(BuildConnectionString("Other Driver", "/d/x{1}.db", "u", "p=w"),
              "DRIVER=Other Driver;DBQ={/d/x{1}}.db};Database={/d/x{1}}.db};UID=u;PWD={p=w};");
    // Empty user and password keep their attributes, with nothing after the '='.
    EXPECT_EQ(BuildConnectionString("/my drivers/libsqlite3odbc.so", "/d/x.db", "", ""),
              "DRIVER=/my drivers/libsqlite3odbc.so;DBQ=/d/x.db;Database=/d/x.db;UID=;PWD=;NoCreat=1;");
    // One refused value voids the whole string, so Connect reports the error without calling the
    // driver.
    EXPECT_EQ(BuildConnectionString("SQLite3", "/d/x.db", "u;PWD=", "p"), std::nullopt);
    EXPECT_EQ(BuildConnectionString("Other Driver", "/d/x.db", "u", "p;q"), std::nullopt);
}

// A '/' is added only where the folder does not already end in one.
TEST(ConnectionStringTest, TheDatabaseIsTheFileInItsFolder) {
    const struct {
        const char16_t* folder;
        const char16_t* file;
        const char16_t* path;
    } cases[] = {
        {u"/data", u"x.db", u"/data/x.db"},
        {u"/data/", u"x.db", u"/data/x.db"},
        {u"", u"x.db", u"/x.db"},  // the root folder
    };
    for (const auto& c : cases) {
        ConnectionRecord record;
        record.folder = c.folder;
        record.fileName = c.file;
        EXPECT_EQ(record.DatabasePath(), c.path);
    }
}

TEST(ConnectionStringTest, TheColumnListReadsNoRowOfWhatTheTextNames) {
    EXPECT_EQ(ColumnProbe("parts"), "SELECT * from parts where 1 = 0;");
    EXPECT_EQ(ColumnProbe(" \t[my table]  "), "SELECT * from [my table] where 1 = 0;");
    // Blank text is not refused here: the statement lacks its source, and the refusal is left to
    // the database.
    EXPECT_EQ(ColumnProbe("   "), "SELECT * from  where 1 = 0;");
}

}  // namespace
