#include "ConnectionRecord.h"

#include "Zov/Platform/ByteCodec.h"

namespace Zov::Database {
namespace {

std::u16string Field(const uint8_t* at, size_t units) {
    std::u16string text;
    for (size_t i = 0; i < units; ++i) {
        const char16_t unit = char16_t(Zov::Platform::LoadLE16(at + 2 * i));
        if (unit == 0) break;
        text.push_back(unit);
    }
    return text;
}

bool IsSeparator(char16_t c) { return c == u'/' || c == u'\\'; }

}  // namespace

ConnectionRecord ConnectionRecord::Read(const uint8_t* bytes) {
    ConnectionRecord r;
    size_t at = 0;
    r.kind = Zov::Platform::LoadLE32(bytes);
    at += 4;
    r.folder = Field(bytes + at, kFolderUnits);
    at += 2 * kFolderUnits;
    r.fileName = Field(bytes + at, kTextUnits);
    at += 2 * kTextUnits;
    r.userName = Field(bytes + at, kTextUnits);
    at += 2 * kTextUnits;
    r.password = Field(bytes + at, kTextUnits);
    return r;
}

std::u16string ConnectionRecord::DatabasePath() const {
    if (folder.empty()) return fileName;
    std::u16string path = folder;
    if (!IsSeparator(path.back())) path.push_back(u'/');
    return path + fileName;
}

void WipeText(std::u16string& text) {
    volatile char16_t* p = text.data();
    for (size_t i = 0; i < text.size(); ++i) p[i] = 0;
    text.clear();
}

void WipeText(std::string& text) {
    volatile char* p = text.data();
    for (size_t i = 0; i < text.size(); ++i) p[i] = 0;
    text.clear();
}

void ConnectionRecord::Wipe() {
    WipeText(password);
    WipeText(userName);
}

}  // namespace Zov::Database
