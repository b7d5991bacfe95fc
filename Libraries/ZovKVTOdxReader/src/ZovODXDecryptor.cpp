/*
 * Serves plain bytes from an encrypted file through a one-chunk buffer. Read and Prefetch both go
 * through NextChunk, which calls the subclass's DecryptChunk only when the buffer is used up. The
 * failed and ended flags are never cleared, so no chunk is decrypted after either is set. The
 * static helpers open the file and read its bytes for subclasses and callers.
 */
#include "ZovODXDecryptor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <cryptopp/cryptlib.h>
#include <cryptopp/misc.h>

#include "ZovKVTOdxReader/ZovODXDecryptError.h"

CZovODXDecryptor::CZovODXDecryptor(int file, size_t bufferSize) : m_file(file), m_bufferSize(bufferSize) {
    try {
        m_buffer.reset(new uint8_t[bufferSize]);
    } catch (...) {
        // The destructor does not run when a constructor throws, so the descriptor has to be
        // closed here.
        if (m_file >= 0) ::close(m_file);
        throw;
    }
}

CZovODXDecryptor::~CZovODXDecryptor() {
    // Clears the plain text before m_buffer frees the memory.
    CryptoPP::SecureWipeBuffer(m_buffer.get(), m_bufferSize);
    if (m_file >= 0) ::close(m_file);
}

void CZovODXDecryptor::NextChunk() {
    if (m_failed) throw CZovODXDecryptError("encrypted ODX input: read after a decryption failure");
    if (m_available == 0 && !m_ended) {
        try {
            m_available = DecryptChunk();
        } catch (const CZovODXDecryptError&) {
            m_failed = true;
            throw;
        } catch (const CryptoPP::Exception& e) {
            // Cipher library errors, such as bad padding, are turned into the one error type that
            // callers handle.
            m_failed = true;
            throw CZovODXDecryptError(std::string("encrypted ODX input: ") + e.what());
        }
        m_position = 0;
        // An empty chunk means the end, so DecryptChunk must not return 0 while plain bytes are
        // still to come.
        m_ended = m_available == 0;
        if (m_available > m_bufferSize) {  // a subclass fault; never read past the buffer
            m_failed = true;
            throw CZovODXDecryptError("encrypted ODX input: chunk larger than its buffer");
        }
    }
}

void CZovODXDecryptor::Prefetch() { NextChunk(); }

unsigned CZovODXDecryptor::Read(void* destination, unsigned length) {
    NextChunk();
    if (m_available == 0 || length == 0) return 0;
    // With 4080 bytes buffered, a request for 4000 leaves 80; another request for 4000 then
    // returns just those 80, and the call after it decrypts the next chunk.
    const size_t count = std::min<size_t>(length, m_available);
    std::memcpy(destination, m_buffer.get() + m_position, count);
    m_position += count;
    m_available -= count;
    return unsigned(count);
}

int CZovODXDecryptor::OpenInputFile(const std::string& path) {
    // O_NONBLOCK keeps the open from waiting for a FIFO's writer, and O_NOCTTY keeps a terminal
    // from becoming the controlling one.
    const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (file < 0) return -1;
    struct stat info {};
    // Checks the opened descriptor, not the path, so the answer holds for the very file that will
    // be read.
    if (::fstat(file, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(file);
        return -1;
    }
    // Regular files never block; reads below are plain blocking reads again.
    const int flags = ::fcntl(file, F_GETFL);
    if (flags >= 0) ::fcntl(file, F_SETFL, flags & ~O_NONBLOCK);
    return file;
}

namespace {

// Reads until `length` bytes arrived, the file ended or a read failed (errno then set); the count.
size_t ReadUntilEndOrFailure(int file, uint8_t* out, size_t length, bool& failed) {
    size_t done = 0;
    failed = false;
    while (done < length) {
        const ssize_t n = ::read(file, out + done, length - done);
        if (n == 0) break;
        if (n < 0) {
            // A signal interrupted the read before any byte arrived, so it is simply tried again.
            if (errno == EINTR) continue;
            failed = true;
            break;
        }
        done += size_t(n);
    }
    return done;
}

}  // namespace

size_t CZovODXDecryptor::ReadCipher(int file, void* destination, size_t length) {
    bool failed = false;
    return ReadUntilEndOrFailure(file, static_cast<uint8_t*>(destination), length, failed);
}

size_t CZovODXDecryptor::ReadFully(int file, void* destination, size_t length) {
    bool failed = false;
    const size_t done = ReadUntilEndOrFailure(file, static_cast<uint8_t*>(destination), length, failed);
    // No other system call follows the failing read, so errno still describes it.
    if (failed) throw CZovODXDecryptError(std::string("encrypted ODX input: read failed: ") + std::strerror(errno));
    return done;
}
