/*
 * Turns values, strings, objects and collections into a little-endian byte stream over a file, and
 * back. Writes made inside an object or collection gather in one block, which goes to the file
 * when it fills up and when the outermost Gathering ends; other writes go straight through. A
 * failed write only sets m_writeFailed, while a read that comes up short throws CArchiveException.
 * Counts found in the data are compared with what the file says remains before memory is sized by
 * them.
 */
#include "Zov/Storage/Storage.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace Zov::Storage {

namespace {
constexpr uint32_t kChunkUnits = 32768;  // strings of unknown remaining size are read in pieces
constexpr size_t kSmallWrite = 256;  // a short string goes to the file in one transfer
}  // namespace

void CStorage::ThrowEndOfFile() {
    throw CArchiveException(CArchiveException::endOfFile, "object stream: unexpected end of data");
}

// The gathering block and its fill are left out of the copy: bytes pending in other stay there and
// reach the file once.
CStorage::CStorage(const CStorage& other)
    : m_file(other.m_file), m_resolver(other.m_resolver), m_lastWriteCount(other.m_lastWriteCount),
      m_lastReadCount(other.m_lastReadCount), m_writeFailed(other.m_writeFailed) {}

CStorage& CStorage::operator=(const CStorage& other) {
    if (this != &other) {
        // Pending bytes belong to the old file, so they must go out before m_file changes.
        Flush();
        m_file = other.m_file;
        m_resolver = other.m_resolver;
        m_lastWriteCount = other.m_lastWriteCount;
        m_lastReadCount = other.m_lastReadCount;
        m_writeFailed = other.m_writeFailed;
    }
    return *this;
}

CStorage::~CStorage() {
    Flush();
    m_file = nullptr;
    m_resolver = nullptr;
}

// Bytes written while one is alive are gathered; the outermost one hands them to the file when
// it ends, also when the writing throws, so the file holds what an unbuffered writer would have
// written.
class CStorage::Gathering {
public:
    explicit Gathering(CStorage& storage) : m_storage(storage) {
        if (!m_storage.m_gather) m_storage.m_gather = std::make_unique_for_overwrite<uint8_t[]>(GATHER_SIZE);
        ++m_storage.m_depth;
    }
    Gathering(const Gathering&) = delete;
    Gathering& operator=(const Gathering&) = delete;
    ~Gathering() {
        // Inner gatherings only lower the depth; a group inside a group goes out with the outer
        // one.
        if (--m_storage.m_depth == 0) m_storage.Flush();
    }

private:
    CStorage& m_storage;
};

// Hands out room for count bytes in the block, or nullptr when nothing is being gathered or the
// piece is larger than the whole block. The room counts as written at once, so the caller must
// fill all of it.
uint8_t* CStorage::Reserve(uint32_t count) {
    if (m_depth == 0 || count > GATHER_SIZE) return nullptr;
    if (m_gathered + count > GATHER_SIZE) Flush();
    uint8_t* p = m_gather.get() + m_gathered;
    m_gathered += count;
    return p;
}

void CStorage::Transfer(const void* source, uint32_t count) {
    uint32_t written = 0;
    const bool ok = m_file->Write(source, count, written);
    m_lastWriteCount = written;
    if (!ok || written != count) m_writeFailed = true;
}

void CStorage::Flush() {
    if (m_gathered == 0 || !m_file) return;
    const uint32_t count = m_gathered;
    // Emptied before the transfer, so the same bytes are not sent again by a later Flush if the
    // file throws.
    m_gathered = 0;
    Transfer(m_gather.get(), count);
}

void CStorage::WriteBytes(const void* source, uint32_t count) {
    if (!m_file) return;
    if (uint8_t* p = Reserve(count)) {
        std::memcpy(p, source, count);
        return;
    }
    // A piece that gets no room in the block goes directly to the file, so whatever was gathered
    // before it has to go first to keep the order.
    Flush();
    Transfer(source, count);
}

void CStorage::ReadBytes(void* target, uint32_t count) {
    if (!m_file) return;
    if (count != 0 && m_file->TakeBuffered(target, count)) {
        m_lastReadCount = count;
        return;
    }
    uint32_t read = 0;
    const bool ok = m_file->Read(target, count, read);
    // Set before the throw, so it tells how many bytes did arrive.
    m_lastReadCount = read;
    if (!ok || read < count) ThrowEndOfFile();
}

void CStorage::CheckCount(uint64_t count, uint64_t minBytesEach) {
    if (!m_file || count == 0) return;
    uint64_t remaining = 0;
    if (!m_file->GetRemaining(remaining)) return;
    if (minBytesEach == 0) minBytesEach = 1;
    // Dividing avoids the overflow a product could have: with 20 bytes left and 4 for each
    // element, a count of 5 passes and 6 throws.
    if (count > remaining / minBytesEach) ThrowEndOfFile();
}

// Returns the full count when the file knows its remaining size, so the count has to be checked
// against that size separately; otherwise the reservation is capped.
uint64_t CStorage::ReservableCount(uint64_t count) const {
    uint64_t remaining = 0;
    if (m_file && m_file->GetRemaining(remaining)) return count;
    return std::min(count, RESERVE_UNBOUNDED);
}

// --- objects ---

