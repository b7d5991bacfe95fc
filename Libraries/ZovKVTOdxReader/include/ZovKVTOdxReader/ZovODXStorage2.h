#pragma once
// The object stream of the ODX model: a CStorage with the container's string table, the write
// marks that decide what a chapter holds, and the lists through which the binary loader finds what
// a chapter read. Every model class's WriteObject and ReadObject receive one (CZovODXStorage2::From).
//
// Field encodings (little-endian): a class level starts with a 4-byte version; strings are 4-byte
// string-table indexes; collection counts are 8 bytes. Every count read from the stream is checked
// against the bytes that remain before anything is allocated: a corrupt count raises the storage's
// end-of-data exception (CArchiveException), which the binary loader reports as its error. A string
// index that the string table does not hold leaves the field as it was.

#include "ZovKVTOdxReader/ZovODXBase.h"
#include "ZovKVTOdxReader/ZovODXElementCast.h"
#include "ZovKVTOdxReader/ZovODXElementId.h"
#include "ZovKVTOdxReader/ZovODXStringTableBin.h"

#include "Zov/Collection/Array.h"
#include "Zov/Collection/HashTable.h"
#include "Zov/Collection/ListSimple.h"
#include "Zov/Pointer/PtrOwn.h"
#include "Zov/Pointer/PtrUse.h"
#include "Zov/Storage/ArchiveException.h"
#include "Zov/Storage/Storage.h"
#include "ZovKVTOdxReader/ZovODXText.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <unordered_set>
#include <utility>
#include <vector>

class CZovODXDiagLayer;
class CZovODXDopBase;
class CZovODXParam;
class CZovODXParamContainer;
class CZovODXRequest;
class CZovODXResponse;
class CZovODXTable;

// An append-only list kept in blocks of entries: a chapter read appends one entry per object, and a
// node per entry made allocation a large share of a load, while one growing block copied every
// entry again at each growth. References stay valid.
template <class T>
class CZovODXReadList {
public:
    T& AddTail(T value) {
        m_items.push_back(std::move(value));
        return m_items.back();
    }
    // Made in place from `args`.
    template <class... Args>
    T& Emplace(Args&&... args) {
        m_items.emplace_back(std::forward<Args>(args)...);
        return m_items.back();
    }
    int32_t GetCount() const { return int32_t(m_items.size()); }
    bool IsEmpty() const { return m_items.empty(); }
    T& GetHead() { return m_items.front(); }  // the list must not be empty
    const T& GetHead() const { return m_items.front(); }
    T& GetTail() { return m_items.back(); }  // the list must not be empty
    const T& GetTail() const { return m_items.back(); }
    void RemoveAll() { m_items.clear(); }
    auto begin() { return m_items.begin(); }
    auto end() { return m_items.end(); }
    auto begin() const { return m_items.begin(); }
    auto end() const { return m_items.end(); }

private:
    std::deque<T> m_items;
};

class CZovODXStorage2 : public Zov::Storage::CStorage {
public:
    static constexpr uint32_t WRITE_MARK_BUCKETS = 50021;
    // Tag of a present optional owned string.
    static constexpr uint32_t OWNED_STRING_TAG = 5;
    // Owned objects nested deeper than this are corrupt data (real models nest a few levels); the
    // limit keeps a hostile stream from exhausting the stack.
    static constexpr int MAX_OBJECT_DEPTH = 256;

    using ReadObjects = CZovODXReadList<Zov::Pointer::CPtrOwn<CZovODXBase>>;
    using RegisteredElements = CZovODXReadList<CZovODXElementId*>;
    using IdList = Zov::Collection::CListSimple<uint32_t>;
    using IdArray = Zov::Collection::CArray<uint32_t, uint32_t>;

    CZovODXStorage2(Zov::Storage::IFile* file, Zov::Storage::IStorableResolver* resolver,
                    CZovODXStringTableBin* stringTable);
    CZovODXStorage2(const CZovODXStorage2&) = delete;
    CZovODXStorage2& operator=(const CZovODXStorage2&) = delete;
    ~CZovODXStorage2() override;

    // The ODX storage behind a storage handed to a model class; std::invalid_argument for a plain
    // storage (model objects are only ever streamed through an ODX storage).
    static CZovODXStorage2& From(Zov::Storage::CStorage& storage);

