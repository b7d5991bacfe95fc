// The connection string's escaping and the quoting of table names.

#include "ConnectionString.h"
#include "OdbcDatabase.h"

#include <gtest/gtest.h>

namespace {

using namespace Zov::Database;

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
}

TEST(ConnectionStringTest, WholeString) {
    EXPECT_EQ(BuildConnectionString("SQLite3", "/d/x.db", "u", "p=w"),
              "DRIVER=SQLite3;DBQ=/d/x.db;Database=/d/x.db;UID=u;PWD={p=w};");
    EXPECT_EQ(BuildConnectionString("SQLite3", "/d/x.db", "u;PWD=", "p"), std::nullopt);
}

TEST(ConnectionStringTest, TableNamesAreQuotedIdentifiers) {
    const struct {
        const char* name;
        const char* quoted;
    } cases[] = {
        {"parts", "\"parts\""},
        {"  my table ", "\"my table\""},
        {"[my table]", "\"my table\""},
        {"\"my table\"", "\"my table\""},
        {"a\"b", "\"a\"\"b\""},
        {"x; DROP TABLE y", "\"x; DROP TABLE y\""},
    };
    for (const auto& c : cases) EXPECT_EQ(QuoteIdentifier(c.name, '"'), c.quoted) << c.name;
    EXPECT_EQ(QuoteIdentifier("a`b", '`'), "`a``b`");
}

}  // namespace
