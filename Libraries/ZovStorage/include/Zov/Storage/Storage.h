#pragma once
// Little-endian stream of plain values, UTF-16 strings, objects and collections over an IFile.
//
//   plain value   its bytes, little-endian (sizes 1, 2, 4, 8; bool as one byte 0/1)
//   object        4-byte class id, then what the object writes; null is the class id 0 alone
//   string        4-byte count of UTF-16 code units, then the units (little-endian), no terminator
//   collection    4-byte count, then each element (string or object) as above
//
// Every operation does nothing when the storage has no file (reads leave their targets as they
// were). A read that gets fewer bytes than it needs, or that the file refuses, raises
// CArchiveException (end of file); a
// count read from the file is checked against the bytes that remain before anything is
// allocated. Writes never raise: a write that the file refuses or cuts short is remembered
// (HasWriteFailed), so a writer checks it once at the end.
//
// While an object or a collection is written, its bytes (and those of the objects it holds) are
// gathered in a buffer of the storage and reach the file in blocks: at the latest when the
// outermost object or collection is complete. Code inside WriteObject must therefore write through the storage, never to the
// file directly. Reads are not buffered: the file stands exactly behind what was read.

#include "Zov/Collection/ListSimple.h"
#include "Zov/Platform/ByteCodec.h"
#include "Zov/Storage/ArchiveException.h"
#include "Zov/Storage/IFile.h"
#include "Zov/Storage/IStorable.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <list>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace Zov::Storage {

template <class T>
concept PlainValue = (std::is_arithmetic_v<T> || std::is_enum_v<T>) &&
                     (sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4 || sizeof(T) == 8);

class CStorage {
public:
    static constexpr uint32_t NULL_CLASS_ID = 0;

    using ObjectList = Zov::Collection::CListSimple<IStorable*>;
    using ObjectArray = std::vector<IStorable*>;
    using StringArray = std::vector<std::u16string>;
    using StringList = std::list<std::u16string>;

    // Neither the file nor the resolver is owned; either may be null.
    CStorage(IFile* file, IStorableResolver* resolver) : m_file(file), m_resolver(resolver) {}
    // Copies take the file, the resolver and the counters; never bytes still being gathered.
    CStorage(const CStorage& other);
    CStorage& operator=(const CStorage& other);
    virtual ~CStorage();

    IFile* GetFile() const { return m_file; }
    IStorableResolver* GetResolver() const { return m_resolver; }
    // Bytes that the file reported for the last transfer to it and the last read.
    uint32_t GetLastWriteCount() const { return m_lastWriteCount; }
    uint32_t GetLastReadCount() const { return m_lastReadCount; }
    // True once any write was refused or cut short by the file (for example: disk full).
    bool HasWriteFailed() const { return m_writeFailed; }

    // --- plain values ---
    // Inline: the model writes most of its fields this way.
    template <PlainValue T>
    void Write(T value) {
        if (!m_file) return;
        if (m_depth > 0 && m_gathered + sizeof(T) <= GATHER_SIZE && m_gather) {
            Encode(m_gather.get() + m_gathered, value);
            m_gathered += sizeof(T);
            return;
        }
        uint8_t bytes[sizeof(T)];
        Encode(bytes, value);
        WriteBytes(bytes, sizeof(T));
    }
    // Inline for the values the file has buffered ahead (a model's loader reads millions of
    // them); everything else goes through the call below.
    template <PlainValue T>
    [[gnu::always_inline]] void Read(T& value) {
        if (m_file) {
            if (const uint8_t* bytes = m_file->TakeBufferedBytes(sizeof(T))) {
                m_lastReadCount = sizeof(T);
                value = Decode<T>(bytes);
                return;
            }
        }
        ReadUnbuffered(value);
    }

    // --- objects ---
    void Write(const IStorable* object);
    // Reads a class id: 0 gives null; otherwise the resolver's new object (null when it does not
    // know the id) is stored in `object` and then reads itself. If that read throws, `object`
    // already holds the new object and the caller owns it. Without a resolver `object` is left
    // as it was and nothing more is read.
    void Read(IStorable*& object);

    // --- strings and collections ---
    void Write(const std::u16string& text) {
        // Inline for the short names that make up most strings of a model.
        if constexpr (std::endian::native == std::endian::little) {
            const size_t units = text.size();
            if (m_depth > 0 && m_gather && units <= 64 && m_gathered + 4 + units * 2 <= GATHER_SIZE) {
                uint8_t* p = m_gather.get() + m_gathered;
                Platform::StoreLE32(p, uint32_t(units));
                std::memcpy(p + 4, text.data(), units * 2);
                m_gathered += uint32_t(4 + units * 2);
                return;
            }
        }
        WriteString(text);
    }
    void Read(std::u16string& text);
    // Reads a text stored as Write(std::u16string) stores it and appends it to `text` (a read that
    // fails may leave part of it appended); the count of units appended.
    uint32_t AppendText(std::u16string& text);
    void Write(const StringArray& strings);
    void Read(StringArray& strings);
    void Write(const StringList& strings);
    void Read(StringList& strings);
    // Objects read into lists and arrays belong to the caller, also when a read throws midway.
    void Write(const ObjectList& objects);
    void Read(ObjectList& objects);
    void Write(const ObjectArray& objects);
    void Read(ObjectArray& objects);