    CZovODXStringTableBin* GetStringTable() const { return m_stringTable; }
    // Every object an owned read created or re-read, in reading order (kept alive for the loader).
    ReadObjects& GetReadObjects() { return m_readObjects; }
    // Elements whose registration flag read as 1.
    RegisteredElements& GetRegisteredElements() { return m_registeredElements; }

    using CStorage::Read;
    using CStorage::Write;

    // --- versions and counts ---
    void WriteVersion(uint32_t version = 1) { Write(version); }
    // The stored version (0 when the storage has no file).
    [[gnu::always_inline]] uint32_t ReadVersion() {
        uint32_t version = 0;
        Read(version);
        return version;
    }
    // A collection count: 8 bytes, the 32-bit count extended with its sign.
    void WriteCount(int32_t count) { Write(uint64_t(int64_t(count))); }
    // A count of entries of at least `minBytesEach` bytes each. Raises CArchiveException when the
    // remaining bytes cannot hold that many, or when the count cannot be a collection's count.
    // 0 when the storage has no file.
    uint32_t ReadCount(uint32_t minBytesEach);
    // Segment size for an array about to receive `count` entries read from the stream: the count
    // itself when the file bounds it, else a modest size (growth then continues segment by
    // segment), so a corrupt count never reserves memory the data cannot fill.
    int32_t BulkSegmentSize(uint32_t count) const;

    // --- strings (string-table indexes) ---
    // The string's index in the table (std::logic_error when the storage has no table).
    void WriteString(const std::u16string& text);
    // An index the table does not hold (0 included) leaves `text` unchanged; reading goes on
    // behind the index.
    [[gnu::always_inline]] void ReadString(std::u16string& text) {
        // Inline: three names or so per element read.
        if (!GetFile()) return;
        uint32_t index = 0;
        Read(index);
        if (m_stringTable) m_stringTable->GetString(index, text);
    }
    // The same for a shared model text: every read of one index gives the one shared copy.
    void ReadString(CZovODXText& text) {
        if (!GetFile()) return;
        uint32_t index = 0;
        Read(index);
        if (m_stringTable) m_stringTable->GetText(index, text);
    }
    // Optional owned string: 4-byte 0 when absent, else the tag 5 and the index.
    void WriteOptionalString(const Zov::Pointer::CPtrOwn<std::u16string>& text);
    // Only the tag 5 is followed by an index; an absent string is created empty before it is assigned.
    void ReadOptionalString(Zov::Pointer::CPtrOwn<std::u16string>& text);
    // String-keyed flag map: count, then per entry in map order the key's index and a 1-byte value.
    template <class Map>
    void WriteStringFlagMap(const Map& map);
    // Empties the map, then inserts every pair (a key index the table does not hold gives an
    // empty key).
    template <class Map>
    void ReadStringFlagMap(Map& map);

    // --- numeric ids ---
    void WriteIdList(const IdList& ids);
    void ReadIdList(IdList& ids);
    void ReadIdList(std::vector<uint32_t>& ids);
    // Reference array: count, then each target's numeric id (0 for an empty entry).
    template <class T>
    void WriteRefArray(const Zov::Collection::CArray<Zov::Pointer::CPtrUse<T>>& refs);
    // The stored ids, kept until PostProcess; the array is emptied first.
    void ReadIdArray(IdArray& ids);
    // Reference map (ID or short-name map): count of admitted targets, then their numeric ids in
    // map order (0 for an entry without target).
    template <class Map>
    void WriteRefMap(const Map& map);

    // --- owned objects ---
    // A new object of a class id from the resolver, owned; an empty owner when there is no
    // resolver or it does not make the class.
    Zov::Pointer::CPtrOwn<Zov::Storage::IStorable> CreateOwned(uint32_t classId);
    // Class id and levels, or the class id 0 for an empty owner.
    template <class T>
    void WriteOwned(const Zov::Pointer::CPtrOwn<T>& object);
    // Reads the class id and then the object into `slot` (see ReadOwnedObject).
    template <class T>
    void ReadOwned(Zov::Pointer::CPtrOwn<T>& slot);
    // The object of a class id just read (not 0): an empty slot receives a new object of class T
    // from the resolver; a slot that holds an object (read by an earlier chapter) keeps it. The
    // object then reads itself and joins the read objects. An id the resolver does not create, one
    // of another class than T, or one that differs from the object already in the slot raises
    // CArchiveException (the stream offers no way to skip such an object).
    template <class T>
    void ReadOwnedObject(uint32_t classId, Zov::Pointer::CPtrOwn<T>& slot);

