#pragma once
// A chapter file (or any file class with the chapter file's hooks) whose transfers pass through one
// buffer of BUFFER_SIZE bytes, so that the file sees large blocks however small the object stream's
// reads and writes are. One object is used in one mode: reading, or writing (write and append).
//
// Writing gathers bytes and hands them to the file when the buffer is full, before another chapter
// is added or selected, at Close and at destruction. A refused transfer is remembered: the next
// Write returns false, and HasTransferFailed stays true for the rest of the object's life, so a
// writer learns at the end whether every byte reached the file.
//
// Reading fills the buffer from the selected chapter; GetRemaining counts the buffered bytes too,
// so readers can check counts against what the chapter still holds. The buffered bytes are also
// open to IFile::TakeBuffered, so the object stream's small reads cost no call.

#include "Zov/Storage/IFile.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

namespace Zov::Storage {

inline constexpr uint32_t BUFFER_SIZE = 32768;

template <class Base>
class CBufferedFileTempl : public Base {
public:
    using EMode = IFile::EMode;
    using Handle = typename Base::Handle;
    using Base::Open;

    CBufferedFileTempl() : m_buffer(new uint8_t[BUFFER_SIZE]) { ResetPositions(); }
    CBufferedFileTempl(const CBufferedFileTempl&) = delete;
    CBufferedFileTempl& operator=(const CBufferedFileTempl&) = delete;
    ~CBufferedFileTempl() override {
        if (IsWriting()) Flush();
        Base::Close();
    }

    bool Write(const void* source, uint32_t count, uint32_t& written) override {
        const auto* bytes = static_cast<const uint8_t*>(source);
        if (count <= BUFFER_SIZE) {
            if (count > uint32_t(m_writeEnd - m_writePos)) Flush();
            if (count) std::memcpy(m_writePos, bytes, count);
            m_writePos += count;
            written = count;
            return m_lastResult;
        }
        written = count;
        while (count > 0) {
            const uint32_t room = uint32_t(m_writeEnd - m_writePos);
            const uint32_t n = std::min(room, count);
            std::memcpy(m_writePos, bytes, n);
            m_writePos += n;
            bytes += n;
            count -= n;
            Flush();
        }
        return m_lastResult;
    }

    bool Read(void* target, uint32_t count, uint32_t& read) override {
        auto* out = static_cast<uint8_t*>(target);
        if (count <= BUFFER_SIZE) {
            if (uint32_t(m_readLimit - this->m_bufferedNext) < count) Fill();
            const uint32_t n = std::min(count, uint32_t(m_readLimit - this->m_bufferedNext));
            if (n) std::memcpy(out, this->m_bufferedNext, n);
            this->m_bufferedNext += n;
            read = n;
            return m_lastResult;
        }
        uint32_t total = 0;
        while (total < count) {
            const uint32_t n = std::min(count - total, uint32_t(m_readLimit - this->m_bufferedNext));
            if (n) std::memcpy(out + total, this->m_bufferedNext, n);
            this->m_bufferedNext += n;
            total += n;
            if (total == count) break;
            Fill();
            if (m_readLimit == this->m_bufferedNext) break;  // the fill brought nothing
        }
        read = total;
        return m_lastResult;
    }

    bool GetRemaining(uint64_t& remaining) override {
        uint64_t behind = 0;
        if (!Base::GetRemaining(behind)) return false;
        remaining = behind + (IsReading() ? uint64_t(m_readLimit - this->m_bufferedNext) : 0);
        return true;
    }

    int32_t Open(Handle handle, EMode mode) override {
        const int32_t code = Base::Open(handle, mode);
        Started(mode);
        return code;
    }
    int32_t Open(const std::u16string& path, EMode mode, uint32_t share) override {
        const int32_t code = Base::Open(path, mode, share);
        Started(mode);
        return code;
    }
    // For a file opened through the stream form: when reading, fills the buffer. 0.
    virtual int32_t Open(EMode mode) {
        Started(mode);
        return 0;
    }
    // Hands the buffered bytes to the file before the chapter file writes its index. 0, or the
    // index write's code; a refused final flush without another error gives -1.
    int32_t Close() override {
        if (IsWriting()) Flush();
        const int32_t code = Base::Close();
        if (code == 0 && m_failed) return -1;
        return code;
    }

    // True once any transfer to the file was refused or cut short.
    bool HasTransferFailed() const { return m_failed; }

protected:
    void finalizePart() override {
        if (IsWriting()) Flush();
    }
    void startPart() override {
        if (!IsReading()) return;
        ResetPositions();
        m_lastResult = true;
        Fill();
    }

private:
    // The mode of the file's last open, whichever open operation it was.
    bool IsWriting() const { return this->GetMode() == IFile::eModeWrite || this->GetMode() == IFile::eModeAppend; }
    bool IsReading() const { return this->GetMode() == IFile::eModeRead; }

    void Started(EMode mode) {
        ResetPositions();
        if (mode == IFile::eModeRead && IsReading()) Fill();
    }

    void ResetPositions() {
        uint8_t* start = m_buffer.get();
        m_writePos = start;
        m_writeEnd = start + BUFFER_SIZE;
        this->m_bufferedNext = start;
        m_readLimit = start;
        this->m_bufferedEnd = start;
        m_valid = 0;
    }

    void Flush() {
        const uint32_t pending = uint32_t(m_writePos - m_buffer.get());
        if (pending == 0) return;
        uint32_t written = 0;
        m_lastResult = Base::Write(m_buffer.get(), pending, written) && written == pending;
        if (!m_lastResult) m_failed = true;
        m_writePos = m_buffer.get();
    }

    void Fill() {
        uint8_t* start = m_buffer.get();
        const uint32_t unread = uint32_t(m_readLimit - this->m_bufferedNext);
        if (unread && this->m_bufferedNext != start) std::memmove(start, this->m_bufferedNext, unread);
        // Asks for no more than the chapter holds: the base file bounds its reads by
        // GetRemaining, which here also counts the bytes already buffered.
        uint64_t left = 0;
        uint32_t want = BUFFER_SIZE - unread;
        if (Base::GetRemaining(left)) want = uint32_t(std::min<uint64_t>(want, left));
        uint32_t got = 0;
        m_lastResult = Base::Read(start + unread, want, got);
        if (!m_lastResult) got = 0;
        got = std::min(got, BUFFER_SIZE - unread);
        m_valid = unread + got;
        this->m_bufferedNext = start;
        m_readLimit = start + m_valid;
        // After a refused read every byte goes through Read, which reports the refusal.
        this->m_bufferedEnd = m_lastResult ? m_readLimit : start;
    }

    bool m_lastResult = true;
    bool m_failed = false;
    std::unique_ptr<uint8_t[]> m_buffer;
    uint8_t* m_writePos = nullptr;
    uint8_t* m_writeEnd = nullptr;
    // The read position is IFile's m_bufferedNext (small reads of the object stream advance it
    // directly); m_bufferedEnd is this limit while the last fill succeeded.
    const uint8_t* m_readLimit = nullptr;
    uint32_t m_valid = 0;
};

}  // namespace Zov::Storage