void CStorage::Write(const IStorable* object) {
    if (!m_file) return;
    if (!object) {
        Write(NULL_CLASS_ID);
        return;
    }
    Gathering gathering(*this);
    Write(object->GetClassId());
    object->WriteObject(*this);
}

// The new object is stored in the caller's reference before its body is read, so if ReadObject
// throws the caller still holds it and can delete it. Without a resolver the reference keeps its
// old value, and the body stays unread.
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

void CStorage::WriteString(const std::u16string& text) {
    if (!m_file) return;
    // The count is read back as int32_t; a larger one would turn negative and read as an empty
    // string.
    if (text.size() > size_t(std::numeric_limits<int32_t>::max())) {
        m_writeFailed = true;  // not representable in the format
        return;
    }
    const uint32_t units = uint32_t(text.size());
    // Four count bytes plus two for each unit: 126 units make 256 bytes and still take the short
    // path.
    const size_t bytes = 4 + size_t(units) * 2;
    if (bytes <= kSmallWrite) {
        uint8_t buffer[kSmallWrite];
        // Built in place when the block gives room, else in the local buffer, so count and text
        // still leave in one transfer.
        uint8_t* p = Reserve(uint32_t(bytes));
        uint8_t* target = p ? p : buffer;
        Platform::StoreLE32(target, units);
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(target + 4, text.data(), units * 2);
        } else {
            for (uint32_t i = 0; i < units; ++i) Platform::StoreLE16(target + 4 + 2 * i, uint16_t(text[i]));
        }
        if (!p) WriteBytes(buffer, uint32_t(bytes));
        return;
    }
    Write(units);
    if constexpr (std::endian::native == std::endian::little) {
        // units is at most 2^31 - 1, so the doubled value still fits in 32 bits.
        WriteBytes(text.data(), units * 2);
    } else {
        std::vector<uint8_t> buffer(size_t(units) * 2);
        for (uint32_t i = 0; i < units; ++i) Platform::StoreLE16(buffer.data() + 2 * i, uint16_t(text[i]));
        WriteBytes(buffer.data(), units * 2);
    }
}

void CStorage::AppendUnits(std::u16string& text, uint32_t units) {
    uint64_t remaining = 0;
    const bool known = m_file->GetRemaining(remaining);
    if (known && uint64_t(units) * 2 > remaining) ThrowEndOfFile();
    // When the file cannot tell what remains, grow with the data actually read, so a corrupt
    // count costs at most one chunk before the short read is noticed.
    const size_t start = text.size();
    uint32_t done = 0;
    while (done < units) {
        // With the size unknown, 70000 units are read as 32768, 32768 and 4464.
        const uint32_t step = known ? units - done : std::min(units - done, kChunkUnits);
        text.resize(start + done + step);
        ReadBytes(text.data() + start + done, step * 2);
        done += step;
    }
    if constexpr (std::endian::native != std::endian::little) {
        for (size_t i = start; i < text.size(); ++i)
            text[i] = char16_t(Platform::LoadLE16(reinterpret_cast<const uint8_t*>(&text[i])));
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
    // Filled aside and moved in at the end, so an exception leaves text as it was.
    std::u16string result;
    AppendUnits(result, uint32_t(count));
    text = std::move(result);
}

// Appends in place, so text may already have grown when the data ends early. Returns the number of
// units added.
uint32_t CStorage::AppendText(std::u16string& text) {
    if (!m_file) return 0;
    int32_t count = 0;
    Read(count);
    if (count <= 0) return 0;
    AppendUnits(text, uint32_t(count));
    return uint32_t(count);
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
    Gathering gathering(*this);
    Write(int32_t(strings.size()));
    for (const auto& s : strings) Write(s);
}

void CStorage::Read(StringArray& strings) {
    if (!m_file) return;
    // Read before the clear, so a count that throws leaves the old strings in place.
    const int32_t count = ReadCollectionCount();
    strings.clear();
    uint64_t remaining = 0;
    // Sized up front only when the count was checked against the remaining bytes; otherwise the
    // loop adds one string at a time.
    if (m_file->GetRemaining(remaining)) strings.resize(size_t(count));
    for (int32_t i = 0; i < count; ++i) {
        if (size_t(i) == strings.size()) strings.emplace_back();
        Read(strings[size_t(i)]);
    }
}

void CStorage::Write(const StringList& strings) {
    if (!m_file) return;
    Gathering gathering(*this);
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
    Gathering gathering(*this);
    Write(objects.GetCount());
    for (const IStorable* object : objects) Write(object);
}

void CStorage::Read(ObjectList& objects) {
    if (!m_file) return;
    const int32_t count = ReadCollectionCount();
    objects.RemoveAll();
    for (int32_t i = 0; i < count; ++i) {
        IStorable*& slot = objects.AddTail(nullptr);
        // Without a resolver Read leaves the slot alone, so it has to be null beforehand.
        slot = nullptr;
        Read(slot);
    }
}

void CStorage::Write(const ObjectArray& objects) {
    if (!m_file) return;
    Gathering gathering(*this);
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
        // The slot exists before its object is read, so a partly read object is still in the array
        // for the caller to delete.
        objects.push_back(nullptr);
        Read(objects.back());
    }
}

}  // namespace Zov::Storage