    // Owned array: count, then each element's class id and levels (0 for an empty element). With
    // `filtered`, an element the write marks do not admit is written as 0 too.
    template <class T>
    void WriteOwnedArray(const Zov::Collection::CArray<Zov::Pointer::CPtrOwn<T>>& objects, bool filtered = false);
    // Pair form: the slot array keeps every stored position (later chapters fill empty slots in
    // place), the present array receives the non-empty slots in order.
    template <class T>
    void ReadOwnedArrayPair(Zov::Collection::CArray<Zov::Pointer::CPtrOwn<T>>& slots,
                            Zov::Collection::CArray<Zov::Pointer::CPtrOwn<T>>& present);
    // Single form: the array is emptied and receives every entry, empty ones included.
    template <class T>
    void ReadOwnedArraySingle(Zov::Collection::CArray<Zov::Pointer::CPtrOwn<T>>& objects);

    // --- write marks (which objects a chapter holds) ---
    template <class T>
    void SetMark(const T* object, uint8_t flag) {
        if (object) SetMarkKey(MarkKey(object), flag);
    }
    // As SetMark, unless the object already carries a non-zero flag.
    template <class T>
    void SetMarkIfUnset(const T* object, uint8_t flag) {
        if (object) SetMarkIfUnsetKey(MarkKey(object), flag);
    }
    template <class T>
    uint8_t GetMark(const T* object) const {
        return object ? GetMarkKey(MarkKey(object)) : 0;
    }
    template <class T>
    bool RemoveMark(const T* object) {
        return object && m_writeMarks.RemoveKey(MarkKey(object));
    }
    void ClearMarks() { m_writeMarks.RemoveAll(); }
    bool HasMarks() const { return !m_writeMarks.IsEmpty(); }
    // True when there are no marks at all, or the object carries one (0 or 1).
    template <class T>
    bool IsAdmitted(const T* object) const {
        return !HasMarks() || (object && m_writeMarks.Contains(MarkKey(object)));
    }
    // Registration flag: 1 when there are no marks, else the object's mark.
    template <class T>
    void WriteRegister(const T* object) {
        Write(uint8_t(HasMarks() ? GetMark(object) : 1));
    }
    // Reads the registration flag; 1 registers an element for the binary loader.
    void ReadRegister(CZovODXBase* object);

    // --- following the model: what a chapter must hold with the objects it is built for ---
    // The layer argument of the Mark operations is the layer whose chapter is being built; a
    // parameter finds a DOP given by short name in it.
    // True when the layer or one of its parts (DOPs, tables, unit spec contents, services,
    // requests, responses; not global negative responses) carries a mark.
    bool HasMarkedParts(const CZovODXDiagLayer* layer) const;
    // Removes the marks of the layer and of its parts.
    void RemoveLayerMarks(const CZovODXDiagLayer* layer);
    // Marks (1) the layers the layer inherits from or imports, transitively, and a protocol's
    // comparam spec. Each layer is followed once, so a cyclic inheritance graph ends.
    void MarkParentLayers(const CZovODXDiagLayer* layer);
    // Marks the layer's service of that short name and everything it uses; nothing when the
    // layer has no such service.
    void MarkService(const std::u16string& shortName, CZovODXDiagLayer* layer);
    // Marks a request or response and follows its parameters.
    void MarkParamContainer(CZovODXRequest* request, CZovODXDiagLayer* layer);
    void MarkParamContainer(CZovODXResponse* response, CZovODXDiagLayer* layer);
    // Follows the DOP or table a parameter refers to.
    void MarkParam(CZovODXParam* param, CZovODXDiagLayer* layer);
    // Marks a DOP and what it refers to. A DOP met again while it is being followed (a structure
    // that contains itself) is not followed twice.
    void MarkDop(CZovODXDopBase* dop, CZovODXDiagLayer* layer);
    // Marks a table, its key DOP and its rows' structures; a table already marked is not followed.
    void MarkTable(CZovODXTable* table, CZovODXDiagLayer* layer);
    // For an ECU variant: marks (0) the other ECU variants of its base variants that have marked
    // parts, so they are written with their identity only.
    void MarkSiblingVariants(CZovODXDiagLayer* layer);

private:
    // From for a storage derived from this class (or none).
    static CZovODXStorage2& FromDerived(Zov::Storage::CStorage& storage);
    void MarkParentLayers(const CZovODXDiagLayer* layer, std::unordered_set<const CZovODXDiagLayer*>& visited);
    void MarkParams(CZovODXParamContainer& container, CZovODXDiagLayer* layer);
    // Calls `visit` with every part of the layer until it returns true; true when one did.
    template <class Visit>
    static bool ForEachLayerPart(const CZovODXDiagLayer& layer, Visit&& visit);

