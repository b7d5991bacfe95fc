// Connecting a handle: configuration ids, the connection record, missing databases, the
// password's way through the library and the handle's life.

#include "DatabaseFixture.h"

#include "DatabaseCodes.h"

#include <Zov/Platform/Registry.h>
#include <Zov/Platform/Text.h>
#include <Zov/Platform/TraceSwitch.h>

#include <fstream>
#include <sstream>
#include <stdlib.h>

namespace DatabaseTest {
namespace {

using namespace Zov::Database;

class DatabaseConnectTest : public DatabaseFixture {
protected:
    void SetUp() override {
        DatabaseFixture::SetUp();
        Sql("a.db", "CREATE TABLE t(x); INSERT INTO t VALUES('from a');");
        Sql("b.db", "CREATE TABLE t(x); INSERT INTO t VALUES('from b');");
    }
    std::u16string QueryOne(const std::u16string& sql, uint32_t handle = kHandle) {
        const Answer a = Request(kQuery, sql, handle);
        if (a.result != 0) return u"<error>";
        const auto texts = ReadTexts(handle);
        return texts.empty() ? u"<none>" : texts[0];
    }
};

TEST_F(DatabaseConnectTest, ConfigurationIds) {
    uint32_t net[2] = {1, 500000};
    EXPECT_EQ(lib_.config(kHandle, 0, kProtConfigNetBaudrate, net, nullptr, nullptr), 0u);
    EXPECT_EQ(lib_.config(kHandle, 0, kProtConfigProtocolSetup, nullptr, nullptr, nullptr), kNullParameter);
    EXPECT_EQ(lib_.config(kHandle, 0, kProtConfigSetConfig, net, nullptr, nullptr), kNegResponse);
    EXPECT_EQ(lib_.config(0, 0, kProtConfigNetBaudrate, net, nullptr, nullptr), kNullParameter);
}

TEST_F(DatabaseConnectTest, RequestsWithoutConnectAnswerNotOpen) {
    const Answer a = Request(kQuery, u"SELECT 1");
    EXPECT_EQ(a.result, kNegResponse);
    ASSERT_EQ(a.response.size(), 8u);
    EXPECT_EQ(U32(a.response), kNotOpen);
}

TEST_F(DatabaseConnectTest, MissingDatabaseIsAnErrorAndNoFileIsMade) {
    EXPECT_EQ(Connect("missing.db"), kNegResponse);
    EXPECT_FALSE(std::filesystem::exists(folder_ / "missing.db"));
    EXPECT_EQ(U32(Request(kQuery, u"SELECT 1").response), kNotOpen);
}

TEST_F(DatabaseConnectTest, SameRecordKeepsTheConnectionAnotherReplacesIt) {
    ASSERT_EQ(Connect("a.db", u"user", u"pw"), 0u);
    // A temporary table lives exactly as long as its connection.
    ASSERT_EQ(Request(kStatement, u"CREATE TEMP TABLE marker(x)").result, 0u);
    ASSERT_EQ(Connect("a.db", u"user", u"pw"), 0u);
    EXPECT_EQ(Request(kStatement, u"INSERT INTO marker VALUES(1)").result, 0u);

    ASSERT_EQ(Connect("a.db", u"user", u"other password"), 0u);
    EXPECT_EQ(Request(kStatement, u"INSERT INTO marker VALUES(1)").result, kNegResponse);

    ASSERT_EQ(Connect("b.db", u"user", u"other password"), 0u);
    EXPECT_EQ(QueryOne(u"SELECT x FROM t"), u"from b");
}

// The answer of the last command outlives a connect to another database; the error text of a
// failed connect goes with the next connect that works.
TEST_F(DatabaseConnectTest, ACommandsAnswerOutlivesAConnectAnErrorTextDoesNot) {
    ASSERT_EQ(Connect("a.db"), 0u);
    ASSERT_EQ(Request(kQuery, u"SELECT x FROM t").result, 0u);
    ASSERT_EQ(Connect("b.db"), 0u);
    EXPECT_EQ(ReadTexts(), (std::vector<std::u16string>{u"from a"}));
    EXPECT_EQ(Connect("missing.db"), kNegResponse);
    ASSERT_EQ(Connect("a.db"), 0u);
    EXPECT_TRUE(ReadPiece().data.empty());
}

TEST_F(DatabaseConnectTest, FailedReconnectLeavesTheHandleClosed) {
    ASSERT_EQ(Connect("a.db"), 0u);
    EXPECT_EQ(Connect("gone.db"), kNegResponse);
    EXPECT_EQ(U32(Request(kQuery, u"SELECT 1").response), kNotOpen);
}

TEST_F(DatabaseConnectTest, HandlesAreIndependentAndCloseStartsClean) {
    ASSERT_EQ(Connect("a.db", u"", u"", 1), 0u);
    ASSERT_EQ(Connect("b.db", u"", u"", 2), 0u);
    EXPECT_EQ(QueryOne(u"SELECT x FROM t", 1), u"from a");
    EXPECT_EQ(QueryOne(u"SELECT x FROM t", 2), u"from b");
    EXPECT_EQ(lib_.close(1, nullptr), 0u);
    EXPECT_EQ(U32(Request(kQuery, u"SELECT 1", 1).response), kNotOpen);
    EXPECT_TRUE(ReadPiece(1).data.empty());
    EXPECT_EQ(QueryOne(u"SELECT x FROM t", 2), u"from b");
}

TEST_F(DatabaseConnectTest, PathsWithTheConnectionStringsSpecialCharactersOpen) {
    // The SQLite3 ODBC driver by its name in the driver manager's list (the default) and by its
    // library's path: either reads the path as it is, braces and all.
    const char* files[] = {"a[1].db", "b]{2}.db", "c(3),d.db", "e?.db", "f*.db", "g=h.db", "i!j@k.db",
                           "{braced}.db", "trailing .db ", "all []{}(),?*=!@.db"};
    for (const char* driver : {"SQLite3", ZOV_SQLITE_ODBC_DRIVER}) {
        ::setenv("ZOV_DB_ODBC_DRIVER", driver, 1);
        for (const char* file : files) {
            SCOPED_TRACE(std::string(driver) + " " + file);
            const std::string marker = std::string("in ") + file;
            Sql(file, "CREATE TABLE IF NOT EXISTS t(x); DELETE FROM t; INSERT INTO t VALUES('" + marker + "');");
            ASSERT_EQ(Connect(file), 0u) << Zov::Platform::Utf16ToUtf8(ReadTexts().at(0));
            EXPECT_EQ(QueryOne(u"SELECT x FROM t"), Zov::Platform::Widen(marker));
            lib_.close(kHandle, nullptr);
        }
    }
    // A ';' would end the value for every driver: refused, and said so.
    Sql("semi;colon.db", "CREATE TABLE t(x);");
    EXPECT_EQ(Connect("semi;colon.db"), kNegResponse);
    const auto texts = ReadTexts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0], u"Database error: a connection value holds ';' and cannot be passed to the driver");
}

