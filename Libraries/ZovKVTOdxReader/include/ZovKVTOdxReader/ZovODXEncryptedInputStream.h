#pragma once
// Byte streams of the XML parser's kind over an encrypted ODX file: each read delivers the
// next decrypted bytes; no plain text is kept beyond the current chunk.
//
// Dynamic-key form: the file's first 4 bytes choose how it is decrypted, with the keys of the
// reader's key file (ZovODXKeySettings.h). Static-key form: the whole file is AES cipher text
// (codebook mode, PKCS #7 padding) under the caller's key.
//
// A stream whose file cannot be opened or decrypted is not open and reads 0 bytes. A signed
// file's plain text ends at its first block that does not verify (the parser then sees a
// document cut short); damaged cipher text of the static-key form throws CZovODXDecryptError out
// of readBytes, which the reader turns into its fatal error code. Streams may be made and deleted without the parser being initialised.

#include <cstddef>
#include <exception>
#include <memory>
#include <string>

#include <xercesc/util/BinInputStream.hpp>

class CZovODXDecryptor;

class CZovODXEncryptedInputStream : public xercesc::BinInputStream {
public:
    ~CZovODXEncryptedInputStream() override;

    bool IsOpen() const { return m_decryptor != nullptr; }

    // Decrypts the first chunk ahead, so damage at the very start throws here, before the
    // parser builds its reader around the stream (its reader does not clean up after an
    // exception from its first read).
    void ReadAhead();

    // Fills up to `maxToRead` bytes; fewer only at the end of the plain text, 0 after it.
    // Damage found after some bytes were filled is thrown by the next call, so the bytes
    // before it are delivered first.
    XMLSize_t readBytes(XMLByte* toFill, XMLSize_t maxToRead) override;
    // Always 0: the stream only moves forward, and nothing that reads it asks where it stands.
    XMLFilePos curPos() const override { return 0; }
    const XMLCh* getContentType() const override { return nullptr; }

    // Plain heap allocation, so a stream needs no initialised parser (the binary container
    // reads one outside any parse); the parser deletes it through the virtual destructor.
    static void* operator new(std::size_t size) { return ::operator new(size); }
    static void operator delete(void* p) { ::operator delete(p); }

protected:
    explicit CZovODXEncryptedInputStream(std::unique_ptr<CZovODXDecryptor> decryptor);
    // The file named by the parser's UTF-16 path, opened for reading; -1 when it cannot be.
    static int OpenFile(const XMLCh* fileName);

private:
    std::unique_ptr<CZovODXDecryptor> m_decryptor;
    std::exception_ptr m_pendingError;
};

class CZovODXEncryptedInputStreamDynamic : public CZovODXEncryptedInputStream {
public:
    explicit CZovODXEncryptedInputStreamDynamic(const XMLCh* fileName);
};

class CZovODXEncryptedInputStreamStatic : public CZovODXEncryptedInputStream {
public:
    // Throws CZovODXDecryptError when the file opened but the key length is not 16, 24 or 32.
    CZovODXEncryptedInputStreamStatic(const XMLCh* fileName, const unsigned char* key, unsigned keyLength);
};
