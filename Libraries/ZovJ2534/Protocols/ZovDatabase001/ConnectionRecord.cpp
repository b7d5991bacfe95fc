/*
 * Cuts a packed record into strings by a running offset and wipes texts that must not linger in
 * memory. Each field takes its full width, however short its text.
 */
#include "ConnectionRecord.h"

#include "Zov/Platform/ByteCodec.h"

namespace Zov::Database {
namespace {

bool IsSeparator(char16_t c) { return c == u'/' || c == u'\\'; }

}  // namespace

ConnectionRecord ConnectionRecord::Read(const uint8_t* bytes) {
    // The pointer carries no length, so the caller must supply kSize readable bytes.
    const std::span<const uint8_t> record(bytes, kSize);
    using Zov::Platform::ReadUtf16Field;
    ConnectionRecord r;
    size_t at = 0;
    r.kind = Zov::Platform::LoadLE32(bytes);
    at += 4;
    r.folder = ReadUtf16Field(record, at, 2 * kFolderUnits).text;
    at += 2 * kFolderUnits;
    r.fileName = ReadUtf16Field(record, at, 2 * kTextUnits).text;
    at += 2 * kTextUnits;
    r.userName = ReadUtf16Field(record, at, 2 * kTextUnits).text;
    at += 2 * kTextUnits;
    // The password starts at 4 + 520 + 2048 + 2048 = 4620 and ends at 6668, which is kSize.
    r.password = ReadUtf16Field(record, at, 2 * kTextUnits).text;
    return r;
}

std::u16string ConnectionRecord::DatabasePath() const {
    std::u16string path = folder;
    if (path.empty() || !IsSeparator(path.back())) path.push_back(u'/');
    return path + fileName;
}

void WipeText(std::u16string& text) {
    // Volatile keeps the compiler from dropping stores nobody reads; clear() comes last because it
    // sets the size to 0.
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
