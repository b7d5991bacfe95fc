#pragma once
// Buffered decryptor over one open file: turns the file's cipher text into plain bytes, one
// chunk at a time, moving forward only. Subclasses decrypt one chunk each.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class CZovODXDecryptor {
public:
    CZovODXDecryptor(const CZovODXDecryptor&) = delete;
    CZovODXDecryptor& operator=(const CZovODXDecryptor&) = delete;
    virtual ~CZovODXDecryptor();  // closes the file, wipes and frees the buffer

    // Copies up to `length` plain bytes; 0 at the end, which the first chunk of no plain bytes
    // marks for good. A call never spans two chunks. Throws
    // CZovODXDecryptError on damaged input; once thrown, every later call throws again.
    unsigned Read(void* destination, unsigned length);
    // Decrypts the next chunk now unless one is buffered, so that damage there throws here.
    void Prefetch();

    // Opens `path` for reading: an existing regular file only (never blocks on a FIFO or
    // device). -1 when it cannot be opened.
    static int OpenInputFile(const std::string& path);
    // Reads until `length` bytes arrived or the file ends; the count read. Throws
    // CZovODXDecryptError on a read failure.
    static size_t ReadFully(int file, void* destination, size_t length);
    // The same for cipher text: a read that fails ends it as the end of the file does, so the
    // bytes that could not be read are simply not there (a header of them counts as 0).
    static size_t ReadCipher(int file, void* destination, size_t length);

protected:
    // Owns `file` from the start of construction: it is closed even when a constructor throws.
    // `bufferSize` is the plain-text capacity of one chunk.
    CZovODXDecryptor(int file, size_t bufferSize);

    // Decrypts the next piece of cipher text into Buffer(); the count of plain bytes, 0 at the end
    // (nothing is asked for after that).
    virtual size_t DecryptChunk() = 0;

    int File() const { return m_file; }
    uint8_t* Buffer() { return m_buffer.get(); }
    size_t BufferSize() const { return m_bufferSize; }

private:
    void NextChunk();  // decrypts a chunk when none is buffered

    int m_file;
    std::unique_ptr<uint8_t[]> m_buffer;
    size_t m_bufferSize;
    size_t m_available = 0;
    size_t m_position = 0;
    bool m_failed = false;
    bool m_ended = false;
};
