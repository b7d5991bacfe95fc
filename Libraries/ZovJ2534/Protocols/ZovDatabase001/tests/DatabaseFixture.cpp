#include "DatabaseFixture.h"

#include <Zov/Platform/Text.h>

#include <Zov/KVTDataCollection/Protocol/AdapterConfigRecords.h>
#include <Zov/Platform/ByteCodec.h>

#include <dlfcn.h>
#include <sqlite3.h>
#include <stdlib.h>

namespace DatabaseTest {

const Library& Library::Get() {
    static const Library lib = [] {
        Library l;
        void* module = ::dlopen(ZOVDB001_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (!module) return l;
        l.config = reinterpret_cast<PFN_PConfig>(::dlsym(module, kPConfigName));
        l.request = reinterpret_cast<PFN_POnServiceRequest>(::dlsym(module, kPOnServiceRequestName));
        l.response = reinterpret_cast<PFN_POnServiceResponse>(::dlsym(module, kPOnServiceResponseName));
        l.close = reinterpret_cast<PFN_PClose>(::dlsym(module, kPCloseName));
        return l;
    }();
    return lib;
}

Bytes Utf16Request(uint32_t command, const std::u16string& text) {
    Bytes b(4 + 2 * (text.size() + 1), 0);
    Zov::Platform::StoreLE32(b.data(), command);
    for (size_t i = 0; i < text.size(); ++i) Zov::Platform::StoreLE16(b.data() + 4 + 2 * i, uint16_t(text[i]));
    return b;
}

uint32_t U32(const Bytes& b, size_t at) { return at + 4 <= b.size() ? Zov::Platform::LoadLE32(b.data() + at) : 0xFFFFFFFF; }

void DatabaseFixture::SetUp() {
    ASSERT_TRUE(lib_.config && lib_.request && lib_.response && lib_.close) << ::dlerror();
    ASSERT_NE(std::string(ZOV_SQLITE_ODBC_DRIVER).find("odbc"), std::string::npos) << "SQLite ODBC driver not found";
    ::setenv("ZOV_DB_ODBC_DRIVER", ZOV_SQLITE_ODBC_DRIVER, 1);
    std::string pattern = (std::filesystem::temp_directory_path() / "zovdb001-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
}

void DatabaseFixture::TearDown() {
    for (uint32_t h = 1; h <= kProtMaxHandle; ++h) lib_.close(h, nullptr);
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
}

void DatabaseFixture::Sql(const std::string& file, const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((folder_ / file).c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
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
    if (length <= area.size() && length != kProtResponseCapacity) a.response.assign(area.begin(), area.begin() + length);
    return a;
}

Answer DatabaseFixture::Request(uint32_t command, const std::u16string& text, uint32_t handle) {
    return RequestBytes(Utf16Request(command, text), handle);
}

Piece DatabaseFixture::ReadPiece(uint32_t handle) {
    Bytes data(kProtResponseCapacity, 0xEE);
    uint32_t size = 0, rx = 7, extra = 0, stamp = 7;
    Piece p;
    EXPECT_EQ(lib_.response(handle, 0, 0, data.data(), &size, &rx, &extra, &stamp, 100, nullptr), 0u);
    EXPECT_LE(size, kProtResponseCapacity);
    EXPECT_EQ(rx, 0u);
    EXPECT_EQ(stamp, 0u);
    p.hasCount = size != extra;
    if (p.hasCount) {
        EXPECT_EQ(size, extra + 4);
        p.count = U32(data, extra);
    }
    p.data.assign(data.begin(), data.begin() + extra);
    return p;
}

std::vector<std::u16string> DatabaseFixture::ReadTexts(uint32_t handle) {
    Bytes all;
    for (int guard = 0; guard < 200; ++guard) {
        Piece p = ReadPiece(handle);
        all.insert(all.end(), p.data.begin(), p.data.end());
        if (!p.hasCount) break;
    }
    std::vector<std::u16string> texts;
    std::u16string current;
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