    template <class T>
    static const void* MarkKey(const T* object) {
        // Marks are keyed by the complete object, whichever base the caller holds.
        if constexpr (std::is_polymorphic_v<T>) return dynamic_cast<const void*>(object);
        else return object;
    }
    void SetMarkKey(const void* key, uint8_t flag) { m_writeMarks.SetAt(key, flag); }
    void SetMarkIfUnsetKey(const void* key, uint8_t flag);
    uint8_t GetMarkKey(const void* key) const;
    [[noreturn]] static void Corrupt(const char* what);
    // Counts the nesting of owned objects being read.
    class CDepthGuard {
    public:
        explicit CDepthGuard(CZovODXStorage2& storage) : m_storage(storage) {
            if (++m_storage.m_depth > MAX_OBJECT_DEPTH) {
                --m_storage.m_depth;
                Corrupt("owned objects nested too deeply");
            }
        }
        ~CDepthGuard() { --m_storage.m_depth; }
        CDepthGuard(const CDepthGuard&) = delete;
        CDepthGuard& operator=(const CDepthGuard&) = delete;

    private:
        CZovODXStorage2& m_storage;
    };
    template <class T>
    static Zov::Storage::IStorable* AsStorable(T* object) {
        return object;
    }

    Zov::Collection::CHashTable<const void*, const void*, uint8_t, uint8_t, 5> m_writeMarks;
    ReadObjects m_readObjects;
    RegisteredElements m_registeredElements;
    CZovODXStringTableBin* m_stringTable;
    // The resolver is the model's own: objects are made together with their counts.
    bool m_modelResolver = false;
    int m_depth = 0;
    std::unordered_set<const void*> m_dopsBeingMarked;
};

// Inline: every level of every object read asks it. Model objects meet this class itself nearly
// always, and its exact type is told without a search.
[[gnu::always_inline]] inline CZovODXStorage2& CZovODXStorage2::From(Zov::Storage::CStorage& storage) {
    if (typeid(storage) == typeid(CZovODXStorage2)) return static_cast<CZovODXStorage2&>(storage);
    return FromDerived(storage);
}

// --- template members ------------------------------------------------------------------------------

template <class Map>
void CZovODXStorage2::WriteStringFlagMap(const Map& map) {
    WriteCount(map.GetCount());
    for (const auto& node : map) {
        WriteString(node.key);
        Write(uint8_t(node.value ? 1 : 0));
    }
}

template <class Map>
void CZovODXStorage2::ReadStringFlagMap(Map& map) {
    if (!GetFile()) return;
    const uint32_t count = ReadCount(5);
    map.RemoveAll();
    for (uint32_t i = 0; i < count; ++i) {
        std::u16string key;
        ReadString(key);
        uint8_t value = 0;
        Read(value);
        map.SetAt(key, value != 0);
    }
}

template <class T>
void CZovODXStorage2::WriteRefArray(const Zov::Collection::CArray<Zov::Pointer::CPtrUse<T>>& refs) {
    WriteCount(refs.GetCount());
    for (const auto& ref : refs) Write(uint32_t(ref ? ref->getNumericId() : 0));
}

template <class Map>
void CZovODXStorage2::WriteRefMap(const Map& map) {
    int32_t admitted = 0;
    for (const auto& node : map)
        if (IsAdmitted(node.value)) ++admitted;
    WriteCount(admitted);
    for (const auto& node : map)
        if (IsAdmitted(node.value)) Write(uint32_t(node.value ? node.value->getNumericId() : 0));
}