    // --- raw bytes and checks for readers of their own counted data ---
    void WriteBytes(const void* source, uint32_t count);
    // Exactly `count` bytes, or CArchiveException.
    void ReadBytes(void* target, uint32_t count);
    // Raises CArchiveException (end of file) when the file knows that fewer than
    // count * minBytesEach bytes remain. Call before allocating for a count read from the file.
    void CheckCount(uint64_t count, uint64_t minBytesEach);
    // How many of `count` entries (checked with CheckCount) to reserve room for before reading
    // them: all when the file tells what remains, which bounds the count; else at most
    // RESERVE_UNBOUNDED (a pipe or a file that cannot tell), so a corrupt count never reserves
    // memory the data cannot fill.
    uint64_t ReservableCount(uint64_t count) const;
    static constexpr uint64_t RESERVE_UNBOUNDED = 4096;

private:
    template <PlainValue T>
    [[gnu::noinline]] void ReadUnbuffered(T& value) {
        if (!m_file) return;
        uint8_t bytes[sizeof(T)];
        uint32_t read = 0;
        const bool ok = m_file->Read(bytes, sizeof(T), read);
        m_lastReadCount = read;
        if (!ok || read != sizeof(T)) ThrowEndOfFile();
        value = Decode<T>(bytes);
    }
    template <class T>
    static void Encode(uint8_t* p, T value) {
        using Platform::StoreLE16, Platform::StoreLE32, Platform::StoreLE64;
        if constexpr (std::is_same_v<T, bool>) p[0] = value ? 1 : 0;
        else if constexpr (std::is_enum_v<T>) Encode(p, std::underlying_type_t<T>(value));
        else if constexpr (std::is_floating_point_v<T>) {
            if constexpr (sizeof(T) == 4) StoreLE32(p, std::bit_cast<uint32_t>(value));
            else StoreLE64(p, std::bit_cast<uint64_t>(value));
        } else if constexpr (sizeof(T) == 1) p[0] = uint8_t(value);
        else if constexpr (sizeof(T) == 2) StoreLE16(p, uint16_t(value));
        else if constexpr (sizeof(T) == 4) StoreLE32(p, uint32_t(value));
        else StoreLE64(p, uint64_t(value));
    }
    template <class T>
    static T Decode(const uint8_t* p) {
        using Platform::LoadLE16, Platform::LoadLE32, Platform::LoadLE64;
        if constexpr (std::is_same_v<T, bool>) return p[0] != 0;
        else if constexpr (std::is_enum_v<T>) return T(Decode<std::underlying_type_t<T>>(p));
        else if constexpr (std::is_floating_point_v<T>) {
            if constexpr (sizeof(T) == 4) return std::bit_cast<float>(LoadLE32(p));
            else return std::bit_cast<double>(LoadLE64(p));
        } else if constexpr (sizeof(T) == 1) return T(p[0]);
        else if constexpr (sizeof(T) == 2) return T(LoadLE16(p));
        else if constexpr (sizeof(T) == 4) return T(LoadLE32(p));
        else return T(LoadLE64(p));
    }
    static constexpr uint32_t GATHER_SIZE = 32768;

    // A read the file refused or cut short: the archive exception with the cause end of file.
    [[noreturn]] static void ThrowEndOfFile();
    class Gathering;
    // Room for `count` bytes in the gathering block, or null when not gathering.
    uint8_t* Reserve(uint32_t count);
    void Transfer(const void* source, uint32_t count);  // straight to the file
    void WriteString(const std::u16string& text);
    void Flush();
    // The count of a collection: raises when fewer than 4 bytes per element remain; <= 0 gives 0.
    int32_t ReadCollectionCount();
    void AppendUnits(std::u16string& text, uint32_t units);

    IFile* m_file;
    IStorableResolver* m_resolver;
    uint32_t m_lastWriteCount = 0;
    uint32_t m_lastReadCount = 0;
    bool m_writeFailed = false;
    int32_t m_depth = 0;  // objects being written
    std::unique_ptr<uint8_t[]> m_gather;  // bytes of the objects being written
    uint32_t m_gathered = 0;
};

}  // namespace Zov::Storage
