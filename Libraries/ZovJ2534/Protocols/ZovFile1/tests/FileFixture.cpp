#include "FileFixture.h"

#include <Zov/KVTDataCollection/Protocol/AdapterConfigRecords.h>
#include <Zov/Platform/ByteCodec.h>

#include <dlfcn.h>
#include <stdlib.h>

namespace FileTest {

const Library& Library::Get() {
    static const Library lib = [] {
        Library l;
        void* module = ::dlopen(ZOVFILE1_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (!module) return l;
        l.config = reinterpret_cast<PFN_PConfig>(::dlsym(module, kPConfigName));
        l.request = reinterpret_cast<PFN_POnServiceRequest>(::dlsym(module, kPOnServiceRequestName));
        l.response = reinterpret_cast<PFN_POnServiceResponse>(::dlsym(module, kPOnServiceResponseName));
        l.close = reinterpret_cast<PFN_PClose>(::dlsym(module, kPCloseName));
        return l;
    }();
    return lib;
}

Bytes Request(uint32_t service, std::initializer_list<uint32_t> fields) {
    Zov::Platform::ByteWriter w;
    w.U32(service);
    for (uint32_t f : fields) w.U32(f);
    return w.Take();
}

Bytes RequestWithText(uint32_t service, std::initializer_list<uint32_t> fields, const std::u16string& text) {
    Zov::Platform::ByteWriter w;
    w.U32(service);
    for (uint32_t f : fields) w.U32(f);
    w.Utf16LE(text);
    w.U16(0);
    return w.Take();
}

std::vector<uint32_t> Words(const Bytes& b) {
    std::vector<uint32_t> words;
    for (size_t i = 0; i + 4 <= b.size(); i += 4) words.push_back(Zov::Platform::LoadLE32(b.data() + i));
    return words;
}

void FileFixture::SetUp() {
    ASSERT_TRUE(lib_.config && lib_.request && lib_.response && lib_.close) << ::dlerror();
    std::string pattern = (std::filesystem::temp_directory_path() / "zovfile1-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
}

void FileFixture::TearDown() {
    for (uint32_t h = 1; h < 512; ++h) lib_.close(h, nullptr);
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
}

uint32_t FileFixture::Setup(const std::u16string& program, const std::u16string& arguments,
                            const std::u16string& folder, uint32_t consoleType) {
    KVTFileRecord record;
    record.type = 1;
    record.name = program;
    record.parameter = arguments;
    record.executionFolder = folder;
    record.consoleType = consoleType;
    std::vector<uint8_t> bytes = record.fn_ToBytes();
    return lib_.config(kChannel, 0x10005, kProtConfigProtocolSetup, bytes.data(), nullptr, nullptr);
}

Answer FileFixture::Call(const Bytes& request, uint32_t capacity) {
    Bytes copy = request;
    Bytes area(std::max<uint32_t>(capacity, 1), 0xEE);
    uint32_t length = capacity;
    Answer a;
    a.result = lib_.request(kChannel, copy.data(), uint32_t(copy.size()), area.data(), &length, nullptr, nullptr, 1000);
    EXPECT_LE(length, capacity);
    a.response.assign(area.begin(), area.begin() + std::min(length, capacity));
    return a;
}

Piece FileFixture::ReadPiece() {
    Bytes data(kProtResponseCapacity, 0xEE);
    uint32_t size = 0, rx = 7, extra = 0, stamp = 7;
    Piece p;
    EXPECT_EQ(lib_.response(kChannel, 0, 0, data.data(), &size, &rx, &extra, &stamp, 100, nullptr), 0u);
    EXPECT_EQ(rx, 0u);
    EXPECT_EQ(stamp, 0u);
    p.hasCount = size != extra;
    if (p.hasCount) {
        EXPECT_EQ(size, extra + 4);
        p.count = Zov::Platform::LoadLE32(data.data() + extra);
    }
    p.data.assign(data.begin(), data.begin() + extra);
    return p;
}

Bytes FileFixture::ReadAnswer() {
    Bytes all;
    for (int guard = 0; guard < 100; ++guard) {
        Piece p = ReadPiece();
        all.insert(all.end(), p.data.begin(), p.data.end());
        if (!p.hasCount) break;
    }
    return all;
}

}  // namespace FileTest

namespace FileTest {

Bytes FileRequests::Formatted(uint32_t id, uint32_t handle, const std::u16string& format, const Bytes& values) {
    Bytes b(264, 0);
    Zov::Platform::StoreLE32(b.data(), id);
    Zov::Platform::StoreLE32(b.data() + 4, handle);
    for (size_t i = 0; i < format.size() && 8 + 2 * i + 1 < 264; ++i)
        Zov::Platform::StoreLE16(b.data() + 8 + 2 * i, uint16_t(format[i]));
    b.insert(b.end(), values.begin(), values.end());
    return b;
}

Bytes FileRequests::Open(uint32_t mode, const std::u16string& path) { return RequestWithText(1, {mode}, path); }

Bytes FileRequests::Read(uint32_t handle, const std::u16string& format) { return RequestWithText(3, {handle}, format); }

}  // namespace FileTest
