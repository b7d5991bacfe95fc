#include "Zov/ChapterFile/ChapterFile.h"

#include "Zov/ChapterFile/FileStream.h"
#include "Zov/Platform/ByteCodec.h"
#include "Zov/Platform/Files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <unistd.h>
#include <vector>

namespace Zov::ChapterFile {

using Zov::Collection::BucketCount::Large;
using Zov::Collection::CWideStringRef;

namespace {
constexpr uint64_t kDataStart = sizeof(MAGIC);
constexpr uint64_t kTailSize = 12;  // count + index size
constexpr uint64_t kBlockSize = 16;  // a chapter's start and length in the index
// Bucket counts of the chapter name table: files being written start with a table for a few
// hundred chapters; a file read gets one for the chapters its index holds.
constexpr uint32_t kNameBucketsMinimum = 211;

uint32_t NameBucketsFor(uint32_t chapters) {
    return std::clamp<uint32_t>(chapters | 1u, kNameBucketsMinimum, Large);
}

// One transfer through a stream: true when all `count` bytes moved.
bool ReadAll(IStream* stream, void* target, uint32_t count) {
    uint32_t done = 0;
    return stream->Read(target, count, &done) == STREAM_OK && done == count;
}
bool WriteAll(IStream* stream, const void* source, uint32_t count) {
    uint32_t done = 0;
    return stream->Write(source, count, &done) == STREAM_OK && done == count;
}
}  // namespace

CChapterFile::CChapterFile() = default;

CChapterFile::~CChapterFile() { CChapterFile::Close(); }

// --- opening and closing ---

int32_t CChapterFile::Open(IStream* stream, EMode mode) {
    if (m_stream) CChapterFile::Close();
    m_stream = stream;
    m_mode = mode;
    m_current = -1;
    m_position = 0;
    m_indexOnClose = false;
    m_indexStart = 0;
    m_indexFilled = false;
    uint64_t position = 0;
    if (m_stream && m_stream->Seek(0, IStream::eSeekCurrent, &position) == STREAM_OK) m_position = position;
    int32_t code = 0;
    switch (mode) {
        case eModeRead: code = initRead(); break;
        case eModeAppend: code = initAppend(); break;
        default: code = initWrite(); break;
    }
    // After a failed open the file is not ours to rewrite: closing must leave it alone.
    m_indexOnClose = code == 0 && mode != eModeRead;
    return code;
}

int32_t CChapterFile::Open(Handle handle, EMode mode) { return Open(new CFileStream(handle), mode); }

int32_t CChapterFile::Open(const std::u16string& path, EMode mode, uint32_t share) {
    Handle handle = CFileStream::INVALID_HANDLE;
    if (const int32_t error = openFile(path, mode, share, handle)) return error;
    return CChapterFile::Open(handle, mode);
}

int32_t CChapterFile::openFile(const std::u16string& path, EMode mode, uint32_t share, Handle& handle) {
    (void)share;  // POSIX files have no share modes
    int flags = O_RDONLY;
    if (mode == eModeWrite) flags = O_WRONLY | O_CREAT | O_TRUNC;
    if (mode == eModeAppend) flags = O_RDWR | O_CREAT;  // the index at the end is read first
    int fd = -1;
    if (const int error = Platform::OpenUtf16Path(path, flags, fd)) return error;
    handle = fd;
    return 0;
}

int32_t CChapterFile::Close() {
    if (!m_stream) return 0;
    int32_t code = 0;
    if (m_indexOnClose && (m_mode == eModeWrite || m_mode == eModeAppend)) code = writeIndex();
    m_indexOnClose = false;
    delete m_stream;
    m_stream = nullptr;
    ReleaseRecords();
    return code;
}

void CChapterFile::ReleaseRecords() {
    m_names.reset();
    m_blocks.RemoveAll();
    for (const ChapterInformation* info : m_information) delete info;
    m_information.RemoveAll();
    m_current = -1;
}

void CChapterFile::Record(uint16_t id, std::u16string name, const ChapterBlock& block) {
    const int32_t index = m_blocks.Add(block);
    auto* info = new ChapterInformation{id, std::move(name)};
    m_information.AddTail(info);
    if (!m_names) m_names.emplace(kNameBucketsMinimum);
    m_names->SetAt(CWideStringRef(info->name), index);  // a repeated name now finds this chapter
}

int32_t CChapterFile::SeekTo(uint64_t position) {
    if (position > uint64_t(INT64_MAX)) return STREAM_E_SEEKERROR;
    uint64_t now = 0;
    const int32_t status = m_stream->Seek(int64_t(position), IStream::eSeekStart, &now);
    if (status != STREAM_OK) return status;
    m_position = now;
    return now == position ? STREAM_OK : STREAM_E_SEEKERROR;
}

// --- chapters ---

int32_t CChapterFile::GetChapterCount() const { return m_blocks.GetCount(); }

const CChapterFile::InformationList& CChapterFile::GetChapterInformation() const { return m_information; }

bool CChapterFile::SelectChapter(std::u16string_view name) {
    const int32_t* index = m_names ? m_names->Find(name) : nullptr;
    return index && SelectChapter(uint32_t(*index));
}

bool CChapterFile::SelectChapter(uint32_t index) {
    if (index >= uint32_t(GetChapterCount()) || !m_stream) return false;
    if (int32_t(index) == m_current) return true;
    if (m_mode == eModeWrite || m_mode == eModeAppend) finalizePart();
    const ChapterBlock& block = m_blocks[int32_t(index)];
    if (SeekTo(m_mode == eModeAppend ? block.start + block.length : block.start) != STREAM_OK) {
        m_current = -1;
        return false;
    }
    m_current = int32_t(index);
    if (m_mode == eModeRead) startPart();
    return true;
}

bool CChapterFile::AddChapter(uint16_t id, const std::u16string& name) {
    if (m_mode != eModeWrite && m_mode != eModeAppend) return false;
    if (name.size() > MAX_NAME_UNITS) return false;
    finalizePart();
    ChapterBlock block;
    if (m_blocks.IsEmpty()) {
        block.start = kDataStart;
    } else {
        const ChapterBlock& last = m_blocks[m_blocks.GetCount() - 1];
        block.start = last.start + last.length;
    }
    Record(id, name, block);
    return true;
}

// --- transfers ---

bool CChapterFile::Write(const void* source, uint32_t count, uint32_t& written) {
    written = 0;
    if (!m_stream || m_current < 0 || m_current != GetChapterCount() - 1) return false;
    if (m_mode != eModeWrite && m_mode != eModeAppend) return false;
    ChapterBlock& block = m_blocks[m_current];
    // Always at the chapter's end, so selecting it again never overwrites what it holds.
    const uint64_t end = block.start + block.length;
    if (m_position != end && SeekTo(end) != STREAM_OK) return false;
    uint32_t done = 0;
    const int32_t status = m_stream->Write(source, count, &done);
    m_position += done;
    block.length += done;
    written = done;
    return status == STREAM_OK && done == count;
}

bool CChapterFile::Read(void* target, uint32_t count, uint32_t& read) {
    read = 0;
    uint64_t remaining = 0;
    if (!m_stream || m_current < 0 || !GetRemaining(remaining)) return false;
    const uint32_t wanted = uint32_t(std::min<uint64_t>(count, remaining));
    if (wanted == 0) return true;
    uint32_t done = 0;
    const int32_t status = m_stream->Read(target, wanted, &done);
    m_position += done;
    read = done;
    return status == STREAM_OK;
}

bool CChapterFile::GetRemaining(uint64_t& remaining) {
    if (!m_stream || m_current < 0) return false;
    const ChapterBlock& block = m_blocks[m_current];
    const uint64_t end = block.start + block.length;
    remaining = (m_position >= block.start && m_position < end) ? end - m_position : 0;
    return true;
}

// --- format ---

int32_t CChapterFile::initRead() {
    if (const int32_t code = readMagicPattern()) return code;
    return readIndex();
}

int32_t CChapterFile::initWrite() { return writeMagicPattern(); }

int32_t CChapterFile::initAppend() {
    if (!m_stream) return CHAPTER_E_TAIL;
    uint64_t size = 0;
    if (m_stream->Seek(0, IStream::eSeekEnd, &size) != STREAM_OK) return CHAPTER_E_TAIL;
    m_position = size;
    if (size > kDataStart) {
        if (SeekTo(0) != STREAM_OK) return CHAPTER_E_MAGIC;
        if (const int32_t code = initRead()) return code;
        // New chapters overwrite the old index from its start, and the new index must end at or
        // behind the old end (or the old tail would stay the file's tail): both hold only when
        // the chapters end where the index begins and the entries fill the index to its tail.
        const uint64_t dataEnd = m_blocks.IsEmpty() ? kDataStart : m_blocks[m_blocks.GetCount() - 1].start +
                                                                        m_blocks[m_blocks.GetCount() - 1].length;
        if (dataEnd != m_indexStart || !m_indexFilled) return CHAPTER_E_ENTRY;
        return SeekTo(size) == STREAM_OK ? 0 : CHAPTER_E_TAIL;
    }
    if (size == 0) {
        if (SeekTo(0) != STREAM_OK) return CHAPTER_E_MAGIC;
        return initWrite();
    }
    // The magic alone is what a writer that added no chapter leaves: chapters follow it. Any
    // other short file is no chapter file; refuse it rather than append behind unknown bytes.
    if (SeekTo(0) != STREAM_OK) return CHAPTER_E_MAGIC;
    if (size != kDataStart || readMagicPattern() != 0) return CHAPTER_E_MAGIC;
    return 0;
}

int32_t CChapterFile::readMagicPattern() {
    char magic[sizeof(MAGIC)] = {};
    if (!m_stream) return CHAPTER_E_MAGIC;
    uint32_t done = 0;
    const int32_t status = m_stream->Read(magic, sizeof(magic), &done);
    m_position += done;
    if (status != STREAM_OK || done != sizeof(magic) || std::memcmp(magic, MAGIC, sizeof(MAGIC)) != 0)
        return CHAPTER_E_MAGIC;
    return 0;
}

int32_t CChapterFile::writeMagicPattern() {
    if (!m_stream) return CHAPTER_E_MAGIC;
    uint32_t done = 0;
    const int32_t status = m_stream->Write(MAGIC, sizeof(MAGIC), &done);
    m_position += done;
    return status == STREAM_OK && done == sizeof(MAGIC) ? 0 : CHAPTER_E_MAGIC;
}

int32_t CChapterFile::readIndex() {
    if (!m_stream) return CHAPTER_E_TAIL;
    uint64_t size = 0;
    if (m_stream->Seek(0, IStream::eSeekEnd, &size) != STREAM_OK) return CHAPTER_E_TAIL;
    m_position = size;
    if (size < kTailSize || SeekTo(size - kTailSize) != STREAM_OK) return CHAPTER_E_TAIL;
    uint8_t tail[kTailSize];
    if (!ReadAll(m_stream, tail, sizeof(tail))) return CHAPTER_E_TAIL;
    m_position += sizeof(tail);
    const uint32_t count = Platform::LoadLE32(tail);
    const uint64_t indexSize = Platform::LoadLE64(tail + 4);

    // The index starts S bytes before the end: first the headers, then a block and a name per
    // chapter. S includes the tail: a smaller S is a file cut short (zeros read as count and size
    // would open it as a file without chapters). Headers that reach past the end of the file cannot
    // be read; refusing them before reading keeps their buffer within the file's size.
    const uint64_t headerBytes = uint64_t(count) * 4;
    if (indexSize < kTailSize || indexSize > size || headerBytes > indexSize) return CHAPTER_E_HEADERS;
    const uint64_t indexStart = size - indexSize;
    if (SeekTo(indexStart) != STREAM_OK) return CHAPTER_E_HEADERS;
    std::vector<uint8_t> headerBuffer;
    try {
        headerBuffer.resize(static_cast<size_t>(headerBytes));
    } catch (const std::bad_alloc&) {
        return CHAPTER_E_HEADERS;
    }
    for (uint64_t done = 0; done < headerBytes;) {
        const uint32_t piece = uint32_t(std::min<uint64_t>(headerBytes - done, UINT32_MAX));
        if (!ReadAll(m_stream, headerBuffer.data() + done, piece)) return CHAPTER_E_HEADERS;
        done += piece;
        m_position += piece;
    }

    // Tables are sized for the chapters whose blocks the index can hold, never for a count the
    // file merely claims.
    const uint64_t entryRoom = indexSize - headerBytes > kTailSize ? indexSize - headerBytes - kTailSize : 0;
    const uint32_t room = uint32_t(std::min<uint64_t>(count, entryRoom / kBlockSize));
    if (room) m_blocks.SetSegmentSize(int32_t(std::min<uint32_t>(room, INT32_MAX)));
    m_names.emplace(NameBucketsFor(room));
    // Entry by entry from the stream: a read that fails keeps the chapters read before it.
    Platform::ByteReader headers(headerBuffer.data(), headerBuffer.size());
    std::vector<uint8_t> nameBytesRead;
    for (uint32_t i = 0; i < count; ++i) {
        const uint16_t id = headers.U16();
        const uint16_t nameBytes = headers.U16();
        uint8_t record[kBlockSize];
        if (!ReadAll(m_stream, record, sizeof(record))) return CHAPTER_E_ENTRY;
        m_position += sizeof(record);
        ChapterBlock block;
        block.start = Platform::LoadLE64(record);
        block.length = Platform::LoadLE64(record + 8);
        nameBytesRead.resize(nameBytes);
        if (nameBytes && !ReadAll(m_stream, nameBytesRead.data(), nameBytes)) return CHAPTER_E_ENTRY;
        m_position += nameBytes;
        // A chapter lies inside the data area, so reading it never reaches the magic or the index,
        // and its end cannot wrap; a name is whole UTF-16 units.
        if (block.start < kDataStart || block.start > indexStart || block.length > indexStart - block.start ||
            nameBytes % 2 != 0)
            return CHAPTER_E_ENTRY;
        Platform::ByteReader name(nameBytesRead.data(), nameBytes);
        Record(id, name.Utf16LE(nameBytes / 2), block);
    }
    m_indexStart = indexStart;
    // Whether the entries fill the index up to the tail: only then does a new index written over
    // this one cover all of it (initAppend).
    m_indexFilled = m_position == size - kTailSize;
    return 0;
}

int32_t CChapterFile::writeIndex() {
    if (m_blocks.IsEmpty()) return CHAPTER_E_HEADERS;
    if (!m_stream) return CHAPTER_E_ENTRY;
    const ChapterBlock& last = m_blocks[m_blocks.GetCount() - 1];
    if (SeekTo(last.start + last.length) != STREAM_OK) return CHAPTER_E_ENTRY;

    const uint32_t count = uint32_t(m_blocks.GetCount());
    uint64_t indexSize = kTailSize + uint64_t(count) * 4;
    Platform::ByteWriter headers(size_t(count) * 4);
    for (const ChapterInformation* info : m_information) {
        headers.U16(info->id);
        headers.U16(uint16_t(info->name.size() * 2));
        indexSize += 16 + info->name.size() * 2;
    }
    if (!WriteAll(m_stream, headers.Data().data(), uint32_t(headers.Size()))) return CHAPTER_E_HEADERS;
    int32_t i = 0;
    for (const ChapterInformation* info : m_information) {
        const ChapterBlock& block = m_blocks[i++];
        uint8_t record[16];
        Platform::StoreLE64(record, block.start);
        Platform::StoreLE64(record + 8, block.length);
        if (!WriteAll(m_stream, record, sizeof(record))) return CHAPTER_E_HEADERS;
        Platform::ByteWriter name(info->name.size() * 2);
        name.Utf16LE(info->name);
        if (name.Size() && !WriteAll(m_stream, name.Data().data(), uint32_t(name.Size()))) return CHAPTER_E_ENTRY;
    }
    uint8_t tail[kTailSize];
    Platform::StoreLE32(tail, count);
    Platform::StoreLE64(tail + 4, indexSize);
    if (!WriteAll(m_stream, tail, sizeof(tail))) return CHAPTER_E_TAIL;
    return 0;
}

}  // namespace Zov::ChapterFile
