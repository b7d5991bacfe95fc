#pragma once
// Streams under a chapter file that read from one memory block: CZovODXMemStream over a given
// block, CZovODXMemStreamEnc over the whole decrypted content of an encrypted container.

#include "Zov/ChapterFile/IStream.h"

#include <xercesc/util/BinInputStream.hpp>

#include <cstdint>


class CZovODXMemStream : public Zov::ChapterFile::IStream {
public:
    // Reads `length` bytes at `block`; `owns` frees the block (allocated with new[]) with the
    // stream. Writing and growing are not supported: `growable` without `owns` is
    // std::invalid_argument, either flag at all std::logic_error.
    CZovODXMemStream(uint8_t* block, uint64_t length, bool writable, bool growable, bool owns);
    CZovODXMemStream(const CZovODXMemStream&) = delete;
    CZovODXMemStream& operator=(const CZovODXMemStream&) = delete;
    ~CZovODXMemStream() override;

    // The smaller of `count` and the bytes left; STREAM_E_INVALIDHANDLE without a block.
    int32_t Read(void* target, uint32_t count, uint32_t* read) override;
    // STREAM_E_NOTIMPL: the block is read only.
    int32_t Write(const void* source, uint32_t count, uint32_t* written) override;
    // Origins start, current, end; a position outside the block is STREAM_E_SEEKERROR.
    int32_t Seek(int64_t offset, uint32_t origin, uint64_t* position) override;

    uint64_t GetLength() const { return m_length; }

protected:
    CZovODXMemStream();
    // Takes over a block allocated with new[] (`length` readable bytes).
    void Adopt(uint8_t* block, uint64_t length);

private:
    uint8_t* m_block = nullptr;
    uint64_t m_length = 0;
    uint64_t m_position = 0;
    bool m_owns = false;
};

class CZovODXMemStreamEnc : public CZovODXMemStream {
public:
    // Reads `stream` to its end into a block of `size` bytes (at most), so the decrypted content
    // sits in memory; an absent stream or a size of 0 gives an empty stream. The decryptor's
    // error (CZovODXDecryptError) passes through. The stream stays the caller's.
    CZovODXMemStreamEnc(xercesc::BinInputStream* stream, uint32_t size);
};
