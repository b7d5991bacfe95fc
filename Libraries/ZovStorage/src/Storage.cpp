#include "Zov/Storage/Storage.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace Zov::Storage {

namespace {
constexpr uint32_t kChunkUnits = 32768;  // strings of unknown remaining size are read in pieces
constexpr size_t kSmallWrite = 256;  // a short string goes to the file in one transfer

[[noreturn]] void ThrowEndOfFile() {
    throw CArchiveException(CArchiveException::endOfFile, "object stream: unexpected end of data");
}
}  // namespace

CStorage::~CStorage() {
    m_file = nullptr;
    m_resolver = nullptr;
}

void CStorage::WriteBytes(const void* source, uint32_t count) {
    if (!m_file) return;
    uint32_t written = 0;
    const bool ok = m_file->Write(source, count, written);
    m_lastWriteCount = written;
    if (!ok || written != count) m_writeFailed = true;
}

void CStorage::ReadBytes(void* target, uint32_t count) {
    if (!m_file) return;
    uint32_t read = 0;
    const bool ok = m_file->Read(target, count, read);
    m_lastReadCount = read;
    if (!ok) throw CArchiveException(CArchiveException::genericException, "object stream: the file refused a read");
    if (read < count) ThrowEndOfFile();
}

void CStorage::CheckCount(uint64_t count, uint64_t minBytesEach) {
    if (!m_file || count == 0) return;
    uint64_t remaining = 0;
    if (!m_file->GetRemaining(remaining)) return;
    if (minBytesEach == 0) minBytesEach = 1;
    if (count > remaining / minBytesEach) ThrowEndOfFile();
}

// --- objects ---

void CStorage::Write(const IStorable* object) {
    if (!m_file) return;
    if (!object) {
        Write(NULL_CLASS_ID);
        return;
    }
    Write(object->GetClassId());
    object->WriteObject(*this);
}

void CStorage::Read(IStorable*& object) {
    if (!m_file) return;
    uint32_t classId = 0;
    Read(classId);
    if (classId == NULL_CLASS_ID) {
        object = nullptr;
        return;
    }
    if (!m_resolver) return;
    object = m_resolver->Create(classId);
    if (object) object->ReadObject(*this);
}

// --- strings ---

void CStorage::Write(const std::u16string& text) {
    if (!m_file) return;
    if (text.size() > size_t(std::numeric_limits<int32_t>::max())) {
        m_writeFailed = true;  // not representable in the format
        return;
    }
    const uint32_t units = uint32_t(text.size());
    const size_t bytes = 4 + size_t(units) * 2;
    if (bytes <= kSmallWrite) {
        uint8_t buffer[kSmallWrite];
        Platform::StoreLE32(buffer, units);
        for (uint32_t i = 0; i < units; ++i) Platform::StoreLE16(buffer + 4 + 2 * i, uint16_t(text[i]));
        WriteBytes(buffer, uint32_t(bytes));
        return;
    }
    Write(units);
    if constexpr (std::endian::native == std::endian::little) {
        WriteBytes(text.data(), units * 2);
    } else {
        std::vector<uint8_t> buffer(size_t(units) * 2);
        for (uint32_t i = 0; i < units; ++i) Platform::StoreLE16(buffer.data() + 2 * i, uint16_t(text[i]));
        WriteBytes(buffer.data(), units * 2);
    }
}

void CStorage::ReadUnits(std::u16string& text, uint32_t units) {
    text.clear();
    uint64_t remaining = 0;
    const bool known = m_file->GetRemaining(remaining);
    if (known && uint64_t(units) * 2 > remaining) ThrowEndOfFile();
    // When the file cannot tell what remains, grow with the data actually read, so a corrupt
    // count costs at most one chunk before the short read is noticed.
    uint32_t done = 0;
    while (done < units) {
        const uint32_t step = known ? units - done : std::min(units - done, kChunkUnits);
        text.resize(size_t(done) + step);
        ReadBytes(text.data() + done, step * 2);
        done += step;
    }
    if constexpr (std::endian::native != std::endian::little) {
        for (char16_t& c : text) c = char16_t(Platform::LoadLE16(reinterpret_cast<const uint8_t*>(&c)));
    }
}

void CStorage::Read(std::u16string& text) {
    if (!m_file) return;
    int32_t count = 0;
    Read(count);
    if (count <= 0) {
        text.clear();
        return;
    }
    std::u16string result;
    ReadUnits(result, uint32_t(count));
    text = std::move(result);
}

// --- collections ---

int32_t CStorage::ReadCollectionCount() {
    int32_t count = 0;
    Read(count);
    if (count <= 0) return 0;
    CheckCount(uint64_t(count), 4);  // every element takes at least 4 bytes
    return count;
}

void CStorage::Write(const StringArray& strings) {
    if (!m_file) return;
    Write(int32_t(strings.size()));
    for (const auto& s : strings) Write(s);
}

void CStorage::Read(StringArray& strings) {
    if (!m_file) return;
    const int32_t count = ReadCollectionCount();
    strings.clear();
    uint64_t remaining = 0;
    if (m_file->GetRemaining(remaining)) strings.resize(size_t(count));
    for (int32_t i = 0; i < count; ++i) {
        if (size_t(i) == strings.size()) strings.emplace_back();
        Read(strings[size_t(i)]);
    }
}

void CStorage::Write(const StringList& strings) {
    if (!m_file) return;
    Write(int32_t(strings.size()));
    for (const auto& s : strings) Write(s);
}

void CStorage::Read(StringList& strings) {
    if (!m_file) return;
    const int32_t count = ReadCollectionCount();
    strings.clear();
    for (int32_t i = 0; i < count; ++i) {
        std::u16string s;
        Read(s);
        strings.push_back(std::move(s));
    }
}

void CStorage::Write(const ObjectList& objects) {
    if (!m_file) return;
    Write(objects.GetCount());
    for (const IStorable* object : objects) Write(object);
}

void CStorage::Read(ObjectList& objects) {
    if (!m_file) return;
    const int32_t count = ReadCollectionCount();
    objects.RemoveAll();
    for (int32_t i = 0; i < count; ++i) {
        IStorable*& slot = objects.AddTail(nullptr);
        slot = nullptr;
        Read(slot);
    }
}

void CStorage::Write(const ObjectArray& objects) {
    if (!m_file) return;
    Write(int32_t(objects.size()));
    for (const IStorable* object : objects) Write(object);
}

void CStorage::Read(ObjectArray& objects) {
    if (!m_file) return;
    const int32_t count = ReadCollectionCount();
    objects.clear();
    uint64_t remaining = 0;
    if (m_file->GetRemaining(remaining)) objects.reserve(size_t(count));
    for (int32_t i = 0; i < count; ++i) {
        objects.push_back(nullptr);
        Read(objects.back());
    }
}

}  // namespace Zov::Storage
