/*
 * Gives the database tests their steps: make SQLite files, connect a handle, send a command and
 * read back the answer. Sql writes to a file through SQLite itself, while Connect, Request and the
 * read methods go through the loaded library, so the library's results are checked against data it
 * did not write. Connect must succeed on a handle before commands on it can, and the texts of an
 * answer are fetched afterwards with ReadTexts.
 */
#include "DatabaseFixture.h"

#include <Zov/Platform/Text.h>

#include <Zov/KVTDataCollection/Protocol/AdapterConfigRecords.h>
#include <Zov/Platform/ByteCodec.h>

#include <sqlite3.h>
#include <algorithm>
#include <stdlib.h>

namespace DatabaseTest {

// The extra unit is the closing zero, already there because the buffer starts zeroed: "SELECT 1"
// gives 4 + 2 * 9 = 22 bytes.
Bytes Utf16Request(uint32_t command, const std::u16string& text) {
    Bytes b(4 + 2 * (text.size() + 1), 0);
    Zov::Platform::StoreLE32(b.data(), command);
    for (size_t i = 0; i < text.size(); ++i) Zov::Platform::StoreLE16(b.data() + 4 + 2 * i, uint16_t(text[i]));
    return b;
}

// A response too short for the value yields 0xFFFFFFFF, so a comparison with an expected code
// fails instead of reading past the end.
uint32_t U32(const Bytes& b, size_t at) { return at + 4 <= b.size() ? Zov::Platform::LoadLE32(b.data() + at) : 0xFFFFFFFF; }

void DatabaseFixture::SetUp() {
    HostLibraryTest::SetUp();
    // A fatal assertion in the base SetUp returns only from that function, so this one has to stop
    // by itself.
    if (HasFatalFailure()) return;
    ASSERT_NE(std::string(ZOV_SQLITE_ODBC_DRIVER).find("odbc"), std::string::npos) << "SQLite ODBC driver not found";
    ::setenv("ZOV_DB_ODBC_DRIVER", ZOV_SQLITE_ODBC_DRIVER, 1);
}

void DatabaseFixture::Sql(const std::string& file, const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((folder_ / file).c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
    // The text is copied and the database closed before the assertion, which returns at once on
    // failure.
    const std::string message = error ? error : "";
    sqlite3_free(error);
    sqlite3_close(db);
    ASSERT_EQ(rc, SQLITE_OK) << message;
}

uint32_t DatabaseFixture::Connect(const std::string& file, const std::u16string& user, const std::u16string& password,
                                  uint32_t handle) {
    KVTDatabaseRecord record;
    record.type = 1;
    record.folder = Zov::Platform::Widen(folder_.string());
    record.fileName = Zov::Platform::Widen(file);
    record.userName = user;
    record.password = password;
    std::vector<uint8_t> bytes = record.fn_ToBytes();
    return lib_.config(handle, 0x10004, kProtConfigProtocolSetup, bytes.data(), nullptr, nullptr);
}

Answer DatabaseFixture::RequestBytes(const Bytes& request, uint32_t handle) {
    Bytes copy = request;
    Bytes area(kProtResponseCapacity, 0xEE);
    uint32_t length = kProtResponseCapacity;
    Answer a;
    a.result = lib_.request(handle, copy.empty() ? nullptr : copy.data(), uint32_t(copy.size()), area.data(), &length,
                            nullptr, nullptr, 1000);
    // A length still equal to the capacity counts as not written, so the response stays empty.
    if (length <= area.size() && length != kProtResponseCapacity) a.response.assign(area.begin(), area.begin() + length);
    a.untouched = length == kProtResponseCapacity &&
                  std::all_of(area.begin(), area.end(), [](uint8_t b) { return b == 0xEE; });
    return a;
}

Answer DatabaseFixture::Request(uint32_t command, const std::u16string& text, uint32_t handle) {
    return RequestBytes(Utf16Request(command, text), handle);
}

Piece DatabaseFixture::ReadPiece(uint32_t handle) { return ReadPieceOf(handle); }

std::vector<std::u16string> DatabaseFixture::ReadTexts(uint32_t handle) {
    const Bytes all = ReadAnswerOf(handle);
    std::vector<std::u16string> texts;
    std::u16string current;
    // The units 'a', 0, 0 give the two texts "a" and "": each zero unit ends a text, even an empty
    // one.
    for (size_t i = 0; i + 1 < all.size(); i += 2) {
        const char16_t unit = char16_t(Zov::Platform::LoadLE16(all.data() + i));
        if (unit == 0) {
            texts.push_back(current);
            current.clear();
        } else {
            current.push_back(unit);
        }
    }
    EXPECT_TRUE(current.empty()) << "answer does not end with a zero unit";
    return texts;
}

}  // namespace DatabaseTest