template <class T>
void CZovODXStorage2::WriteOwned(const Zov::Pointer::CPtrOwn<T>& object) {
    const Zov::Storage::IStorable* storable = object ? AsStorable(object.Get()) : nullptr;
    Write(storable);
}

template <class T>
void CZovODXStorage2::ReadOwned(Zov::Pointer::CPtrOwn<T>& slot) {
    if (!GetFile()) return;
    uint32_t classId = 0;
    Read(classId);
    if (classId != ZovODXClassId::NULL_CLASS_ID) ReadOwnedObject(classId, slot);
}

template <class T>
void CZovODXStorage2::ReadOwnedObject(uint32_t classId, Zov::Pointer::CPtrOwn<T>& slot) {
    CDepthGuard depth(*this);
    if (!slot) {
        Zov::Pointer::CPtrOwn<Zov::Storage::IStorable> created = CreateOwned(classId);
        // The stream cannot skip an object it cannot create: reading on would go out of step.
        if (!created) Corrupt("class id unknown to the resolver");
        T* object = ClassCast<T>(created.Get());
        if (!object) Corrupt("stored class does not fit its slot");
        slot.AdoptFrom(created, object);
    } else if (AsStorable(slot.Get())->GetClassId() != classId) {
        // A later chapter must describe the object already in the slot, not another one.
        Corrupt("stored class does not match the object in its slot");
    }
    AsStorable(slot.Get())->ReadObject(*this);
    // Kept alive until the loader has post-processed it.
    CZovODXBase* base;
    if constexpr (std::is_convertible_v<T*, CZovODXBase*>) base = slot.Get();
    else base = dynamic_cast<CZovODXBase*>(slot.Get());
    if (base) m_readObjects.Emplace(slot, base);
}

template <class T>
void CZovODXStorage2::WriteOwnedArray(const Zov::Collection::CArray<Zov::Pointer::CPtrOwn<T>>& objects,
                                      bool filtered) {
    WriteCount(objects.GetCount());
    for (const auto& object : objects) {
        if (filtered && object && !IsAdmitted(object.Get())) Write(ZovODXClassId::NULL_CLASS_ID);
        else WriteOwned(object);
    }
}

template <class T>
void CZovODXStorage2::ReadOwnedArrayPair(Zov::Collection::CArray<Zov::Pointer::CPtrOwn<T>>& slots,
                                         Zov::Collection::CArray<Zov::Pointer::CPtrOwn<T>>& present) {
    if (!GetFile()) return;
    const uint32_t count = ReadCount(4);
    const int32_t n = int32_t(count);
    if (n != 0 && n != slots.GetSegmentSize()) slots.SetSegmentSize(BulkSegmentSize(count));
    for (int32_t i = 0; i < n; ++i) {
        if (i >= slots.GetCount()) slots.AddDefault();
        uint32_t classId = 0;
        Read(classId);
        if (classId != ZovODXClassId::NULL_CLASS_ID) ReadOwnedObject(classId, slots.GetAt(i));
    }
    present.RemoveAll();
    if (n != 0 && n != present.GetSegmentSize()) present.SetSegmentSize(BulkSegmentSize(count));
    for (int32_t i = 0; i < n; ++i)
        if (slots.GetAt(i)) present.Add(slots.GetAt(i));
}

template <class T>
void CZovODXStorage2::ReadOwnedArraySingle(Zov::Collection::CArray<Zov::Pointer::CPtrOwn<T>>& objects) {
    if (!GetFile()) return;
    const uint32_t count = ReadCount(4);
    objects.RemoveAll();
    if (count != 0) objects.SetSegmentSize(BulkSegmentSize(count));
    // One empty owner for every entry: each swap into the array hands it the new entry's empty
    // owner back.
    Zov::Pointer::CPtrOwn<T> object;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t classId = 0;
        Read(classId);
        if (classId != ZovODXClassId::NULL_CLASS_ID) ReadOwnedObject(classId, object);
        // Handed over without count changes: the new entry is empty until then.
        objects.AddDefault().Swap(object);
    }
}
