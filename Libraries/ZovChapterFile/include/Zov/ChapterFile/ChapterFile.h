#pragma once
// Several named byte sequences (chapters) in one file:
//
//   0        8 bytes   magic "ZovBICF1"
//   8        ...       chapter data back to back, in the order the chapters were added
//   E        4n        per chapter: 16-bit id, 16-bit name byte count b
//            ...       per chapter: 64-bit start, 64-bit length, b bytes of UTF-16LE name
//   end-12   4         n, the chapter count
//   end-8    8         S, the index size (everything from E to the end)
//
// All integers little-endian. The chapter file is an IFile: once a chapter is selected, Read
// and Write transfer that chapter's bytes, so an object stream can be written into or read from
// one chapter at a time. Reads never go past the selected chapter's end; writes always extend
// the last chapter at its end.

#include "Zov/ChapterFile/IStream.h"
#include "Zov/Collection/Array.h"
#include "Zov/Collection/HashTable.h"
#include "Zov/Collection/ListSimple.h"
#include "Zov/Storage/IFile.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Zov::ChapterFile {

// Result codes of the chapter file (0 is success; opening by path may also give errno values).
inline constexpr int32_t CHAPTER_E_MAGIC = 0x20001;  // magic missing or not written
inline constexpr int32_t CHAPTER_E_ENTRY = 0x20002;  // a chapter's block or name
inline constexpr int32_t CHAPTER_E_TAIL = 0x20003;  // no stream, or the count / index size
inline constexpr int32_t CHAPTER_E_HEADERS = 0x20004;  // no chapters to index, or the headers

inline constexpr char MAGIC[8] = {'Z', 'o', 'v', 'B', 'I', 'C', 'F', '1'};
inline constexpr uint32_t MAX_NAME_UNITS = 32767;  // the name byte count is 16 bits

struct ChapterInformation {
    uint16_t id = 0;  // chosen by the writer; no meaning to this library
    std::u16string name;
};

class CChapterFile : public Zov::Storage::IFile {
public:
    struct ChapterBlock {
        uint64_t start = 0;
        uint64_t length = 0;
    };
    using Handle = int;
    using InformationList = Zov::Collection::CListSimple<const ChapterInformation*>;

    CChapterFile();
    CChapterFile(const CChapterFile&) = delete;
    CChapterFile& operator=(const CChapterFile&) = delete;
    virtual ~CChapterFile();

    // Appends to the selected chapter, which must be the last one, in write or append mode.
    // False when refused or when the stream took fewer bytes than given.
    bool Write(const void* source, uint32_t count, uint32_t& written) override;
    // Reads from the selected chapter; stops at its end (fewer bytes, still true).
    bool Read(void* target, uint32_t count, uint32_t& read) override;
    // Bytes left in the selected chapter.
    bool GetRemaining(uint64_t& remaining) override;

    // Takes over `stream` (a stream held before is closed first) and opens it in `mode`:
    // read: magic and index are read; write: the magic is written; append: an existing file's
    // index is read and new chapters follow its last chapter. 0 or a CHAPTER_E_ code.
    virtual int32_t Open(IStream* stream, EMode mode);
    // Takes over a system file descriptor.
    virtual int32_t Open(Handle handle, EMode mode);
    // Opens a file by path: 0, a CHAPTER_E_ code, or the system's error number.
    virtual int32_t Open(const std::u16string& path, EMode mode, uint32_t share);
    // Writes the index (write and append modes, when the open succeeded) and releases the
    // stream and all records. 0, or the code of the failed index write: the file is then not
    // readable and must be treated as lost. Closing without a stream gives 0.
    virtual int32_t Close();

    virtual int32_t GetChapterCount() const;
    // Selects the chapter by name (the later one when names repeat); false when unknown.
    virtual bool SelectChapter(std::u16string_view name);
    // Selects chapter `index`: the stream moves to its start (append mode: its end). Selecting
    // the current chapter again keeps the position.
    virtual bool SelectChapter(uint32_t index);
    virtual const InformationList& GetChapterInformation() const;
    // Adds an empty chapter behind the last one (write and append modes). It does not become
    // current. Names longer than MAX_NAME_UNITS are refused.
    virtual bool AddChapter(uint16_t id, const std::u16string& name);

    int32_t GetCurrentChapter() const { return m_current; }
    EMode GetMode() const { return m_mode; }
    // Start and length of chapter `index` (no check; index < GetChapterCount()).
    const ChapterBlock& GetChapterBlock(uint32_t index) const { return m_blocks[int32_t(index)]; }

protected:
    virtual int32_t readMagicPattern();
    virtual int32_t writeMagicPattern();
    virtual int32_t readIndex();
    virtual int32_t writeIndex();
    virtual int32_t initRead();
    virtual int32_t initWrite();
    virtual int32_t initAppend();
    // Hooks for buffering subclasses: before another chapter is added or selected while
    // writing, and after a chapter was selected for reading.
    virtual void finalizePart() {}
    virtual void startPart() {}

    // Opens a descriptor for `mode`: read access for read (and unknown modes), write access for
    // write (created or emptied), read-write for append (opened or created; the old index must
    // be read back). 0 or errno.
    static int32_t openFile(const std::u16string& path, EMode mode, uint32_t share, Handle& handle);

    IStream* GetStream() const { return m_stream; }

private:
    using NameTable = Zov::Collection::CHashTable<Zov::Collection::CWideStringRef,
                                                  const Zov::Collection::CWideStringRef&, int32_t, int32_t, 5>;

    int32_t SeekTo(uint64_t position);
    void Record(uint16_t id, std::u16string name, const ChapterBlock& block);
    void ReleaseRecords();

    IStream* m_stream = nullptr;
    Zov::Collection::CArray<ChapterBlock> m_blocks;
    // Made with the first chapter recorded, sized for the chapters the index announces (see
    // NameBucketsFor): a fixed large table would cost a short-lived process more than its chapters.
    std::optional<NameTable> m_names;
    InformationList m_information;
    int32_t m_current = -1;
    EMode m_mode = eModeRead;
    uint64_t m_position = 0;  // where the stream stands: only this object moves it
    uint64_t m_indexStart = 0;  // where the index read at open began
    bool m_indexFilled = false;  // its entries reach up to the tail (no bytes left between)
    bool m_indexOnClose = false;  // opened for writing without error
};

}  // namespace Zov::ChapterFile
