#pragma once
// The framework archive: the byte format of project files. One archive either stores (appends
// to a byte buffer) or loads (reads from a byte buffer). Integers are little-endian.
//
// Loading never trusts the input: reading past the end, and every count or length larger than
// the bytes that remain, raise ArchiveException(EndOfFile) before anything is allocated; unknown
// classes, wrong classes and wrong schemas raise BadClass / BadSchema; tags that name nothing
// usable raise BadIndex. Objects nest at most kMaxObjectNesting deep.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <Zov/Platform/ArchiveException.h>
#include <Zov/Platform/ArchiveHashMap.h>
#include <Zov/Platform/ArchiveSerialClass.h>
#include <Zov/Platform/ByteCodec.h>

namespace Zov::Platform {

class Archive {
public:
    // The schema query's answer when there is no schema to give (all bits set; below every
    // real schema when compared as a signed number).
    static constexpr uint32_t kNoSchema = 0xFFFFFFFFu;
    static constexpr size_t kMaxObjectNesting = 256;
    // Longest class name a new-class tag may carry.
    static constexpr size_t kMaxClassName = 64;

    // A storing archive.
    explicit Archive(const SerialClassRegistry& registry = SerialClassRegistry::Global());
    // A loading archive over a copy of `bytes`; `name` (a file name) goes into exceptions.
    explicit Archive(std::vector<uint8_t> bytes, std::string name = {},
                     const SerialClassRegistry& registry = SerialClassRegistry::Global());
    Archive(const Archive&) = delete;
    Archive& operator=(const Archive&) = delete;

    bool IsStoring() const { return storing_; }
    bool IsLoading() const { return !storing_; }
    const std::string& Name() const { return name_; }

    // Storing: the bytes written so far. Loading: the bytes not read yet.
    const std::vector<uint8_t>& StoredBytes() const { return writer_.Data(); }
    size_t Remaining() const { return reader_.Remaining(); }

    // --- Scalars ---------------------------------------------------------------------------
    void WriteU8(uint8_t v);
    void WriteBool(bool v) { WriteU8(v ? 1 : 0); }
    void WriteU16(uint16_t v);
    void WriteU32(uint32_t v);
    void WriteI32(int32_t v) { WriteU32(uint32_t(v)); }
    void WriteU64(uint64_t v);
    void WriteI64(int64_t v) { WriteU64(uint64_t(v)); }
    void WriteF32(float v);
    void WriteF64(double v);
    uint8_t ReadU8();
    bool ReadBool() { return ReadU8() != 0; }  // any byte other than 0 is true
    uint16_t ReadU16();
    uint32_t ReadU32();
    int32_t ReadI32() { return int32_t(ReadU32()); }
    uint64_t ReadU64();
    int64_t ReadI64() { return int64_t(ReadU64()); }
    float ReadF32();
    double ReadF64();

    // --- Counts: WORD below 0xFFFF, else WORD 0xFFFF + DWORD ------------------------------------
    void WriteCount(size_t count);
    // `minBytesPerElement`: the fewest bytes one element can take; a count whose elements cannot
    // fit into what remains is EndOfFile.
    size_t ReadCount(size_t minBytesPerElement);

    // --- Strings (UTF-16 with the Unicode marker; 8-bit form accepted when loading) -------------
    void WriteString(std::u16string_view text);
    std::u16string ReadString();

    // --- Objects ----------------------------------------------------------------------------
    // Writes null, a reference to an object written before, or a class tag (new or known
    // class) followed by the object's record.
    void WriteObject(const SerialObject* object);
    // Reads one object whose class is `expected` or derived from it (any class when null) and
    // gives it to the caller, or null for the null tag. Every object read here has one owner, so
    // a reference to an object read before is refused (BadIndex): it would be owned twice.
    std::unique_ptr<SerialObject> ReadObject(const SerialClass* expected);
    template <class T>
    std::unique_ptr<T> ReadObjectOf();
    // Steps over one object whose record the caller knows, of any class name, registered or
    // not: reads its tag and lets `skipRecord` read the record. A class first seen here takes its
    // index as any other, so later tags naming it resolve (and are refused by ReadObject when
    // the class is not registered).
    void SkipObject(const std::function<void(Archive&)>& skipRecord);
    // The schema stored for the object whose record is being read: the first call answers it,
    // later calls (and calls inside a bare record) answer kNoSchema.
    uint32_t GetObjectSchema();

