/*
 * Extends the general storage stream with what ODX model objects need: strings stored as table
 * indices, counted id lists, object creation by class id, and per-object write marks. Readers take
 * their element count through ReadCount, so a bad count is rejected before a container is touched.
 * Without a file the readers return early and leave their targets unchanged.
 */
#include "ZovKVTOdxReader/ZovODXStorage2.h"

#include "ZovKVTOdxReader/ZovODXStorageResolver.h"

#include <stdexcept>
#include <typeinfo>

CZovODXStorage2::CZovODXStorage2(Zov::Storage::IFile* file, Zov::Storage::IStorableResolver* resolver,
                                 CZovODXStringTableBin* stringTable)
    : CStorage(file, resolver), m_writeMarks(WRITE_MARK_BUCKETS), m_stringTable(stringTable),
      // Exactly the model's resolver: a derived one may make other objects than it registered.
      m_modelResolver(resolver && typeid(*resolver) == typeid(CZovODXStorageResolver)) {}

CZovODXStorage2::~CZovODXStorage2() = default;

// The pointer form of the cast lets a foreign storage be reported as invalid_argument instead of
// std::bad_cast.
CZovODXStorage2& CZovODXStorage2::FromDerived(Zov::Storage::CStorage& storage) {
    auto* odx = dynamic_cast<CZovODXStorage2*>(&storage);
    if (!odx) throw std::invalid_argument("ODX model objects are streamed through an ODX storage");
    return *odx;
}

void CZovODXStorage2::Corrupt(const char* what) {
    throw Zov::Storage::CArchiveException(Zov::Storage::CArchiveException::endOfFile, what);
}

uint32_t CZovODXStorage2::ReadCount(uint32_t minBytesEach) {
    if (!GetFile()) return 0;
    uint64_t count = 0;
    Read(count);
    // Model collections count in 32-bit signed numbers; anything larger is corrupt data.
    if (count > uint64_t(INT32_MAX)) Corrupt("collection count out of range");
    CheckCount(count, minBytesEach);
    return uint32_t(count);
}

int32_t CZovODXStorage2::BulkSegmentSize(uint32_t count) const { return int32_t(ReservableCount(count)); }

void CZovODXStorage2::WriteString(const std::u16string& text) {
    if (!GetFile()) return;
    // Without a table the string would be lost while the write looked successful.
    if (!m_stringTable) throw std::logic_error("an ODX storage that writes strings needs a string table");
    Write(m_stringTable->GetIndex(text));
}

// Null writes a zero tag alone, while an empty string writes the tag and a table index, so the two
// stay distinct in the stream.
void CZovODXStorage2::WriteOptionalString(const Zov::Pointer::CPtrOwn<std::u16string>& text) {
    if (!text) {
        Write(uint32_t(0));
        return;
    }
    Write(OWNED_STRING_TAG);
    WriteString(*text);
}

void CZovODXStorage2::ReadOptionalString(Zov::Pointer::CPtrOwn<std::u16string>& text) {
    if (!GetFile()) return;
    uint32_t tag = 0;
    Read(tag);
    // With any other tag no index follows, and a string the caller already holds is kept, not
    // cleared.
    if (tag != OWNED_STRING_TAG) return;
    if (!text) text = Zov::Pointer::MakeOwn<std::u16string>();
    ReadString(*text);
}

void CZovODXStorage2::WriteIdList(const IdList& ids) {
    WriteCount(ids.GetCount());
    for (uint32_t id : ids) Write(id);
}

void CZovODXStorage2::ReadIdList(IdList& ids) {
    if (!GetFile()) return;
    const uint32_t count = ReadCount(4);
    // Cleared only after the count has passed, so a rejected count leaves the old ids in place.
    ids.RemoveAll();
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t id = 0;
        Read(id);
        ids.AddTail(id);
    }
}

void CZovODXStorage2::ReadIdList(std::vector<uint32_t>& ids) {
    if (!GetFile()) return;
    const uint32_t count = ReadCount(4);
    ids.clear();
    // This sets capacity only; push_back still grows the vector if the reservable number is below
    // count.
    ids.reserve(size_t(ReservableCount(count)));
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t id = 0;
        Read(id);
        ids.push_back(id);
    }
}

void CZovODXStorage2::ReadIdArray(IdArray& ids) {
    if (!GetFile()) return;
    const uint32_t count = ReadCount(4);
    ids.RemoveAll();
    if (count != 0) ids.SetSegmentSize(BulkSegmentSize(count));
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t id = 0;
        Read(id);
        ids.Add(id);
    }
}

Zov::Pointer::CPtrOwn<Zov::Storage::IStorable> CZovODXStorage2::CreateOwned(uint32_t classId) {
    // The model's own resolver hands out owned objects directly. Any other resolver returns a raw
    // pointer, which the owning pointer below takes over; no resolver gives an empty one.
    if (m_modelResolver) return CZovODXStorageResolver::CreateOwned(classId);
    Zov::Storage::IStorableResolver* resolver = GetResolver();
    return Zov::Pointer::CPtrOwn<Zov::Storage::IStorable>(resolver ? resolver->Create(classId) : nullptr);
}

void CZovODXStorage2::SetMarkIfUnsetKey(const void* key, uint8_t flag) {
    if (GetMarkKey(key) != 0) return;
    m_writeMarks.SetAt(key, flag);
}

// An absent key and a stored 0 both read as 0, so SetMarkIfUnsetKey may replace a stored 0. Code
// that must tell them apart asks m_writeMarks.Contains.
uint8_t CZovODXStorage2::GetMarkKey(const void* key) const {
    const uint8_t* flag = m_writeMarks.Find(key);
    return flag ? *flag : 0;
}

void CZovODXStorage2::ReadRegister(CZovODXBase* object) {
    if (!GetFile()) return;
    uint8_t flag = 0;
    Read(flag);
    // The flag byte is consumed before object is looked at, so the stream position stays right
    // even for a null object or one that is no element id.
    if (flag != 1) return;
    if (CZovODXElementId* element = object ? object->AsElementId() : nullptr) m_registeredElements.AddTail(element);
}