TEST_F(DatabaseConnectTest, ConnectErrorsReachTheCallerWithTheDriversText) {
    EXPECT_EQ(Connect("missing.db"), kNegResponse);
    auto texts = ReadTexts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0], u"Database error: HY000 (14) [SQLite]connect failed");  // the driver's "cannot open"
    // The driver manager's diagnostics, as SQLGetDiagRec gives them.
    ::setenv("ZOV_DB_ODBC_DRIVER", "No Such Driver", 1);
    EXPECT_EQ(Connect("a.db"), kNegResponse);
    texts = ReadTexts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].rfind(u"Database error: 01000 (0) [unixODBC][Driver Manager]Can't open lib 'No Such Driver'", 0),
              0u)
        << Zov::Platform::Utf16ToUtf8(texts[0]);
    // A connect that works leaves no error text behind.
    ::setenv("ZOV_DB_ODBC_DRIVER", ZOV_SQLITE_ODBC_DRIVER, 1);
    ASSERT_EQ(Connect("a.db"), 0u);
    EXPECT_TRUE(ReadPiece().data.empty());
}

// The library writes no trace lines, with the protocol libraries' trace switch on too: connect
// errors reach the caller as the handle's answer, refused commands as their result.
TEST_F(DatabaseConnectTest, NothingIsWrittenToTheTrace) {
    const std::filesystem::path trace = folder_ / "trace.log";
    ::setenv("ZOV_TRACE_FILE", trace.c_str(), 1);
    ::setenv("ZOV_REGISTRY", (folder_ / "registry").c_str(), 1);
    Zov::Platform::RegistryKey key;
    ASSERT_EQ(key.Create(Zov::Platform::Widen(Zov::Platform::kTraceKeyProtocolLibraries)),
              Zov::Platform::RegistryStatus::Success);
    ASSERT_EQ(key.SetDword(u"TraceEnabled", 1), Zov::Platform::RegistryStatus::Success);
    EXPECT_EQ(Connect("missing.db", u"someone", u"Secret-7781"), kNegResponse);
    EXPECT_EQ(Connect("a.db", u"someone", u"Secret;LoadExt=x"), kNegResponse);
    ASSERT_EQ(Connect("a.db", u"someone", u"Secret}{=7781"), 0u);
    EXPECT_EQ(Request(kStatement, u"NO SUCH STATEMENT").result, kNegResponse);
    ::unsetenv("ZOV_TRACE_FILE");
    ::unsetenv("ZOV_REGISTRY");
    EXPECT_FALSE(std::filesystem::exists(trace));
}

}  // namespace
}  // namespace DatabaseTest