    // --- Collections --------------------------------------------------------------------------
    void WriteStringArray(const std::vector<std::u16string>& strings);
    std::vector<std::u16string> ReadStringArray();
    void WriteU32Array(std::span<const uint32_t> values);
    std::vector<uint32_t> ReadU32Array();
    void WriteI64Array(std::span<const int64_t> values);
    std::vector<int64_t> ReadI64Array();

    // Object array: a count, then each element as an object. Elements may be null.
    template <class T>
    void WriteObjectArray(const std::vector<std::unique_ptr<T>>& objects);
    template <class T>
    std::vector<std::unique_ptr<T>> ReadObjectArray();

    // String-keyed object map: a count, then per association (in iteration order) the key and
    // the value object.
    template <class T>
    void WriteStringObjectMap(const WideStringMap<std::unique_ptr<T>>& map);
    // Each association read is put into `map` (a key read twice replaces, and so deletes, the
    // value read before). `onEntry(key, value)` sees every value before it goes in and may
    // refuse it by throwing.
    template <class T, class OnEntry>
    void ReadStringObjectMap(WideStringMap<std::unique_ptr<T>>& map, OnEntry onEntry);

    [[noreturn]] void Fail(ArchiveCause cause, const std::string& detail) const;

private:
    struct LoadedEntry {
        bool isClass;
        const SerialClass* cls;  // null for an object, and for a class only SkipObject met
        uint16_t schema;
    };

    void RequireStoring() const;
    void RequireLoading() const;
    void Need(size_t bytes) const;
    size_t ReadStringLength(uint16_t firstWord);
    // Reads an object's tag: false for the null tag, else the load-table index of its class.
    bool ReadObjectHeader(bool allowUnregistered, size_t& classIndex);
    void ReadNewClass(bool allowUnregistered);
    void WriteClassTag(const SerialClass& cls);

    const SerialClassRegistry& registry_;
    bool storing_;
    std::string name_;
    // Storing
    ByteWriter writer_;
    std::unordered_map<const SerialObject*, uint32_t> storedObjects_;
    std::unordered_map<const SerialClass*, uint32_t> storedClasses_;
    uint32_t nextStoreIndex_ = 1;
    // Loading
    std::vector<uint8_t> bytes_;
    ByteReader reader_;
    std::vector<LoadedEntry> loaded_;  // index 0 is the null object
    uint32_t objectSchema_ = kNoSchema;
    size_t nesting_ = 0;
};

template <class T>
std::unique_ptr<T> Archive::ReadObjectOf() {
    std::unique_ptr<SerialObject> object = ReadObject(&T::GetThisClass());
    if (!object) return nullptr;
    T* typed = dynamic_cast<T*>(object.get());
    if (!typed) Fail(ArchiveCause::BadClass, "the class record of '" + std::string(object->GetRuntimeClass().Name()) +
                                                 "' does not match its object");
    object.release();
    return std::unique_ptr<T>(typed);
}

template <class T>
void Archive::WriteObjectArray(const std::vector<std::unique_ptr<T>>& objects) {
    WriteCount(objects.size());
    for (const auto& object : objects) WriteObject(object.get());
}

template <class T>
std::vector<std::unique_ptr<T>> Archive::ReadObjectArray() {
    const size_t count = ReadCount(2);
    std::vector<std::unique_ptr<T>> objects;
    objects.reserve(count);
    for (size_t i = 0; i < count; ++i) objects.push_back(ReadObjectOf<T>());
    return objects;
}

template <class T>
void Archive::WriteStringObjectMap(const WideStringMap<std::unique_ptr<T>>& map) {
    WriteCount(map.Size());
    for (const auto& entry : map) {
        WriteString(entry.key);
        WriteObject(entry.value.get());
    }
}

template <class T, class OnEntry>
void Archive::ReadStringObjectMap(WideStringMap<std::unique_ptr<T>>& map, OnEntry onEntry) {
    const size_t count = ReadCount(3);  // a one-byte empty key and a null tag at the least
    for (size_t i = 0; i < count; ++i) {
        std::u16string key = ReadString();
        std::unique_ptr<T> value = ReadObjectOf<T>();
        onEntry(key, value);
        map.Set(key, std::move(value));
    }
}

}  // namespace Zov::Platform
