/*
 * Decrypts cipher text in chunks of 4096 bytes, either in counter mode straight into the buffer or
 * in codebook mode through a padding filter that feeds a sink over the same buffer. Cipher state
 * carries over from chunk to chunk, so chunks must be handled in file order.
 */
#include "ZovODXDecryptorAES.h"

#include <cstring>

#include "ZovKVTOdxReader/ZovODXDecryptError.h"

CZovODXDecryptorAES_CTR::CZovODXDecryptorAES_CTR(int file, const uint8_t* key, const uint8_t* counterBlock)
    : CZovODXDecryptorAES(file) {
    m_aes.SetKeyWithIV(key, kKeyLength, counterBlock, kCounterLength);
}

size_t CZovODXDecryptorAES_CTR::DecryptChunk() {
    const size_t read = ReadCipher(File(), m_input, kChunkSize);
    if (read == 0) return 0;
    // Counter mode works on any length, so a short last chunk needs no padding.
    m_aes.ProcessData(Buffer(), m_input, read);
    return read;
}

size_t CZovODXArraySink::Put2(const CryptoPP::byte* input, size_t length, int, bool) {
    // m_count never exceeds m_size, so this subtraction cannot wrap, as adding length to the count
    // might.
    if (length > m_size - m_count) throw CZovODXDecryptError("encrypted ODX input: plain text exceeds its chunk");
    if (length != 0) std::memcpy(m_buffer + m_count, input, length);
    m_count += length;
    return 0;
}

CZovODXDecryptorAES_ECB::CZovODXDecryptorAES_ECB(int file, const uint8_t* key, unsigned keyLength)
    : CZovODXDecryptorAES(file) {
    m_aes.SetKey(key, keyLength);
    m_sink = new CZovODXArraySink(Buffer(), BufferSize());
    m_filter = std::make_unique<CryptoPP::StreamTransformationFilter>(
        m_aes, m_sink, CryptoPP::StreamTransformationFilter::PKCS_PADDING);
}

size_t CZovODXDecryptorAES_ECB::DecryptChunk() {
    if (m_finished) return 0;
    const size_t read = ReadCipher(File(), m_input, kChunkSize);
    // Must precede Put, which already pushes decrypted blocks into the sink.
    m_sink->ResetCount();
    if (read != 0) {
        m_anyInput = true;
        m_filter->Put(m_input, read);
    }
    // A file of exactly 4096 bytes gives 4080 at first; the next call reads 0 and MessageEnd
    // releases the held block without its padding. An empty file never reaches MessageEnd and
    // yields no bytes.
    if (read < kChunkSize && m_anyInput) {
        m_finished = true;
        m_filter->MessageEnd();
    }
    return m_sink->Count();
}
