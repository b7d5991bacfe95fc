#pragma once
// AES decryptors: counter mode for key kinds 1 and 3 (key and counter block carried by the
// file), codebook mode with PKCS #7 padding for the static-key form. Both read and decrypt
// 4096 bytes of cipher text per chunk.

#include <memory>

#include <cryptopp/aes.h>
#include <cryptopp/filters.h>
#include <cryptopp/modes.h>

#include "ZovODXDecryptor.h"

class CZovODXDecryptorAES : public CZovODXDecryptor {
public:
    static constexpr size_t kChunkSize = 4096;

protected:
    explicit CZovODXDecryptorAES(int file) : CZovODXDecryptor(file, kChunkSize) {}
    uint8_t m_input[kChunkSize] = {};
};

class CZovODXDecryptorAES_CTR : public CZovODXDecryptorAES {
public:
    static constexpr size_t kKeyLength = 32;
    static constexpr size_t kCounterLength = 16;

    // `key`: 32 bytes (AES-256); `counterBlock`: the first 16 bytes are the initial counter.
    CZovODXDecryptorAES_CTR(int file, const uint8_t* key, const uint8_t* counterBlock);

protected:
    size_t DecryptChunk() override;

private:
    CryptoPP::CTR_Mode<CryptoPP::AES>::Decryption m_aes;
};

// Collects the filter's output in the decryptor's plain-text buffer; the count restarts with
// every chunk. Output that would not fit throws instead of being cut.
class CZovODXArraySink : public CryptoPP::Bufferless<CryptoPP::Sink> {
public:
    CZovODXArraySink(uint8_t* buffer, size_t size) : m_buffer(buffer), m_size(size) {}
    size_t Put2(const CryptoPP::byte* input, size_t length, int messageEnd, bool blocking) override;
    void ResetCount() { m_count = 0; }
    size_t Count() const { return m_count; }

private:
    uint8_t* m_buffer;
    size_t m_size;
    size_t m_count = 0;
};

class CZovODXDecryptorAES_ECB : public CZovODXDecryptorAES {
public:
    // `keyLength` 16, 24 or 32; any other length throws the cipher's invalid-key-length error.
    CZovODXDecryptorAES_ECB(int file, const uint8_t* key, unsigned keyLength);

protected:
    // The filter holds the last cipher block back until the message ends, so the first full
    // chunk yields 4080 bytes; bad length or padding throws when the message is finished.
    size_t DecryptChunk() override;

private:
    CryptoPP::ECB_Mode<CryptoPP::AES>::Decryption m_aes;
    CZovODXArraySink* m_sink = nullptr;  // owned by m_filter
    std::unique_ptr<CryptoPP::StreamTransformationFilter> m_filter;
    bool m_anyInput = false;
    bool m_finished = false;
};
