/*
 * Serves a block of memory through a read-only stream interface that answers with status codes.
 * The block arrives through the constructor or Adopt; Read and Seek then share one position
 * counted from its start, and Write refuses. CZovODXMemStreamEnc first drains a Xerces input
 * stream into a new block, so the content can be sought and read again.
 */
#include "ZovKVTOdxReader/ZovODXMemStream.h"

#include <xercesc/util/BinInputStream.hpp>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>

using namespace Zov::ChapterFile;

CZovODXMemStream::CZovODXMemStream() = default;

CZovODXMemStream::CZovODXMemStream(uint8_t* block, uint64_t length, bool writable, bool growable, bool owns) {
    // Both checks throw before a field is set, so a refused block still belongs to the caller.
    if (growable && !owns) throw std::invalid_argument("a growing memory stream must own its block");
    if (growable || writable) throw std::logic_error("memory streams of the ODX reader are read only");
    m_block = block;
    m_length = block ? length : 0;
    m_owns = owns;
}

CZovODXMemStream::~CZovODXMemStream() {
    if (m_owns) delete[] m_block;
}

// The block must come from new uint8_t[], because this object releases it with delete[].
void CZovODXMemStream::Adopt(uint8_t* block, uint64_t length) {
    if (m_owns) delete[] m_block;
    m_block = block;
    m_length = block ? length : 0;
    m_position = 0;
    m_owns = true;
}

int32_t CZovODXMemStream::Read(void* target, uint32_t count, uint32_t* read) {
    if (read) *read = 0;
    if (!m_block) return STREAM_E_INVALIDHANDLE;
    // Reads stop at the end: with length 10, position 8 and count 5, two bytes are copied and the
    // position becomes 10. The next read returns STREAM_OK with 0 bytes.
    const uint64_t left = m_position < m_length ? m_length - m_position : 0;
    const uint32_t n = uint32_t(std::min<uint64_t>(count, left));
    if (n) std::memcpy(target, m_block + m_position, n);
    m_position += n;
    if (read) *read = n;
    return STREAM_OK;
}

int32_t CZovODXMemStream::Write(const void*, uint32_t, uint32_t* written) {
    if (written) *written = 0;
    return STREAM_E_NOTIMPL;
}

// Seeking exactly to the end is allowed. A refused seek changes neither m_position nor *position.
int32_t CZovODXMemStream::Seek(int64_t offset, uint32_t origin, uint64_t* position) {
    int64_t base = 0;
    switch (origin) {
        case eSeekStart: base = 0; break;
        case eSeekCurrent: base = int64_t(m_position); break;
        case eSeekEnd: base = int64_t(m_length); break;
        default: return STREAM_E_INVALIDFUNCTION;
    }
    // Checked before adding, so a hostile offset cannot overflow.
    if (offset < -base || offset > int64_t(m_length) - base) return STREAM_E_SEEKERROR;
    m_position = uint64_t(base + offset);
    if (position) *position = m_position;
    return STREAM_OK;
}

CZovODXMemStreamEnc::CZovODXMemStreamEnc(xercesc::BinInputStream* stream, uint32_t size) {
    if (!stream || size == 0) return;
    std::unique_ptr<uint8_t[]> block(new uint8_t[size]);
    uint32_t filled = 0;
    // readBytes may deliver less than asked for, so it is called until the block is full or it
    // returns 0.
    while (filled < size) {
        const XMLSize_t got = stream->readBytes(block.get() + filled, size - filled);
        if (got == 0) break;
        filled += uint32_t(std::min<XMLSize_t>(got, size - filled));
    }
    // The length is what really arrived: 60 bytes of an announced 100 give a stream of 60. Until
    // this release the unique_ptr frees the block if readBytes throws.
    Adopt(block.release(), filled);
}
