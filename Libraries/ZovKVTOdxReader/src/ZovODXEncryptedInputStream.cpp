/*
 * Presents the plain text of a decryptor to Xerces as a byte stream. The dynamic stream gets its
 * decryptor from the key header in the file, the static one from the caller's key. Where no
 * decryptor could be made without an error, the stream stays empty and readBytes reports the end
 * at once.
 */
#include "ZovKVTOdxReader/ZovODXEncryptedInputStream.h"

#include <algorithm>
#include <climits>
#include <string>

#include <cryptopp/cryptlib.h>

#include "Zov/Platform/Text.h"
#include "ZovKVTOdxReader/ZovODXDecryptError.h"
#include "ZovODXDecryptorAES.h"
#include "ZovODXDynamicDecryptor.h"

CZovODXEncryptedInputStream::CZovODXEncryptedInputStream(std::unique_ptr<CZovODXDecryptor> decryptor)
    : m_decryptor(std::move(decryptor)) {}

CZovODXEncryptedInputStream::~CZovODXEncryptedInputStream() = default;

// Returns -1 for a null, unconvertible or empty path, which both decryptor factories take as no
// file.
int CZovODXEncryptedInputStream::OpenFile(const XMLCh* fileName) {
    if (fileName == nullptr) return -1;
    std::string path;
    if (!Zov::Platform::TryUtf16ToUtf8(fileName, path) || path.empty()) return -1;
    return CZovODXDecryptor::OpenInputFile(path);
}

void CZovODXEncryptedInputStream::ReadAhead() {
    if (m_decryptor) m_decryptor->Prefetch();
}

// Loops because one Read may give less than was asked for. A count below maxToRead therefore means
// the end of the plain text or an error held back for the next call.
XMLSize_t CZovODXEncryptedInputStream::readBytes(XMLByte* toFill, XMLSize_t maxToRead) {
    if (!m_decryptor) return 0;
    if (m_pendingError) std::rethrow_exception(m_pendingError);  // stays failed
    XMLSize_t filled = 0;
    try {
        while (filled < maxToRead) {
            // Read counts in unsigned, so a wider request is served in pieces of at most UINT_MAX
            // bytes.
            const unsigned want = unsigned(std::min<XMLSize_t>(maxToRead - filled, UINT_MAX));
            const unsigned got = m_decryptor->Read(toFill + filled, want);
            if (got == 0) break;
            filled += got;
        }
    } catch (const CZovODXDecryptError&) {
        // Bytes already decrypted must still reach the parser: if 100 were filled before the
        // failure, this call returns 100 and the next one throws.
        if (filled == 0) throw;
        m_pendingError = std::current_exception();
    }
    return filled;
}

CZovODXEncryptedInputStreamDynamic::CZovODXEncryptedInputStreamDynamic(const XMLCh* fileName)
    : CZovODXEncryptedInputStream(CreateDynamicDecryptor(OpenFile(fileName))) {}

namespace {

// Turns the cipher library's exception into CZovODXDecryptError, the type that readBytes also
// handles.
std::unique_ptr<CZovODXDecryptor> MakeStaticDecryptor(int file, const unsigned char* key, unsigned keyLength) {
    if (file < 0) return nullptr;
    if (key == nullptr) keyLength = 0;  // no key: refused like any other unfit length
    try {
        return std::make_unique<CZovODXDecryptorAES_ECB>(file, key, keyLength);
    } catch (const CryptoPP::Exception& e) {
        // The decryptor closed the file; the key is refused before any byte is read.
        throw CZovODXDecryptError(std::string("static-key ODX input: ") + e.what());
    }
}

}  // namespace

CZovODXEncryptedInputStreamStatic::CZovODXEncryptedInputStreamStatic(const XMLCh* fileName, const unsigned char* key,
                                                                     unsigned keyLength)
    : CZovODXEncryptedInputStream(MakeStaticDecryptor(OpenFile(fileName), key, keyLength)) {}
