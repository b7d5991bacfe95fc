// The database library under the whole bus stack: pass-through library -> generic protocol
// layer -> ZovDB001 (loaded by name) -> ODBC -> SQLite file.

#include "PassThruFixture.h"

#include "DatabaseCodes.h"

#include <Zov/KVTDataCollection/Protocol/AdapterConfigRecords.h>
#include <Zov/Platform/Text.h>
#include <Zov/TestSupport/TempFolder.h>

#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>

namespace {

using namespace Zov::Database;

class DatabaseStackTest : public PassThruTest {
protected:
    void SetUp() override {
        PassThruTest::SetUp();
        ::setenv("ZOV_DB_ODBC_DRIVER", ZOV_SQLITE_ODBC_DRIVER, 1);
        // The row is written with SQLite directly, before the library connects, because a connect
        // does not create a missing file. It holds a text and a NULL to show how both come back.
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((folder_ / "s.db").c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE t(a, b); INSERT INTO t VALUES('x', NULL);", nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    }
    // The command number comes first, then the text in UTF-16LE and a closing zero unit.
    static std::vector<uint8_t> Command(uint32_t command, const std::u16string& text) {
        Zov::Platform::ByteWriter w;
        w.U32(command);
        w.Utf16LE(text);
        w.U16(0);
        return w.Take();
    }
    const Zov::TestSupport::TempFolder temp_{"zovdbstack"};
    // Refers into temp_, so it must stay declared after it: members are initialised in the order
    // of declaration.
    const std::filesystem::path& folder_ = temp_.Path();
};

TEST_F(DatabaseStackTest, QueryThroughThePassThruLibrary) {
    const uint32_t channel = Channel("ZovDB001.dll");
    KVTDatabaseRecord record;
    record.type = 1;
    record.folder = Zov::Platform::Widen(folder_.string());
    record.fileName = u"s.db";
    std::vector<uint8_t> bytes = record.fn_ToBytes();
    // The connection record has to go in first; a command on a channel without a connection is
    // refused.
    ASSERT_EQ(pt.ioctl(channel, kProtConfigProtocolSetup, bytes.data(), nullptr), 0u) << pt.LastError();

    ASSERT_EQ(Write(channel, Command(kQuery, u"SELECT a, b FROM t")), 0u) << pt.LastError();
    PASSTHRU_MSG m{};
    // Goes in as the room in messages and comes back as the number read.
    uint32_t count = 1;
    ASSERT_EQ(pt.read(channel, &m, &count, 200), 0u);
    ASSERT_EQ(count, 1u);
    // 'x' and its zero unit take four bytes; the NULL is an empty text, so only its zero unit
    // follows.
    EXPECT_EQ(DataOf(m), (std::vector<uint8_t>{'x', 0, 0, 0, 0, 0}));

    // A refused statement comes back as the library's negative-response code.
    EXPECT_EQ(Write(channel, Command(kStatement, u"INSERT INTO nowhere VALUES(1)")), kNegResponse);
}

}  // namespace
